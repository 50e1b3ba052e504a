// A program run for a test, each standard descriptor where the test wants
// it; killed at the end if it still runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // Where one standard descriptor of the child goes.
    struct Stream {
        enum class Kind {
            // Standard input only: a pipe the test writes with write().
            Pipe,
            // Read from `path` (standard input), or written there, truncated.
            File,
            // Standard error only: where standard output goes.
            Output,
            Closed,
            // /dev/full: every write fails.
            Full,
            // A pipe whose reading end is closed before the child starts.
            PipeWithoutReader,
        };
        Kind kind = Kind::Pipe;
        std::string path;

        static Stream file(std::string path) { return {Kind::File, std::move(path)}; }
    };
    struct Streams {
        Stream in{Stream::Kind::Pipe, {}};
        Stream out{Stream::Kind::Closed, {}};
        Stream err{Stream::Kind::Output, {}};
        // The file-creation mask the child starts with.
        mode_t umask = 022;
    };

    ChildProcess(const std::string& program, const std::vector<std::string>& args, const Streams& streams);
    // Standard input a pipe, standard output into `outputPath`, standard
    // error into `errorPath` (or the same file when that is empty), and the
    // descriptors in `closed` (of 0, 1 and 2) closed instead.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& outputPath, const std::string& errorPath = "",
                 const std::vector<int>& closed = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write(const std::string& text);
    void closeInput();
    void signal(int s);
    pid_t pid() const { return m_pid; }
    // The wait status if the process has ended or ends within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
};

}  // namespace testsupport
