// A command that cannot go on: the message for standard error and the exit
// status it ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace vurn::cli {

// Exit statuses: all went as asked; some objects were skipped, held back or
// differ; usage error, failed connection or unusable file, nothing stored; a
// restore that failed after it had sent calibrations, some of them stored.
enum ExitStatus : int { kExitDone = 0, kExitPartly = 1, kExitFailed = 2, kExitStopped = 3 };

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, int status = kExitFailed)
        : std::runtime_error(message), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

}  // namespace vurn::cli
