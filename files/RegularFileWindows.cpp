#include "files/RegularFile.h"

#include <cerrno>
#include <cstring>

#include <windows.h>

#include "files/WindowsPath.h"

namespace vurn {

namespace {

// Closes the handle however the read ends, a failed allocation included.
struct Handle {
    HANDLE handle;
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

// The failure `code` (GetLastError()) as the callers know it, and in the
// system's words.
void fail(RegularFile& file, DWORD code) {
    file.error = errnoOf(code);
    file.reason = systemMessage(code);
}

}  // namespace

RegularFile readRegularFile(const std::string& path, std::size_t maxBytes) {
    RegularFile file;
    const std::wstring wide = widePath(path);
    if (wide.empty()) {
        fail(file, path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME);
        return file;
    }
    // Backup semantics open a directory too, so that it is told apart; the
    // type is then checked through the handle: a pipe, a console or a
    // device (CON, NUL) is no disk file and is not read.
    const Handle opened{::CreateFileW(wide.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (opened.handle == INVALID_HANDLE_VALUE) {
        fail(file, ::GetLastError());
        return file;
    }
    if (::GetFileType(opened.handle) != FILE_TYPE_DISK) return file;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(opened.handle, &info)) {
        fail(file, ::GetLastError());
        return file;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        file.error = EISDIR;
        file.reason = std::strerror(EISDIR);
        return file;
    }
    file.regular = true;

    const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    file.bytes.reserve((size < maxBytes ? static_cast<std::size_t>(size) : maxBytes) + 1);
    char buffer[65536];
    for (;;) {
        // One byte more than the bound is asked for: if it comes, the file
        // goes on beyond what is kept.
        const std::size_t room = maxBytes - file.bytes.size();
        const DWORD want = static_cast<DWORD>(room < sizeof buffer ? room + 1 : sizeof buffer);
        DWORD n = 0;
        if (!::ReadFile(opened.handle, buffer, want, &n, nullptr)) {
            fail(file, ::GetLastError());
            break;
        }
        if (n == 0) {
            file.whole = true;
            break;
        }
        if (n > room) {
            file.bytes.append(buffer, room);
            break;
        }
        file.bytes.append(buffer, n);
    }
    return file;
}

}  // namespace vurn
