#include "cli/Console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <io.h>

#include "cli/Failure.h"

namespace vurn::cli {

bool outputIsTerminal() { return ::_isatty(::_fileno(stdout)) != 0; }

// Windows has no such signal: the failed write is all there is.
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
