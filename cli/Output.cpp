/*
 * Keeps the first failure of standard output in g_error; from then on, or once g_closed is set,
 * printOut drops what it is given. The order matters: writeThrough before the first write,
 * endInterruptedOutput after a write that a stop may have cut short, and finishOutput last.
 */
#include "cli/Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vurn::cli {

namespace {

// errno of the first failed write; 0 while all went well.
int g_error = 0;
bool g_closed = false;

void keep(int error) {
    // EIO stands in when errno was left at 0, since a 0 in g_error would read as no failure.
    if (g_error == 0) g_error = error != 0 ? error : EIO;
}

}  // namespace

void printOut(const std::string& text) {
    if (g_closed || g_error != 0) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) keep(errno);
}

void printNow(const std::string& text) {
    printOut(text);
    outputFailed();
}

void writeThrough() { std::setvbuf(stdout, nullptr, _IONBF, 0); }

bool endInterruptedOutput() {
    if (g_error != EINTR) return false;
    // With the error cleared and g_closed set, finishOutput neither flushes nor closes, and
    // reports no failure.
    g_error = 0;
    g_closed = true;
    std::clearerr(stdout);
    return true;
}

void printError(const std::string& message) {
    const std::string line = "vurn-cal: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool outputFailed() {
    if (g_closed || g_error != 0) return g_error != 0;
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) keep(errno);
    return g_error != 0;
}

OutputEnd finishOutput() {
    if (!g_closed) {
        g_closed = true;
        errno = 0;
        if (std::fflush(stdout) != 0) keep(errno);
        if (std::ferror(stdout)) keep(errno);
        errno = 0;
        if (std::fclose(stdout) != 0) keep(errno);
    }
    OutputEnd end;
    end.failed = g_error != 0;
    if (end.failed && g_error != EPIPE)
        end.message = std::string("cannot write to standard output: ") + std::strerror(g_error);
    return end;
}

}  // namespace vurn::cli
