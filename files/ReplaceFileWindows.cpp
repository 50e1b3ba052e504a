// Replacing a file whole on Windows: write a temporary beside it, flush it to
// the disk, and move it over the file in one step, written through.
#include "files/TextFile.h"

#include <cstdio>
#include <random>

#include <windows.h>

#include "files/WindowsPath.h"

namespace vurn {

namespace {

std::string reason(DWORD error) { return systemMessage(error); }

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes `text` to `file`, flushes it to the disk and closes it; the failure
// names `written`, or is empty.
std::string writeAndClose(HANDLE file, const std::string& text, const std::string& written) {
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
    return failure;
}

// Writes `text` to the new file `temp` (open as `file`, which this closes),
// flushes it and moves it over `target`; the temporary is gone either way.
// `keepTarget`: the target exists and keeps its attributes and security.
// `shown` is the file a failure names; empty: the temporary itself.
std::optional<std::string> commitTemporary(HANDLE file, const std::string& temp, const std::string& target,
                                           const std::string& text, bool keepTarget,
                                           const std::string& shown = {}) {
    std::string failure = writeAndClose(file, text, shown.empty() ? temp : shown);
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

HANDLE createNew(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// Whether a file is at `path` to be replaced; an error text when what is
// there is not a file (a folder, a device) or cannot be looked at.
std::optional<std::string> checkTarget(const std::string& path, const std::wstring& wide, bool& replacing) {
    if (namesDevice(wide)) return "cannot write " + path + ": not a regular file";
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    replacing = attributes != INVALID_FILE_ATTRIBUTES;
    if (!replacing) {
        // A missing folder on the way is said when the temporary is made.
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return "cannot write " + path + ": " + reason(error);
    }
    if (replacing && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return "cannot write " + path + ": not a regular file";
    return std::nullopt;
}

// A fresh temporary of its own beside `path`: no file of the user's is ever
// opened or removed. INVALID_HANDLE_VALUE with `failure` set when none.
HANDLE userTemporary(const std::string& path, std::string& temp, std::string& failure) {
    std::random_device random;
    const std::string stem = directoryOf(path) + "/." + nameOf(path) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        temp = stem + suffix;
        const HANDLE file = createNew(widePath(temp));
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = ::GetLastError();
        // The user named the file, not the temporary beside it.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            failure = "cannot write " + path + ": " + reason(error);
            return INVALID_HANDLE_VALUE;
        }
    }
    failure = "cannot write " + path + ": " + reason(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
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
    const std::wstring wide = widePath(path);
    if (wide.empty()) return "cannot write " + path + ": " + reason(ERROR_INVALID_NAME);
    bool replacing = false;
    if (auto refused = checkTarget(path, wide, replacing)) return refused;
    const std::string temp = temporaryPathOf(path);
    const std::wstring wideTemp = widePath(temp);
    // One name for the temporary: whatever an interrupted save left there
    // goes first, and CREATE_NEW refuses anything put there since.
    ::DeleteFileW(wideTemp.c_str());
    const HANDLE file = createNew(wideTemp);
    if (file == INVALID_HANDLE_VALUE) return "cannot create " + temp + ": " + reason(::GetLastError());
    // A replaced file keeps its attributes and security, as a user's file does.
    return commitTemporary(file, temp, path, text, replacing);
}

std::optional<std::string> replaceUserFile(const std::string& path, const std::string& text) {
    const std::wstring wide = widePath(path);
    if (wide.empty()) return "cannot write " + path + ": " + reason(ERROR_INVALID_NAME);
    bool replacing = false;
    if (auto refused = checkTarget(path, wide, replacing)) return refused;
    std::string temp, failure;
    const HANDLE file = userTemporary(path, temp, failure);
    if (file == INVALID_HANDLE_VALUE) return failure;
    return commitTemporary(file, temp, path, text, replacing, path);
}

NewFile createUserFile(const std::string& path, const std::string& text) {
    NewFile result;
    const std::wstring wide = widePath(path);
    if (wide.empty()) {
        result.error = "cannot write " + path + ": " + reason(ERROR_INVALID_NAME);
        return result;
    }
    std::string temp;
    const HANDLE file = userTemporary(path, temp, result.error);
    if (file == INVALID_HANDLE_VALUE) return result;
    result.error = writeAndClose(file, text, path);
    const std::wstring wideTemp = widePath(temp);
    // Without MOVEFILE_REPLACE_EXISTING the move refuses whatever is there.
    if (result.error.empty() && !::MoveFileExW(wideTemp.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            result.taken = true;
        else
            result.error = "cannot write " + path + ": " + reason(error);
    } else if (result.error.empty()) {
        result.created = true;
        return result;
    }
    ::DeleteFileW(wideTemp.c_str());
    return result;
}

}  // namespace vurn
