// Whole text files read and replaced safely: the stand-in server's store,
// installation and port file, and vurn-cal's backups.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

namespace vurn {

struct FileText {
    std::string text;
    bool missing = false;  // there is no such file (error is set too)
    std::string error;     // why it could not be read; empty on success
};

// Reads `path` through symbolic links. Anything but a regular file (a
// directory, say) is an error, and so is a file of more than `maxBytes`
// (nothing of it is kept then).
FileText readTextFile(const std::string& path, std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// "8 MiB", "512 KiB" or "100 bytes": a size bound as a person reads it.
std::string sizeText(std::size_t bytes);

// Replaces the file `path` names with `text`. A symbolic link is followed
// where the kernel would follow it for this user (in a sticky, world-writable
// folder only the user's own or the folder owner's) and stays: its target is
// replaced. Only a regular file is replaced; a device, a FIFO or a folder in
// its place is refused. The text goes to temporaryPathOf(target) first, is
// synced, and then renamed over the target, so a reader or a crash sees the
// old text or the new, never half of it. A replaced file keeps its mode,
// owner and group (refused if they cannot be kept, as for another user's
// file when not run as root); a new one gets 0644. Returns an error text,
// or nothing on success; on failure the target is left as it was.
std::optional<std::string> replaceFile(const std::string& path, const std::string& text);

// Replaces or creates the file a user named, `path`, with `text`, as
// replaceFile does, with what a user expects of such a file: the temporary
// gets a fresh name of its own beside the target (made with O_EXCL, so no
// file of the user's is ever opened or removed), and a new file gets 0666
// less the umask.
std::optional<std::string> replaceUserFile(const std::string& path, const std::string& text);

// What became of createUserFile: made, or something was there already
// (nothing written then), or an error text.
struct NewFile {
    bool created = false;
    bool taken = false;
    std::string error;
};

// Makes the new file `path` with `text`, whole or not at all, never
// replacing anything: a file, a folder or a link there (a dangling one
// included, which is not followed) leaves it `taken`. It gets 0666 less the
// umask.
NewFile createUserFile(const std::string& path, const std::string& text);

// Where replaceFile writes before the rename, beside the file that `path`
// names once links are followed.
std::string temporaryPathOf(const std::string& path);

// Removes what an interrupted replaceFile left behind; an error text if a
// leftover is there but cannot be removed.
std::optional<std::string> removeLeftoverTemporary(const std::string& path);

}  // namespace vurn
