// How vurn-cal names and describes an object.
#pragma once

#include <memory>
#include <string>

#include "cli/ServerTable.h"
#include "names/ObjectNames.h"

namespace vurn::cli {

// The names file the options name, or the stem's file in the working
// directory as the window reads it.
std::unique_ptr<ObjectNames> openNames(const std::string& namesFile, const std::string& stem);

// "two-point input", "three-point input", "servo gauge"
std::string kindText(ObjectId id);
// The kind, for a servo gauge with its output range: "servo gauge 1000..2000".
std::string describeKind(const ServerObject& object);

}  // namespace vurn::cli
