// Names are 8-bit text from a file of unknown encoding.
#pragma once

#include <string>

#include "names/ObjectId.h"

class ObjectNames;

namespace vurn {

// The name as UTF-8: valid UTF-8 is kept as it is, anything else is read as
// Windows-1252 (so a file written in that code page still shows readably).
std::string nameToUtf8(const std::string& bytes);

// The name that `names` gives `id`, as UTF-8; empty without a names table
// or when the file names no such object.
std::string givenName(ObjectNames* names, ObjectId id);

}  // namespace vurn
