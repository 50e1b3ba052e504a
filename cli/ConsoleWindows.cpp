#include "cli/Console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "cli/Failure.h"

namespace vurn::cli {

namespace {

DWORD g_outputMode = 0;

void restoreOutputMode() { ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), g_outputMode); }

}  // namespace

// A console window that takes the escape sequences watch redraws its line
// with; they are turned on once, and off again at exit. NUL and other
// character devices are no console (_isatty would say they are).
bool outputIsTerminal() {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(output, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    if (!::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
    g_outputMode = mode;
    std::atexit(restoreOutputMode);
    return true;
}

// Windows has no such signal: the failed write is all there is.
// A console's Ctrl-C does not interrupt a write: the write decides.
bool waitForOutputRoom(const std::atomic<bool>&) { return true; }

void ignoreBrokenPipe() {}

std::string readStandardInput(std::size_t maxBytes) {
    const int fd = ::_fileno(stdin);
    // The bytes as they are: no CR LF turned into LF, no end at a Ctrl-Z.
    ::_setmode(fd, _O_BINARY);
    std::string text;
    char buffer[65536];
    for (;;) {
        const int n = ::_read(fd, buffer, sizeof buffer);
        if (n < 0) throw Failure(std::string("cannot read standard input: ") + std::strerror(errno));
        if (n == 0) return text;
        if (text.size() + static_cast<std::size_t>(n) > maxBytes)
            throw Failure(inputTooLarge("standard input", maxBytes));
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// A named pipe on Windows is no file of a folder: there is none to read.
std::optional<std::string> readNamedPipe(const std::string&, std::chrono::milliseconds, std::size_t) {
    return std::nullopt;
}

}  // namespace vurn::cli
