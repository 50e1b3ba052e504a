// Where restore keeps what it is about to replace, so that restoring that
// file puts it back.
#pragma once

#include <string>

namespace vurn::cli {

// Makes the undo file of restoring `restored` ("-" for standard input) at
// `stamp` ("20261217-043000") with `text`, and returns its path. It is a new
// file, never one that replaces anything: `chosen` when given and not a
// folder (refused when something is there already); otherwise a name of its
// own inside the folder `chosen`, or beside the restored file (in the
// working directory for standard input), with "-2", "-3", ... when that name
// is taken, by another run's undo file or by a link. Throws Failure, with
// nothing written, when it cannot be made.
std::string createUndoFile(const std::string& restored, const std::string& chosen, const std::string& stamp,
                           const std::string& text);

// The name of the undo file of restoring the file named `restored` (no
// folder; empty for standard input), the `number`th tried:
// "panels.undo-20261217-043000.cal", "-2" and so on before ".cal". An undo
// file's own name loses its undo part first, so undos do not stack.
std::string undoFileName(const std::string& restored, const std::string& stamp, int number = 1);

// The current time for createUndoFile, in UTC.
std::string undoStamp();

}  // namespace vurn::cli
