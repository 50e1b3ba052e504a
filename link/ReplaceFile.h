// Replacing a file whole, so that a reader or a crash never sees half of it.
#pragma once

#include <optional>
#include <string>

namespace vurn {

// Replaces `path` with `text`: writes a temporary file in the same directory,
// flushes and syncs it, then renames it over `path`. Returns an error text, or
// nothing on success; on failure `path` is left as it was.
std::optional<std::string> replaceFile(const std::string& path, const std::string& text);

}  // namespace vurn
