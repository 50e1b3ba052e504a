// Names are 8-bit text from a file of unknown encoding.
#pragma once

#include <cstddef>
#include <string>

#include "names/ObjectId.h"

class ObjectNames;

namespace vurn {

// Longest name kept, in characters: a row or a title needs no more, and
// drawing megabytes of text would hold the window for seconds.
constexpr std::size_t kMaxNameLength = 256;

// The ellipsis a cut name or text ends in, as UTF-8 (U+2026).
inline constexpr char kUtf8Ellipsis[] = "\xE2\x80\xA6";

// Whether `c` continues a UTF-8 character rather than starting one.
constexpr bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `bytes` cut to kMaxNameLength characters, the last of them an ellipsis
// written so that nameToUtf8 shows it as one: in UTF-8 when the name is
// UTF-8, else as the Windows-1252 byte. Shorter names are kept as they are.
std::string shortenedName(const std::string& bytes);

// The name as UTF-8: valid UTF-8 is kept as it is, anything else is read as
// Windows-1252 (so a file written in that code page still shows readably).
std::string nameToUtf8(const std::string& bytes);

// The name as a window shows it: nameToUtf8, up to the first control
// character (a NUL, a tab, a C1 code), which a window would stop at or draw
// as a box.
std::string shownName(const std::string& bytes);

// The name that `names` gives `id`, as UTF-8; empty without a names table
// or when the file names no such object.
std::string givenName(ObjectNames* names, ObjectId id);

}  // namespace vurn
