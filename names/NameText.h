// Names are 8-bit text from a file of unknown encoding.
#pragma once

#include <string>

namespace vurn {

// The name as UTF-8: valid UTF-8 is kept as it is, anything else is read as
// Windows-1252 (so a file written in that code page still shows readably).
std::string nameToUtf8(const std::string& bytes);

}  // namespace vurn
