// Where restore keeps what it is about to replace, so that restoring that
// file puts it back.
#pragma once

#include <string>

namespace vurn::cli {

// The undo file of restoring `restored` ("-" for standard input), made at
// `stamp` ("20261217-043000"): `chosen` when given, a name of its own inside
// it when `chosen` is a folder; otherwise beside the restored file (in the
// working directory for standard input). A default name already taken gets
// a number, so an earlier undo file is never replaced.
std::string undoFilePath(const std::string& restored, const std::string& chosen, const std::string& stamp);

// The current time for undoFilePath, in UTC.
std::string undoStamp();

}  // namespace vurn::cli
