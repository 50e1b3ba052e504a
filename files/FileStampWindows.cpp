/*
 * Opens the path once and reads the fields through that handle, so a file replaced meanwhile
 * cannot mix with its successor; a failure at any step gives the default stamp.
 */
#include "files/FileStamp.h"

#include <windows.h>

#include "files/WindowsPath.h"

namespace vurn {

FileStamp fileStamp(const std::string& path) {
    FileStamp stamp;
    const std::wstring wide = widePath(path);
    if (wide.empty()) return stamp;
    // No access asked for: only the file's information is read.
    const HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return stamp;
    BY_HANDLE_FILE_INFORMATION info{};
    // Kept in a variable so that the handle is closed before either return.
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!known) return stamp;
    stamp.exists = true;
    stamp.device = info.dwVolumeSerialNumber;
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined.
    stamp.inode = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // 100-nanosecond steps since 1601.
    const unsigned long long ticks =
        (static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime;
    // Seconds still count from 1601, not 1970: 25000003 ticks give 2 seconds and 5000003 ticks
    // over, stored as 500000300 nanoseconds.
    stamp.modifiedSeconds = static_cast<long long>(ticks / 10000000);
    stamp.modifiedNanoseconds = static_cast<long long>(ticks % 10000000) * 100;
    return stamp;
}

}  // namespace vurn
