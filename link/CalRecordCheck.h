// Whether a calibration record can describe a working axis or gauge. The
// server stores whatever it is sent; a record that cannot work is asked
// about before it goes out.
#pragma once

#include <cstdint>
#include <string>

#include "link/CalRecord.h"
#include "link/OutputRange.h"
#include "names/ObjectId.h"

namespace vurn {

enum class RecordKind {
    TwoPointInput,
    ThreePointInput,  // the only kind whose center counts
    ServoGauge,
};

enum class RecordProblem {
    None,
    NoRange,        // minimum and maximum are equal
    CenterOutside,  // a three-point center not strictly between them
    OutsideOutputs, // a servo gauge's minimum or maximum beyond its output range
    ReadsAsNone,    // maximum and center both 0xFFFFFFFF: the state answer of that says "not calibrated"
    CenterIsNone,   // a three-point center of 0xFFFFFFFF (-1): the word for no center
};

// The kind the wizards check a record of `id` as.
RecordKind recordKind(ObjectId id);

// The words are compared as signed numbers, as the inputs report them. A
// reversed range (minimum above maximum) is a real wiring, not a problem.
RecordProblem checkRecord(const CalRecord& record, RecordKind kind);
// The same, and for a servo gauge also whether both ends lie within `outputs`
// (servo values are unsigned). The wizard's controls keep every value within
// it; a record from anywhere else may not.
RecordProblem checkRecord(const CalRecord& record, RecordKind kind, const OutputRange& outputs);

// What is wrong with the numbers of a record with `problem`, in one sentence;
// empty for none.
std::string recordReason(RecordProblem problem, const CalRecord& record, RecordKind kind,
                         const OutputRange& outputs = {});

// What the record check says of a stored record: recordReason of its
// problem, empty when it has none.
std::string storedRecordReason(const CalRecord& record, RecordKind kind, const OutputRange& outputs);

// The question put to the user for a record with `problem`: what is wrong
// with the numbers, and whether to store it anyway.
std::string recordQuestion(RecordProblem problem, const CalRecord& record, RecordKind kind);

}  // namespace vurn
