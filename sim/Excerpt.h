// Outside text quoted in our messages: a store line, an installation word,
// a console command. Long ones are cut so that a message stays readable.
#pragma once

#include <string>

namespace vurn::sim {

constexpr std::size_t kMaxExcerpt = 60;

// `text` itself, or its first kMaxExcerpt bytes and how many were left out.
std::string excerpt(const std::string& text);

}  // namespace vurn::sim
