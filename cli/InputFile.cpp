#include "cli/InputFile.h"


#include "cli/Console.h"
#include "cli/Failure.h"
#include "files/RegularFile.h"

namespace vurn::cli {

std::string inputTooLarge(const std::string& name, std::size_t maxBytes) {
    return name + " is larger than " + std::to_string(maxBytes >> 20) +
           " MiB, more than any backup; nothing was sent";
}

std::string readInputFile(const std::string& path, std::chrono::milliseconds pipeWait,
                          std::size_t maxBytes) {
    if (path == "-") return readStandardInput(maxBytes);

    RegularFile file = readRegularFile(path, maxBytes);
    if (file.regular) {
        if (file.error != 0) throw Failure("cannot read " + path + ": " + file.reason);
        if (!file.whole) throw Failure(inputTooLarge(path, maxBytes));
        return std::move(file.bytes);
    }
    if (file.error != 0) throw Failure("cannot read " + path + ": " + file.reason);
    // A pipe named on purpose, say by the shell's <(...): read, with a limit
    // on how long it may stay silent (a FIFO may have no writer at all).
    if (auto text = readNamedPipe(path, pipeWait, maxBytes)) return std::move(*text);
    throw Failure("cannot read " + path + ": not a regular file");
}

}  // namespace vurn::cli
