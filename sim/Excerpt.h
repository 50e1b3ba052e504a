// Outside text quoted in our messages: a store line, an installation word,
// a console command. Long ones are cut so that a message stays readable.
#pragma once

#include <string>

namespace vurn::sim {

constexpr std::size_t kMaxExcerpt = 60;
// Bad lines of a file described one by one; the rest are only counted.
constexpr std::size_t kMaxLinesReported = 20;

// `text` itself, or its first kMaxExcerpt bytes and how many were left out.
std::string excerpt(const std::string& text);

}  // namespace vurn::sim
