/*
 * Turns the wanted stream routes into posix_spawn file actions, starts the program with them, and
 * then holds two things: the child's process id and the write end of its standard input pipe. Each
 * is -1 once there is nothing left to reap or close, and the destructor, closeInput() and wait()
 * go by that. write() needs a piped input that is still open, and signal() belongs before wait()
 * has returned a status.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace testsupport {

namespace {

ChildProcess::Streams withOutputs(const std::string& outputPath, const std::string& errorPath,
                                  const std::vector<int>& closed) {
    ChildProcess::Streams streams;
    streams.out = ChildProcess::Stream::file(outputPath);
    // With no error path, err keeps its default, Output, and shares the descriptor opened for
    // standard output.
    if (!errorPath.empty()) streams.err = ChildProcess::Stream::file(errorPath);
    // Applied last, so closing wins over a file set above: {0, 2} leaves just standard output
    // going to its file.
    for (const int fd : closed) {
        ChildProcess::Stream& stream = fd == 0 ? streams.in : fd == 1 ? streams.out : streams.err;
        stream = {ChildProcess::Stream::Kind::Closed, {}};
    }
    return streams;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& outputPath, const std::string& errorPath,
                           const std::vector<int>& closed)
    : ChildProcess(program, args, withOutputs(outputPath, errorPath, closed)) {}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const Streams& streams) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors of the parent's that only the child keeps, closed here once it runs.
    std::vector<int> handedOver;
    // A constructor that throws gets no destructor call, so the lists built so far are released
    // here.
    const auto fail = [&](const std::string& what) {
        posix_spawn_file_actions_destroy(&actions);
        for (const int fd : handedOver) ::close(fd);
        throw std::runtime_error(what);
    };
    const auto route = [&](int fd, const Stream& stream) {
        switch (stream.kind) {
        case Stream::Kind::Pipe: {
            int fds[2];
            // Close-on-exec keeps the child from inheriting the write end, which would hold its
            // own input open after closeInput(). The duplicate made by dup2 does not carry the
            // flag.
            if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
            posix_spawn_file_actions_adddup2(&actions, fds[0], fd);
            handedOver.push_back(fds[0]);
            m_stdin = fds[1];
            break;
        }
        case Stream::Kind::File:
            posix_spawn_file_actions_addopen(&actions, fd, stream.path.c_str(),
                                             fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        case Stream::Kind::Output: posix_spawn_file_actions_adddup2(&actions, 1, fd); break;
        case Stream::Kind::Closed: posix_spawn_file_actions_addclose(&actions, fd); break;
        case Stream::Kind::Full: posix_spawn_file_actions_addopen(&actions, fd, "/dev/full", O_WRONLY, 0); break;
        case Stream::Kind::PipeWithoutReader: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
            ::close(fds[0]);  // gone before the child writes anything
            posix_spawn_file_actions_adddup2(&actions, fds[1], fd);
            handedOver.push_back(fds[1]);
            break;
        }
        }
    };
    // The child performs the actions in this order, so descriptor 1 is in place before Output
    // copies it to 2.
    route(0, streams.in);
    route(1, streams.out);
    route(2, streams.err);

    std::vector<std::string> copy{program};
    copy.insert(copy.end(), args.begin(), args.end());
    // These pointers lead into the strings of copy, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The mask belongs to the whole process and the child inherits it, so it is changed just
    // around the spawn. It also applies to the files the actions create: 0644 under a mask of 077
    // gives 0600.
    const mode_t oldMask = ::umask(streams.umask);
    const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::umask(oldMask);
    posix_spawn_file_actions_destroy(&actions);
    for (const int fd : handedOver) ::close(fd);
    // posix_spawn returns the error number, and the id is unspecified after a failure.
    if (rc != 0) {
        m_pid = -1;
        closeInput();
        throw std::runtime_error("cannot start " + program);
    }
}

// The kill cannot be caught, so the blocking waitpid ends and leaves no zombie.
ChildProcess::~ChildProcess() {
    closeInput();
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// A short write fails the test, but the assertion returns from this function alone and the caller
// goes on.
void ChildProcess::write(const std::string& text) {
    ASSERT_EQ(::write(m_stdin, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void ChildProcess::closeInput() {
    if (m_stdin >= 0) ::close(m_stdin);
    m_stdin = -1;
}

void ChildProcess::signal(int s) { ::kill(m_pid, s); }

// Polls every 10 ms and looks before it checks the deadline, so a timeout of 0 still gets one
// look. After nullopt the child is untouched and can be waited for again.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The system may reuse a reaped id, so the destructor must not kill it.
            m_pid = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace testsupport
