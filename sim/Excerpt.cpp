/*
 * Quotes text whole up to 60 bytes; 75 bytes end in "... (15 more bytes)".
 */
#include "sim/Excerpt.h"

namespace vurn::sim {

std::string excerpt(const std::string& text) {
    if (text.size() <= kMaxExcerpt) return text;
    return text.substr(0, kMaxExcerpt) + "... (" + std::to_string(text.size() - kMaxExcerpt) + " more bytes)";
}

}  // namespace vurn::sim
