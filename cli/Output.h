// What vurn-cal writes to standard output, every write checked through the
// final flush and close.
#pragma once

#include <string>

namespace vurn::cli {

// Writes `text` to standard output; a failure is kept for finishOutput.
void printOut(const std::string& text);

// Writes `text` and flushes it: the reader has it before the program goes on.
void printNow(const std::string& text);

// Writes "vurn-cal: `message`" as one line to standard error, whole, with
// one write: a console shows a letter of several bytes only when it gets
// all of them at once.
void printError(const std::string& message);

// Flushes standard output; true once a write to it has failed.
bool outputFailed();

// Standard output takes every write at once, without a buffer: a write that a
// stop signal interrupts leaves nothing behind that a later flush would
// block on. Only before anything is written.
void writeThrough();

// When a stop signal interrupted a write to standard output (a reader that
// takes nothing more holds it up): that is no failure, and nothing more is
// written. True when it did.
bool endInterruptedOutput();

// Flushes and closes standard output, once. `failed` when any write failed;
// `message` then says why, except for a closed pipe (the reader went away),
// which ends quietly.
struct OutputEnd {
    bool failed = false;
    std::string message;
};
OutputEnd finishOutput();

}  // namespace vurn::cli
