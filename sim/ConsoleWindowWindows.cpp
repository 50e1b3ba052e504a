#include "sim/ConsoleWindow.h"

#include <mutex>

#include <windows.h>

#include "files/WindowsPath.h"

namespace vurn::sim {

namespace {

std::mutex g_mutex;
std::function<void()> g_stop;

// Called first of the process's handlers (the C runtime's, which would turn
// Ctrl+C into SIGINT, was registered before): every event is taken here.
BOOL WINAPI onConsoleEvent(DWORD event) {
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_stop) return FALSE;
        g_stop();
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Returning would end the process at once, its lock left behind: the
        // program ends it instead once the server is down. The system waits
        // 5 s for a closed window.
        ::Sleep(10000);
    }
    return TRUE;
}

}  // namespace

void titleConsoleWindow(const std::string& title) {
    if (::GetConsoleWindow() != nullptr) ::SetConsoleTitleW(widePath(title).c_str());
}

ConsoleStop::ConsoleStop(std::function<void()> stop) {
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_stop = std::move(stop);
    }
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

ConsoleStop::~ConsoleStop() {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_stop = nullptr;
}

}  // namespace vurn::sim
