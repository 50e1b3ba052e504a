// The files the server reads and writes must be files of their own: a port
// file or a store that is another of them would be overwritten.
#pragma once

#include <optional>
#include <string>

namespace vurn::sim {

// Why these paths cannot be served with (the port file would overwrite the
// store, its temporary or lock file, or the installation; the store would
// overwrite the installation), or nothing. Links and "./" count: paths are
// compared by the file they lead to. An empty `portFile` or
// `installationFile` is none.
std::optional<std::string> ownFilesClash(const std::string& storePath, const std::string& installationFile,
                                         const std::string& portFile);

}  // namespace vurn::sim
