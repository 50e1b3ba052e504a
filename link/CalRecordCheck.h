// Whether a calibration record can describe a working axis or gauge. The
// server stores whatever it is sent; a record that cannot work is asked
// about before it goes out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/CalRecord.h"
#include "link/OutputRange.h"
#include "names/ObjectId.h"

namespace vurn {

enum class RecordKind {
    TwoPointInput,
    ThreePointInput,  // the only kind whose center counts
    ServoGauge,
};

// What makes a record unfit to work: asked about before it is stored,
// questioned by `vurn-cal check` and marked in the device list.
enum class RecordProblem {
    None,
    NoRange,        // minimum and maximum are equal
    FewCounts,      // an input range narrower than kFewestInputCounts
    CenterOutside,  // a three-point center not strictly between them
    OutsideOutputs, // a servo gauge's minimum or maximum beyond its output range
    TinyServoRange, // a servo range under kSmallestServoPercent of its outputs
    ReadsAsNone,    // maximum and center both 0xFFFFFFFF: the state answer of that says "not calibrated"
    CenterIsNone,   // a three-point center of 0xFFFFFFFF (-1): the word for no center
};

// What works but is worth a look: said, never counted against a record.
enum class RecordNote {
    None,
    CenterNearEnd,  // a three-point center within kCenterMarginPercent of the range from an end
    AtOutputEdge,   // a servo end at the very edge of its outputs: the servo may be driven against its stop
};

// An input range narrower than this many counts makes the axis jump in
// coarse steps, if it is not a slip of the hand at calibration.
constexpr std::int64_t kFewestInputCounts = 16;
// A three-point center this close to an end (in percent of the range)
// leaves one half of the travel almost nothing.
constexpr std::int64_t kCenterMarginPercent = 5;
// A servo range under this share of its outputs (in percent) hardly moves
// the needle.
constexpr std::int64_t kSmallestServoPercent = 2;

// The kind the wizards check a record of `id` as.
RecordKind recordKind(ObjectId id);

// The words are compared as signed numbers, as the inputs report them. A
// reversed range (minimum above maximum) is a real wiring, not a problem.
RecordProblem checkRecord(const CalRecord& record, RecordKind kind);
// The same, and for a servo gauge also whether both ends lie within `outputs`
// (servo values are unsigned) and span more than a sliver of them. The
// wizard's controls keep every value within it; a record from anywhere else
// may not.
RecordProblem checkRecord(const CalRecord& record, RecordKind kind, const OutputRange& outputs);

// The notes on a record that has no problem, in the order they are said.
std::vector<RecordNote> recordNotes(const CalRecord& record, RecordKind kind, const OutputRange& outputs);

// What a note means, in one sentence.
std::string noteText(RecordNote note, const CalRecord& record, const OutputRange& outputs);

// What is wrong with the numbers of a record with `problem`, in one sentence;
// empty for none.
std::string recordReason(RecordProblem problem, const CalRecord& record, RecordKind kind,
                         const OutputRange& outputs = {});

// What the record check says of a stored record: recordReason of its
// problem, empty when it has none.
std::string storedRecordReason(const CalRecord& record, RecordKind kind, const OutputRange& outputs);

// The question put to the user for a record with `problem`: what is wrong
// with the numbers, and whether to store it anyway.
std::string recordQuestion(RecordProblem problem, const CalRecord& record, RecordKind kind,
                           const OutputRange& outputs = {});

}  // namespace vurn
