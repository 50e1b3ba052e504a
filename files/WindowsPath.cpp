/*
 * Converts text between UTF-8 and UTF-16, and turns Windows error codes into errno values and
 * readable messages. Each conversion calls Windows twice, first without a buffer to learn the
 * size, then to fill a string of that size. An empty result can mean empty input or a failed
 * conversion.
 */
#include "files/WindowsPath.h"

#include <cerrno>

#include <windows.h>

namespace vurn {

std::wstring widePath(const std::string& path) {
    // Windows ends a path at its first NUL, so one inside would name a different, shorter path.
    if (path.empty() || path.find('\0') != std::string::npos) return {};
    // With the length passed explicitly, the size counts no closing NUL: the two bytes of "é" give
    // 1.
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                           static_cast<int>(path.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                          wide.data(), size);
    return wide;
}

std::string utf8Text(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                          nullptr);
    return narrow;
}

std::string systemMessage(unsigned long windowsError) {
    wchar_t* text = nullptr;
    // Windows allocates the buffer and stores its address in `text`, hence the cast and the
    // LocalFree below. Inserts such as %1 stay unexpanded, as no arguments are passed.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                          nullptr, windowsError, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text ? text : L"", length);
    if (text) ::LocalFree(text);
    while (!message.empty() && (message.back() == L' ' || message.back() == L'.' || message.back() == L'\r' ||
                                message.back() == L'\n'))
        message.pop_back();
    // A code without a message leaves the text empty, so 99999 would read "error 99999".
    if (message.empty()) return "error " + std::to_string(windowsError);
    return utf8Text(message);
}

int errnoOf(unsigned long windowsError) {
    switch (windowsError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_NO_UNICODE_TRANSLATION: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    // Even 0, Windows' success code, ends here, so the result is never 0.
    default: return EIO;
    }
}

}  // namespace vurn
