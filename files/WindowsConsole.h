// What a command-line program does first on Windows, where the programs keep
// all text as UTF-8: its arguments and its console in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace vurn {

// Made first in main, it replaces `argc` and `argv` with the arguments as
// UTF-8, from the wide command line: argv holds them in the ANSI code page,
// which lacks most of the world's letters, so that a path such as
// C:\Users\Jürgen\Sicherung März.cal would not open. "/?", Windows' way to
// ask for help, is taken as "--help". `argv` stays as it is when the wide
// command line cannot be had.
// A console window the program writes to then shows its UTF-8 text as
// letters, not as its code page's, which is set back at exit. Output that
// goes to a file or a pipe gets the bytes unchanged.
class Utf8Start {
public:
    Utf8Start(int& argc, char**& argv);
    Utf8Start(const Utf8Start&) = delete;
    Utf8Start& operator=(const Utf8Start&) = delete;

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

}  // namespace vurn
