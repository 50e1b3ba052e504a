// Paths and errors on Windows: the programs keep paths as UTF-8, Windows
// takes them as UTF-16, and the callers know errno values, not its codes,
// but say what failed in Windows' words.
#pragma once

#include <string>

namespace vurn {

// `path` (UTF-8) as Windows' wide path; empty when it is not valid UTF-8 or
// holds a NUL.
std::wstring widePath(const std::string& path);

// `text` (UTF-16, as Windows gives it) as UTF-8; a lone surrogate becomes
// U+FFFD.
std::string utf8Text(const std::wstring& text);

// The errno value closest to a Windows error code (GetLastError()).
int errnoOf(unsigned long windowsError);

// A Windows error code in the system's own words, from its message table in
// the user's language, as one line without the closing full stop: "The
// system cannot find the path specified".
std::string systemMessage(unsigned long windowsError);

}  // namespace vurn
