// The objects a simulated VURN server owns, and the installation file that
// lists them.
//
// Installation file: plain text, one object per line, '#' starts a comment.
//
//     0x12305300 input=0..1023        # two-point analog input, simulated range
//     0x12305400 input=-512..511      # three-point analog input
//     0x12384200 servo=1000..2000     # servo gauge with its output range
//     0x12389000                      # power object (or any other object)
//     0x12502000 unplugged            # listed, but not plugged in at start
//
// The identifier is "0x" and 1 to 8 hexadecimal digits. `input=` is allowed
// on analog inputs only (default 0..1023), `servo=` on servo gauges only
// (default 0..0). Each identifier may appear once.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "link/OutputRange.h"
#include "names/ObjectId.h"

namespace vurn::sim {

struct SimObject {
    ObjectId id = 0;
    OutputRange servo{};  // servo gauges
    std::int32_t inputMin = 0;  // analog inputs: range the simulated value sweeps
    std::int32_t inputMax = 1023;
    bool pluggedAtStart = true;

    bool operator==(const SimObject& o) const;
    bool operator!=(const SimObject& o) const { return !(*this == o); }
};

// Objects in ascending identifier order.
using Installation = std::vector<SimObject>;

struct LineResult {
    std::optional<SimObject> object;  // empty for a blank or comment line, or on error
    std::string error;                // empty when the line is good
};

// One line of an installation file.
LineResult parseInstallationLine(const std::string& line);

// A line per object takes some thirty bytes, comments more: this is room for
// well over the 16382 objects one object list carries, and a larger file is
// refused rather than read.
constexpr std::size_t kMaxInstallationBytes = 8u << 20;

struct InstallationResult {
    Installation installation;
    // "line 3: ..." (the first few lines, then how many more); the
    // installation is unusable if any
    std::vector<std::string> errors;
};

InstallationResult parseInstallation(std::istream& in);
// At most kMaxInstallationBytes; anything but a regular file is an error.
InstallationResult loadInstallationFile(const std::string& path);

// The file text that parses back to `installation`.
std::string formatInstallation(const Installation& installation);

// Three panels of group 1 with every kind of object the calibration tool knows.
Installation demoInstallation();

}  // namespace vurn::sim
