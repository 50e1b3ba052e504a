// Whether two paths name one file, before either is opened.
#pragma once

#include <string>

namespace vurn {

// True when `a` and `b` (UTF-8) name the same file: one file where both
// exist, whatever links (symbolic or hard) lead there; else the same place
// once ".", ".." and the links on the way are resolved ("./store.txt" and
// "store.txt" before the store is made).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace vurn
