// Runs a body of code inside the toolkit's main loop, so that windows,
// sockets and timers behave as they do in the tool. Used by the GUI tests'
// main and by the benchmarks that drive real windows.
#pragma once

#include <functional>

namespace guitest {

// Starts the toolkit with `argc`/`argv`, runs `body` from inside the main
// loop and returns its result (1 when the toolkit cannot start).
int RunInEventLoop(int argc, char** argv, std::function<int()> body);

}  // namespace guitest
