// Calibrations the simulated server keeps for its objects, in a text file.
//
// Store file: one calibration per line, '#' starts a comment:
//
//     0x12305300 0x00000064 0x00000384 0xFFFFFFFF
//
// identifier, minimum, maximum and center, each the 32-bit word exactly as
// the tool sent it (0xFFFFFFFF center: none). The file is always replaced
// whole, so a reader or a crash never sees half of it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/ReplaceFile.h"
#include "names/ObjectId.h"

namespace vurn::sim {

struct Calibration {
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    std::uint32_t center = 0xFFFFFFFFu;

    bool operator==(const Calibration& o) const {
        return minimum == o.minimum && maximum == o.maximum && center == o.center;
    }
};

using Calibrations = std::map<ObjectId, Calibration>;

std::string formatCalibrations(const Calibrations& calibrations);
// Bad lines are skipped and described in `errors`.
Calibrations parseCalibrations(std::istream& in, std::vector<std::string>& errors);

class CalibrationStore {
public:
    explicit CalibrationStore(std::string path);

    // Reads the file; a missing file is an empty store. Problems (unreadable
    // file, bad lines) are returned as texts; the readable lines are kept.
    std::vector<std::string> load();

    // Records the calibration and writes the whole store. The calibration is
    // kept in memory even when writing fails; the error text is returned.
    std::optional<std::string> record(ObjectId id, const Calibration& calibration);

    const Calibration* find(ObjectId id) const;
    const Calibrations& all() const { return m_calibrations; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    Calibrations m_calibrations;
};

}  // namespace vurn::sim
