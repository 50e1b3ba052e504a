// Replacing a file whole on Windows: write a temporary beside it, flush it to
// the disk, and move it over the file in one step, written through.
#include "files/TextFile.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <random>

#include <windows.h>

#include "files/WindowsPath.h"

namespace vurn {

namespace {

std::string reason(DWORD error) { return std::strerror(errnoOf(error)); }

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes `text` to the new file `temp` (open as `file`, which this closes),
// flushes it and moves it over `target`; the temporary is gone either way.
// `keepTarget`: the target exists and keeps its attributes and security.
// `shown` is the file a failure names; empty: the temporary itself.
std::optional<std::string> commitTemporary(HANDLE file, const std::string& temp, const std::string& target,
                                           const std::string& text, bool keepTarget,
                                           const std::string& shown = {}) {
    const std::string written = shown.empty() ? temp : shown;
    std::string failure;
    for (std::size_t done = 0; done < text.size() && failure.empty();) {
        const std::size_t chunk = text.size() - done < (1u << 30) ? text.size() - done : (1u << 30);
        DWORD n = 0;
        if (!::WriteFile(file, text.data() + done, static_cast<DWORD>(chunk), &n, nullptr))
            failure = "cannot write " + written + ": " + reason(::GetLastError());
        done += n;
    }
    if (failure.empty() && !::FlushFileBuffers(file))
        failure = "cannot sync " + written + ": " + reason(::GetLastError());
    if (!::CloseHandle(file) && failure.empty()) failure = "cannot close " + written + ": " + reason(::GetLastError());
    const std::wstring wideTemp = widePath(temp), wideTarget = widePath(target);
    if (failure.empty()) {
        const bool replaced =
            (keepTarget && ::ReplaceFileW(wideTarget.c_str(), wideTemp.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) ||
            ::MoveFileExW(wideTemp.c_str(), wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!replaced)
            failure = shown.empty() ? "cannot rename " + temp + " to " + target + ": " + reason(::GetLastError())
                                    : "cannot write " + shown + ": " + reason(::GetLastError());
    }
    if (!failure.empty()) {
        ::DeleteFileW(wideTemp.c_str());
        return failure;
    }
    return std::nullopt;
}

// NUL, CON, COM1 and the like name a device in every folder, whether or
// not a file of that name could be seen there.
bool namesDevice(const std::wstring& path) {
    const HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool device = ::GetFileType(handle) != FILE_TYPE_DISK;
    ::CloseHandle(handle);
    return device;
}

HANDLE createNew(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Windows' links are rare and need rights to make: the path is used as it is.
std::string temporaryPathOf(const std::string& path) { return path + ".vurn-tmp"; }

std::optional<std::string> removeLeftoverTemporary(const std::string& path) {
    const std::string temp = temporaryPathOf(path);
    if (!::DeleteFileW(widePath(temp).c_str())) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return "cannot remove " + temp + ": " + reason(error);
    }
    return std::nullopt;
}

std::optional<std::string> replaceFile(const std::string& path, const std::string& text) {
    if (widePath(path).empty()) return "cannot write " + path + ": " + std::strerror(EINVAL);
    const std::string temp = temporaryPathOf(path);
    const std::wstring wideTemp = widePath(temp);
    // One name for the temporary: whatever an interrupted save left there
    // goes first, and CREATE_NEW refuses anything put there since.
    ::DeleteFileW(wideTemp.c_str());
    const HANDLE file = createNew(wideTemp);
    if (file == INVALID_HANDLE_VALUE) return "cannot create " + temp + ": " + reason(::GetLastError());
    return commitTemporary(file, temp, path, text, false);
}

std::optional<std::string> replaceUserFile(const std::string& path, const std::string& text) {
    const std::wstring wide = widePath(path);
    if (wide.empty()) return "cannot write " + path + ": " + std::strerror(EINVAL);
    if (namesDevice(wide)) return "cannot write " + path + ": not a regular file";
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    const bool replacing = attributes != INVALID_FILE_ATTRIBUTES;
    if (!replacing) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return "cannot write " + path + ": " + reason(error);
    }
    if (replacing && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return "cannot write " + path + ": not a regular file";

    // A fresh name of its own beside the target: no file of the user's is
    // ever opened or removed.
    std::random_device random;
    const std::string stem = directoryOf(path) + "/." + nameOf(path) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        const std::string temp = stem + suffix;
        const HANDLE file = createNew(widePath(temp));
        if (file != INVALID_HANDLE_VALUE) return commitTemporary(file, temp, path, text, replacing, path);
        const DWORD error = ::GetLastError();
        // The user named the file, not the temporary beside it.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return "cannot write " + path + ": " + reason(error);
    }
    return "cannot write " + path + ": " + std::strerror(EEXIST);
}

}  // namespace vurn
