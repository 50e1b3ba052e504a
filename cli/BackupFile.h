// The backup file: plain text, one calibration a line.
//
//     # vurn-cal backup of VURN V2.05.0017 at 2026-12-17 05:30:00 +0100
//     0x12305300        100        900          -  # Left throttle
//     0x12305400       -500        480          3  # Left rudder trim
//
// identifier ("0x" and 8 hexadecimal digits), minimum, maximum and center,
// separated by spaces or tabs; '#' starts a comment; blank lines are skipped.
// A value is a decimal number from -2147483648 to 4294967295 (a negative one
// stands for its 32-bit two's complement) or "0x" and 1 to 8 hexadecimal
// digits; the center may be "-", no center (kNoCenter). Each identifier may
// appear once. Nothing here touches a file or the network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/CalRecord.h"
#include "names/ObjectId.h"

namespace vurn::cli {

struct BackupEntry {
    ObjectId id = 0;
    CalRecord values;
    std::string name;  // from the comment when writing; empty when read
    int line = 0;      // where it was read
    // How it is written. Only a record is a line restore stores; the others
    // are comments that say why the object is there without one. Read
    // entries are records.
    enum Form { Record, RawValues, NoCalibration } form = Record;
};

struct BackupError {
    int line = 0;
    std::string text;
};

struct ParsedBackup {
    std::vector<BackupEntry> entries;  // in file order
    // Objects a NoCalibration comment names: an undo file's objects that had
    // no calibration, which restoring it leaves calibrated.
    std::vector<ObjectId> noCalibration;
    std::vector<BackupError> errors;   // the file is unusable if any
    // The bad line reading stopped at, one more than the errors kept; 0 when
    // the file was read to its end.
    int stoppedAt = 0;
    bool usable() const { return errors.empty() && stoppedAt == 0; }
};

// Bad lines a person is shown.
constexpr std::size_t kMaxErrorsShown = 20;

// Reading stops at the first bad line beyond `maxErrors`, so that a file of
// junk costs no more than the errors a person is shown.
ParsedBackup parseBackup(const std::string& text, std::size_t maxErrors = kMaxErrorsShown);

// What the comment of a RawValues and of a NoCalibration entry says.
constexpr const char* kRawValuesNote = "calibrated; the server's values cannot be a record";
constexpr const char* kNoCalibrationNote = "not calibrated; cannot be returned to none";

// The whole file: `header` as the first comment line, then one line per
// entry with its name as a comment:
//
//     # 0x12305300 0x00000005 0xFFFFFFFF 0x00000000  # calibrated; the server's values cannot be a record  # Left throttle
//     # 0x12481000  not calibrated; cannot be returned to none  # Right fuel gauge
//
// for a RawValues and a NoCalibration entry. Without its leading "# ", a
// RawValues line is one restore reads: who knows better can store it so.
std::string formatBackup(const std::string& header, const std::vector<BackupEntry>& entries);

// The comment under a backup's header: what its minimums are. The protocol
// leaves the first value of a state answer to the server.
inline const char kFirstValueNote[] =
    "The minimums are the first values of the server's state answers; a server that does not put the stored "
    "minimum there gives other numbers.";

// One value as the file and the listings show it: signed for analog inputs
// (their values are input readings), unsigned otherwise; "-" for a center of
// kNoCenter.
std::string formatValue(ObjectId id, std::uint32_t value);
std::string formatCenter(ObjectId id, std::uint32_t center);

}  // namespace vurn::cli
