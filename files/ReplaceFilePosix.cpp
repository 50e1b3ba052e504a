// Replacing a file whole on POSIX systems: write a temporary, sync, rename.
#include "files/TextFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vurn {

namespace {

// Links are followed at most this deep, as the kernel does.
constexpr int kMaxLinkDepth = 40;

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file `path` names, its last component's links followed; a link to a
// file not made yet gives the file it will be. Directories on the way are
// the kernel's to follow. Empty (errno set) for a loop of links.
std::string followLinks(std::string path) {
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return path;  // changed under us: use as is
        const std::string link(target.data(), static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : directoryOf(path) + "/" + link;
    }
    errno = ELOOP;
    return {};
}

std::string reason() { return std::strerror(errno); }

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `text` to the temporary `temp` (open as `fd`, which this closes),
// syncs it and renames it over `target`; the temporary is gone either way.
// `shown` is the file a failure names; empty: the temporary itself.
std::optional<std::string> commitTemporary(int fd, const std::string& temp, const std::string& target,
                                           const std::string& text, const std::string& shown = {}) {
    const std::string written = shown.empty() ? temp : shown;
    std::string failure;
    if (!writeAll(fd, text))
        failure = "cannot write " + written + ": " + reason();
    else if (::fsync(fd) != 0)
        failure = "cannot sync " + written + ": " + reason();
    if (::close(fd) != 0 && failure.empty()) failure = "cannot close " + written + ": " + reason();
    if (failure.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
        failure = shown.empty() ? "cannot rename " + temp + " to " + target + ": " + reason()
                                : "cannot write " + shown + ": " + reason();
    if (!failure.empty()) {
        ::unlink(temp.c_str());
        return failure;
    }
    // Make the rename itself durable; a failure here loses nothing written.
    const int dir = ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

}  // namespace

std::string temporaryPathOf(const std::string& path) {
    const std::string target = followLinks(path);
    return (target.empty() ? path : target) + ".vurn-tmp";
}

std::optional<std::string> removeLeftoverTemporary(const std::string& path) {
    const std::string temp = temporaryPathOf(path);
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return "cannot remove " + temp + ": " + reason();
    return std::nullopt;
}

std::optional<std::string> replaceFile(const std::string& path, const std::string& text) {
    const std::string target = followLinks(path);
    if (target.empty()) return "cannot write " + path + ": " + reason();
    const std::string temp = target + ".vurn-tmp";
    // One name for the temporary: whatever an interrupted save left there
    // goes first, and O_EXCL refuses to write through anything put there since.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + temp + ": " + reason();
    // The umask may have taken bits away; a store is an ordinary file.
    ::fchmod(fd, 0644);
    return commitTemporary(fd, temp, target, text);
}

std::optional<std::string> replaceUserFile(const std::string& path, const std::string& text) {
    const std::string target = followLinks(path);
    if (target.empty()) return "cannot write " + path + ": " + reason();
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (!replacing && errno != ENOENT) return "cannot write " + path + ": " + reason();
    if (replacing && !S_ISREG(old.st_mode)) return "cannot write " + path + ": not a regular file";

    std::string pattern = directoryOf(target) + "/." + target.substr(target.rfind('/') + 1) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    // The user named the file, not the temporary beside it.
    if (fd < 0) return "cannot write " + path + ": " + reason();
    const std::string temp = pattern;
    std::string failure;
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
        failure = "cannot write " + path + ": " + reason();
    } else if (replacing) {
        // The directory may give a new file the right group already.
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            failure = "cannot keep the owner of " + path + ": " + reason();
        // After the owner: a change of owner clears the set-ID bits.
        else if (::fchmod(fd, old.st_mode & 07777) != 0)
            failure = "cannot keep the mode of " + path + ": " + reason();
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) failure = "cannot set the mode of " + path + ": " + reason();
    }
    if (!failure.empty()) {
        ::close(fd);
        ::unlink(temp.c_str());
        return failure;
    }
    return commitTemporary(fd, temp, target, text, path);
}

}  // namespace vurn
