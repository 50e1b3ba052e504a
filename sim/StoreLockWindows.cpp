#include "sim/StoreLock.h"

#include <cstdlib>

#include <windows.h>

#include "files/WindowsPath.h"

namespace vurn::sim {

namespace {

// The lock is on a byte far beyond what the file holds, so that the
// process number written at its start stays readable by others.
OVERLAPPED lockedRange() {
    OVERLAPPED range{};
    range.OffsetHigh = 0x7FFFFFFF;
    return range;
}

std::string holderOf(const std::wstring& lockPath) {
    const HANDLE file = ::CreateFileW(lockPath.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    char buffer[32] = {};
    DWORD n = 0;
    const bool read = ::ReadFile(file, buffer, sizeof buffer - 1, &n, nullptr) && n > 0;
    ::CloseHandle(file);
    const long pid = read ? std::strtol(buffer, nullptr, 10) : 0;
    return pid > 0 ? "process " + std::to_string(pid) : std::string();
}

}  // namespace

std::string lockPathOf(const std::string& storePath) { return storePath + ".lock"; }

std::optional<StoreLock::Refusal> StoreLock::take(const std::string& storePath) {
    release();
    const std::string path = lockPathOf(storePath);
    const std::wstring wide = widePath(path);
    if (wide.empty()) return Refusal{false, "cannot lock calibration store " + storePath + ": " + systemMessage(ERROR_INVALID_NAME)};
    // The system removes the file when the last handle goes, however the
    // process ends: a console window closed, End task, a crash.
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Refusal{false, "cannot lock calibration store " + storePath + ": " + path + ": " +
               systemMessage(::GetLastError())};
    OVERLAPPED range = lockedRange();
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            return Refusal{false, "cannot lock calibration store " + storePath + ": " + path + ": " + systemMessage(error)};
        const std::string holder = holderOf(wide);
        return Refusal{true, "calibration store " + storePath + " is in use by another server" +
               (holder.empty() ? "" : ", " + holder) + " (it holds " + path + ")"};
    }
    // Who holds it, for the message of a server refused.
    const std::string pid = std::to_string(::GetCurrentProcessId()) + "\r\n";
    DWORD written = 0;
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ::SetEndOfFile(file);
    ::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    m_handle = file;
    m_path = path;
    return std::nullopt;
}

void StoreLock::release() {
    if (!m_handle) return;
    const HANDLE file = static_cast<HANDLE>(m_handle);
    OVERLAPPED range = lockedRange();
    ::UnlockFileEx(file, 0, 1, 0, &range);
    // Which removes the file, once nobody else has it open.
    ::CloseHandle(file);
    m_handle = nullptr;
    m_path.clear();
}

bool StoreLock::held() const { return m_handle != nullptr; }

}  // namespace vurn::sim
