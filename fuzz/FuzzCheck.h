// A failed check in a fuzz target aborts, which libFuzzer reports with the
// input that caused it; it stays on in every build type.
#pragma once

#include <cstdlib>

#define CHECK(cond)                \
    do {                           \
        if (!(cond)) std::abort(); \
    } while (0)
