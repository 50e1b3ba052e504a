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

// `document` as indented JSON for scripts: every control character as a
// JSON escape, also DEL and the C1 codes that JSON would let through raw.
std::string jsonText(const nlohmann::json& document);

}  // namespace vurn::cli
