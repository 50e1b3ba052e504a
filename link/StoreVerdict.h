// What became of a calibration record sent to the server, judged from the
// state answer about its object that came after it. The window and vurn-cal
// both judge here, so that the same server gets the same verdict from both.
#pragma once

#include <optional>

#include "link/CalRecord.h"

namespace vurn {

// Whether this server's state answers carry the stored minimum in their
// first value. The protocol leaves that value to the server; only a record
// read back after it was sent shows what the server puts there.
enum class MinimumReport {
    // No record has been read back on this connection yet.
    Unknown,
    Reported,
    NotReported,
};

enum class StoreVerdict {
    // The server reports the record as sent.
    Stored,
    // The server reports the maximum and center as sent, and another first
    // value: it does not report minimums, so the minimum cannot be read
    // back. Given once per connection, by the read-back that shows it.
    MinimumNotReported,
    // The server reports another record, or none.
    NotStored,
    // The object left the server's list before its state answer came.
    ObjectGone,
    // The connection ended before the state answer came.
    NoAnswer,
};

// The verdict on `sent` from a state answer that reports `reported` (none:
// not calibrated). `minimums` is what this connection has seen so far; the
// first read-back with the maximum and center as sent settles it.
StoreVerdict judgeReadBack(const CalRecord& sent, const std::optional<CalRecord>& reported,
                           MinimumReport& minimums);

// Whether a verdict says the server holds the record (its minimum unseen
// where the server does not report minimums).
constexpr bool confirmsStore(StoreVerdict verdict) {
    return verdict == StoreVerdict::Stored || verdict == StoreVerdict::MinimumNotReported;
}

// What happened to one record: its object, what was sent, the verdict and
// what the server reported (none when it reported no calibration or did not
// answer).
struct StoreReport {
    unsigned long objectId = 0;
    CalRecord sent;
    StoreVerdict verdict = StoreVerdict::NoAnswer;
    std::optional<CalRecord> reported;
};

}  // namespace vurn
