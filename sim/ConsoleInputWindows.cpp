#include "sim/ConsoleInput.h"

#include <atomic>

#include <windows.h>

namespace vurn::sim {

namespace {

// A read of a console line is under way: only then does a wake put an Enter
// into the console, which would otherwise reach the next program to read it.
std::atomic<bool> g_lineRead{false};

ConsoleRead readSome(HANDLE input, std::string& into, DWORD most) {
    char buffer[1024];
    DWORD n = 0;
    if (!::ReadFile(input, buffer, most < sizeof buffer ? most : sizeof buffer, &n, nullptr) || n == 0)
        return ConsoleRead::Ended;
    // Lines end in CR LF here; the commands are read up to the LF.
    for (DWORD i = 0; i < n; ++i)
        if (buffer[i] != '\r') into += buffer[i];
    return ConsoleRead::Data;
}

// True when the console holds a key press that a read would take; other
// events (focus, mouse, key releases) are dropped, so that they do not
// wake the wait again.
bool keyWaiting(HANDLE console) {
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!::PeekConsoleInputW(console, records, 64, &count)) return false;
    for (DWORD i = 0; i < count; ++i)
        if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown) return true;
    ::ReadConsoleInputW(console, records, count, &count);
    return false;
}

}  // namespace

// Windows waits on neither pipes nor files as poll does: a pipe is asked how
// much it holds, a file is read, and a console is waited on for a key.
ConsoleRead readConsoleInput(std::string& into, std::chrono::milliseconds wait) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return ConsoleRead::Ended;
    const DWORD waitMs = static_cast<DWORD>(wait.count());
    switch (::GetFileType(input)) {
    case FILE_TYPE_PIPE: {
        DWORD available = 0;
        if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) return ConsoleRead::Ended;
        if (available == 0) {
            ::Sleep(waitMs);
            return ConsoleRead::Nothing;
        }
        return readSome(input, into, available);
    }
    case FILE_TYPE_DISK: return readSome(input, into, 1024);
    case FILE_TYPE_CHAR: {
        if (::WaitForSingleObject(input, waitMs) != WAIT_OBJECT_0) return ConsoleRead::Nothing;
        DWORD mode = 0;
        // Not a console (the NUL device, say): a read ends at once.
        if (!::GetConsoleMode(input, &mode)) return readSome(input, into, 1024);
        // The read takes the whole line the user is typing.
        if (!keyWaiting(input)) return ConsoleRead::Nothing;
        g_lineRead = true;
        const ConsoleRead read = readSome(input, into, 1024);
        g_lineRead = false;
        return read;
    }
    default: return ConsoleRead::Ended;
    }
}

// An Enter put into the console's input ends the line being read; the
// reader then sees the server stopping and runs nothing.
void wakeConsoleInput() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!g_lineRead || input == nullptr || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) return;
    INPUT_RECORD enter[2] = {};
    for (int i = 0; i < 2; ++i) {
        enter[i].EventType = KEY_EVENT;
        enter[i].Event.KeyEvent.bKeyDown = i == 0;
        enter[i].Event.KeyEvent.wRepeatCount = 1;
        enter[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        enter[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    ::WriteConsoleInputW(input, enter, 2, &written);
}

}  // namespace vurn::sim
