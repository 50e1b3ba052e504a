// What vurn-cal writes to standard output, every write checked through the
// final flush and close.
#pragma once

#include <string>

namespace vurn::cli {

// Writes `text` to standard output; a failure is kept for finishOutput.
void printOut(const std::string& text);

// Writes "vurn-cal: `message`" as one line to standard error, whole, with
// one write: a console shows a letter of several bytes only when it gets
// all of them at once.
void printError(const std::string& message);

// Flushes standard output; true once a write to it has failed.
bool outputFailed();

// Flushes and closes standard output, once. `failed` when any write failed;
// `message` then says why, except for a closed pipe (the reader went away),
// which ends quietly.
struct OutputEnd {
    bool failed = false;
    std::string message;
};
OutputEnd finishOutput();

}  // namespace vurn::cli
