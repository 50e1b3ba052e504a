#include "files/WindowsConsole.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>

#include <windows.h>
#include <shellapi.h>

#include "files/WindowsPath.h"

namespace vurn {

namespace {

UINT g_consoleCodePage = 0;

void restoreCodePage() { ::SetConsoleOutputCP(g_consoleCodePage); }

bool isConsole(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

// The C runtime hands the bytes of a console stream to the console as they
// are: in text mode it would convert them from the ANSI code page, and
// without a buffer of its own fwrite writes byte by byte, which splits a
// letter of several bytes into pieces the console cannot decode. Each stream
// gets a buffer that holds what is written until it is flushed: standard
// output a whole listing, standard error a message, which its writers flush
// when whole (std::cerr after each piece).
void passBytesThrough(DWORD which, FILE* stream) {
    if (!isConsole(which)) return;
    ::_setmode(::_fileno(stream), _O_BINARY);
    std::setvbuf(stream, nullptr, _IOFBF, stream == stdout ? 1 << 20 : 1 << 16);
}

// Output to a console window in UTF-8; its code page is set back at exit.
void useUtf8Console() {
    if (!isConsole(STD_OUTPUT_HANDLE) && !isConsole(STD_ERROR_HANDLE)) return;
    passBytesThrough(STD_OUTPUT_HANDLE, stdout);
    passBytesThrough(STD_ERROR_HANDLE, stderr);
    const UINT codePage = ::GetConsoleOutputCP();
    if (codePage == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
    g_consoleCodePage = codePage;
    std::atexit(restoreCodePage);
}

}  // namespace

Utf8Start::Utf8Start(int& argc, char**& argv) {
    useUtf8Console();
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return;
    for (int i = 0; i < count; ++i) m_texts.push_back(utf8Text(wide[i]));
    ::LocalFree(wide);
    for (std::size_t i = 1; i < m_texts.size(); ++i)
        if (m_texts[i] == "/?") m_texts[i] = "--help";
    for (std::string& text : m_texts) m_pointers.push_back(text.data());
    m_pointers.push_back(nullptr);
    argc = static_cast<int>(m_texts.size());
    argv = m_pointers.data();
}

}  // namespace vurn
