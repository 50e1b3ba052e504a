// What a user sees of the Windows programs, read the way Windows itself
// reads it, for scripts/test-windows.sh:
//
//   vurn-windows-probe status TITLE   the texts that the status bar of the
//                                     window TITLE holds, one field a line
//   vurn-windows-probe version FILE   the version resource of FILE and the
//                                     icons Explorer finds in it
//   vurn-windows-probe texts TITLE    the texts of the window TITLE's
//                                     controls (an installer's page), one a
//                                     line
//   vurn-windows-probe message CODE   the system's message for the error
//                                     CODE, as its message table has it
//
// The status bar is another process's: its texts are read through memory
// given in that process, as Windows does not copy them across.
#include <cstdio>
#include <cwchar>
#include <string>

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "files/WindowsPath.h"

namespace {

using vurn::utf8Text;

int statusTexts(const std::wstring& title) {
    const HWND window = ::FindWindowW(nullptr, title.c_str());
    if (!window) {
        std::fprintf(stderr, "no window %s\n", utf8Text(title).c_str());
        return 1;
    }
    const HWND bar = ::FindWindowExW(window, nullptr, STATUSCLASSNAMEW, nullptr);
    if (!bar) {
        std::fprintf(stderr, "no status bar in %s\n", utf8Text(title).c_str());
        return 1;
    }
    DWORD pid = 0;
    ::GetWindowThreadProcessId(bar, &pid);
    const HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) {
        std::fprintf(stderr, "cannot open the window's process\n");
        return 1;
    }
    const int fields = static_cast<int>(::SendMessageW(bar, SB_GETPARTS, 0, 0));
    const SIZE_T room = 4096 * sizeof(wchar_t);
    void* remote = ::VirtualAllocEx(process, nullptr, room, MEM_COMMIT, PAGE_READWRITE);
    int status = remote ? 0 : 1;
    for (int field = 0; field < fields && remote; ++field) {
        const LRESULT length = LOWORD(::SendMessageW(bar, SB_GETTEXTLENGTHW, field, 0));
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        if (text.size() * sizeof(wchar_t) > room) text.resize(room / sizeof(wchar_t));
        ::SendMessageW(bar, SB_GETTEXTW, field, reinterpret_cast<LPARAM>(remote));
        SIZE_T read = 0;
        if (!::ReadProcessMemory(process, remote, text.data(), text.size() * sizeof(wchar_t), &read)) status = 1;
        text.resize(static_cast<std::size_t>(length));
        std::printf("%s\n", utf8Text(text).c_str());
    }
    if (remote) ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    ::CloseHandle(process);
    return status;
}

std::wstring versionString(const std::wstring& block, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = L"\\StringFileInfo\\040904B0\\" + std::wstring(name);
    if (!::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return L"-";
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

int version(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) {
        std::fprintf(stderr, "no version resource in %s\n", utf8Text(file).c_str());
        return 1;
    }
    std::wstring block(size / sizeof(wchar_t) + 1, L'\0');
    if (!::GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return 1;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) return 1;
    std::printf("FileVersion %u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS));
    for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileDescription", L"CompanyName"})
        std::printf("%s %s\n", utf8Text(name).c_str(), utf8Text(versionString(block, name)).c_str());
    std::printf("Icons %u\n", ::ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0));
    return 0;
}

BOOL CALLBACK printText(HWND control, LPARAM) {
    wchar_t text[1024] = {};
    if (::GetWindowTextW(control, text, 1024) > 0) std::printf("%s\n", utf8Text(text).c_str());
    return TRUE;
}

int controlTexts(const std::wstring& title) {
    const HWND window = ::FindWindowW(nullptr, title.c_str());
    if (!window) {
        std::fprintf(stderr, "no window %s\n", utf8Text(title).c_str());
        return 1;
    }
    ::EnumChildWindows(window, printText, 0);
    return 0;
}

int message(const std::wstring& code) {
    wchar_t text[1024] = {};
    if (!::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                          std::wcstoul(code.c_str(), nullptr, 10), 0, text, 1024, nullptr))
        return 1;
    std::printf("%s\n", utf8Text(text).c_str());
    return 0;
}

}  // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv && argc == 3 && std::wstring(argv[1]) == L"status") return statusTexts(argv[2]);
    if (argv && argc == 3 && std::wstring(argv[1]) == L"version") return version(argv[2]);
    if (argv && argc == 3 && std::wstring(argv[1]) == L"texts") return controlTexts(argv[2]);
    if (argv && argc == 3 && std::wstring(argv[1]) == L"message") return message(argv[2]);
    std::fprintf(stderr, "usage: vurn-windows-probe status TITLE | version FILE | texts TITLE | message CODE\n");
    return 2;
}
