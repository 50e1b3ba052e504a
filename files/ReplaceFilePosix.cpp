// Replacing a file whole on POSIX systems: write a temporary, sync, rename.
#include "files/TextFile.h"

#include <cerrno>
#include <cstdio>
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

// Whether the kernel would follow the link `link` (described by `info`) for
// this user: in a sticky, world-writable folder such as /tmp only a link of
// the user's own or of the folder's owner, so that nobody can plant one
// there that makes us write elsewhere.
bool mayFollow(const std::string& link, const struct stat& info) {
    struct stat folder {};
    if (::stat(directoryOf(link).c_str(), &folder) != 0) return false;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return info.st_uid == ::geteuid() || info.st_uid == folder.st_uid;
}

// The file `path` names, its last component's links followed where the
// kernel would follow them; a link to a file not made yet gives the file it
// will be. Directories on the way are the kernel's to follow. Empty (errno
// set) for a loop of links or a link that may not be followed.
std::string followLinks(std::string path) {
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        if (!mayFollow(path, info)) {
            errno = EACCES;
            return {};
        }
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return path;  // changed under us: use as is
        const std::string link(target.data(), static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : directoryOf(path) + "/" + link;
    }
    errno = ELOOP;
    return {};
}

// The file that replacing `path` writes: its links followed, and only a
// regular file or none. Empty with `failure` set otherwise; `existing`
// (when given) holds what is there.
std::string replaceTarget(const std::string& path, std::string& failure, struct stat* existing = nullptr) {
    const std::string target = followLinks(path);
    struct stat info {};
    if (target.empty()) {
        failure = "cannot write " + path + ": " + std::strerror(errno);
    } else if (::lstat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) failure = "cannot write " + path + ": " + std::strerror(errno);
        info.st_mode = 0;
    } else if (!S_ISREG(info.st_mode)) {
        // A device, a FIFO or a folder in its place is not ours to replace.
        failure = "cannot write " + path + ": not a regular file";
    }
    if (existing) *existing = info;
    return failure.empty() ? target : std::string();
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

// Writes `text` to the descriptor `fd`, syncs and closes it; the failure
// names `written`, or is empty.
std::string writeAndClose(int fd, const std::string& text, const std::string& written) {
    std::string failure;
    if (!writeAll(fd, text))
        failure = "cannot write " + written + ": " + reason();
    else if (::fsync(fd) != 0)
        failure = "cannot sync " + written + ": " + reason();
    if (::close(fd) != 0 && failure.empty()) failure = "cannot close " + written + ": " + reason();
    return failure;
}

// Makes a rename or a link in the folder of `path` durable; a failure here
// loses nothing written.
void syncFolderOf(const std::string& path) {
    const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Writes `text` to the temporary `temp` (open as `fd`, which this closes),
// syncs it and renames it over `target`; the temporary is gone either way.
// `shown` is the file a failure names; empty: the temporary itself.
std::optional<std::string> commitTemporary(int fd, const std::string& temp, const std::string& target,
                                           const std::string& text, const std::string& shown = {}) {
    std::string failure = writeAndClose(fd, text, shown.empty() ? temp : shown);
    if (failure.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
        failure = shown.empty() ? "cannot rename " + temp + " to " + target + ": " + reason()
                                : "cannot write " + shown + ": " + reason();
    if (!failure.empty()) {
        ::unlink(temp.c_str());
        return failure;
    }
    syncFolderOf(target);
    return std::nullopt;
}

// A fresh temporary of its own beside `path` (made with O_EXCL, so no file
// of the user's is ever opened or removed); -1 with errno set when none.
int userTemporary(const std::string& path, std::string& temp) {
    temp = directoryOf(path) + "/." + path.substr(path.rfind('/') + 1) + ".XXXXXX";
    return ::mkostemp(temp.data(), O_CLOEXEC);
}

// Gives the new file open as `fd` the mode, owner and group of the file it
// replaces, described by `old`; the failure names `path`, or is empty.
std::string keepModeAndOwner(int fd, const struct stat& old, const std::string& path) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return "cannot write " + path + ": " + reason();
    // The directory may give a new file the right group already.
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return "cannot keep the owner of " + path + ": " + reason();
    // After the owner: a change of owner clears the set-ID bits.
    if (::fchmod(fd, old.st_mode & 07777) != 0) return "cannot keep the mode of " + path + ": " + reason();
    return {};
}

// 0666 less the umask, as a newly made file gets.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Puts the finished `temp` at `path` unless something is there; the link
// (or rename) refuses to replace, a dangling link included. 0 or errno.
int placeNew(const std::string& temp, const std::string& path) {
    if (::link(temp.c_str(), path.c_str()) == 0) {
        ::unlink(temp.c_str());
        return 0;
    }
    int error = errno;
#ifdef RENAME_NOREPLACE
    // File systems without hard links (FAT, some network ones).
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
        error = errno;
    }
#endif
    ::unlink(temp.c_str());
    return error;
}

}  // namespace

std::string temporaryPathOf(const std::string& path) {
    const std::string target = followLinks(path);
    return (target.empty() ? path : target) + ".vurn-tmp";
}

std::optional<std::string> removeLeftoverTemporary(const std::string& path) {
    const std::string temp = temporaryPathOf(path);
    if (::unlink(temp.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    const std::string failure = "cannot remove " + temp + ": " + reason();
    // A read-only file system refuses the unlink before it looks: nothing
    // there is nothing to say.
    struct stat info {};
    if (::lstat(temp.c_str(), &info) != 0 && errno == ENOENT) return std::nullopt;
    return failure;
}

std::optional<std::string> replaceFile(const std::string& path, const std::string& text) {
    std::string failure;
    struct stat old {};
    const std::string target = replaceTarget(path, failure, &old);
    if (target.empty()) return failure;
    const std::string temp = target + ".vurn-tmp";
    // One name for the temporary: whatever an interrupted save left there
    // goes first, and O_EXCL refuses to write through anything put there since.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + temp + ": " + reason();
    if (old.st_mode != 0) {
        failure = keepModeAndOwner(fd, old, path);
    } else {
        // The umask may have taken bits away; a new store is an ordinary file.
        ::fchmod(fd, 0644);
    }
    if (!failure.empty()) {
        ::close(fd);
        ::unlink(temp.c_str());
        return failure;
    }
    return commitTemporary(fd, temp, target, text);
}

std::optional<std::string> replaceUserFile(const std::string& path, const std::string& text) {
    std::string failure;
    struct stat old {};
    const std::string target = replaceTarget(path, failure, &old);
    if (target.empty()) return failure;
    const bool replacing = old.st_mode != 0;

    std::string temp;
    const int fd = userTemporary(target, temp);
    // The user named the file, not the temporary beside it.
    if (fd < 0) return "cannot write " + path + ": " + reason();
    if (replacing)
        failure = keepModeAndOwner(fd, old, path);
    else if (::fchmod(fd, newFileMode()) != 0)
        failure = "cannot set the mode of " + path + ": " + reason();
    if (!failure.empty()) {
        ::close(fd);
        ::unlink(temp.c_str());
        return failure;
    }
    return commitTemporary(fd, temp, target, text, path);
}

NewFile createUserFile(const std::string& path, const std::string& text) {
    NewFile result;
    if (path.empty() || path.find('\0') != std::string::npos) {
        result.error = "cannot write " + path + ": " + std::strerror(EINVAL);
        return result;
    }
    std::string temp;
    const int fd = userTemporary(path, temp);
    if (fd < 0) {
        result.error = "cannot write " + path + ": " + reason();
        return result;
    }
    std::string failure = ::fchmod(fd, newFileMode()) != 0 ? "cannot set the mode of " + path + ": " + reason() : "";
    if (failure.empty()) {
        failure = writeAndClose(fd, text, path);
    } else {
        ::close(fd);
    }
    if (!failure.empty()) {
        ::unlink(temp.c_str());
        result.error = failure;
        return result;
    }
    const int error = placeNew(temp, path);
    if (error == EEXIST) {
        result.taken = true;
    } else if (error != 0) {
        result.error = "cannot write " + path + ": " + std::strerror(error);
    } else {
        syncFolderOf(path);
        result.created = true;
    }
    return result;
}

}  // namespace vurn
