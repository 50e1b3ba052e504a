// Text from a server or a file, made safe to print: a name holding ESC or CR
// must not drive the terminal or overwrite its line.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vurn::cli {

// `text` as UTF-8 (see nameToUtf8) with each control character shown as an
// escape: "\t", "\n", "\r", and "\x1b" and so on for the others, C1 codes
// by their code point ("\x9b").
std::string terminalText(const std::string& text);

// The columns UTF-8 `text` takes on a terminal: one a character.
std::size_t textColumns(const std::string& text);

// `text` cut to `width` columns, the last one "…", when it is wider.
std::string cutText(const std::string& text, std::size_t width);

// `text` broken at blanks into lines of at most `width` columns, each after
// `indent` blanks and ending in a line feed; a word longer than a line
// stays whole.
std::string wrapText(const std::string& text, std::size_t indent, std::size_t width);

// `document` as indented JSON for scripts: every control character as a
// JSON escape, also DEL and the C1 codes that JSON would let through raw.
std::string jsonText(const nlohmann::json& document);

}  // namespace vurn::cli
