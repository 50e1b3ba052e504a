#include "cli/TerminalText.h"

#include <algorithm>
#include <cstdio>

#include "names/NameText.h"

namespace vurn::cli {

namespace {

// A C1 code in UTF-8: U+0080..U+009F, the bytes C2 80..C2 9F.
bool isC1(const std::string& text, std::size_t at) {
    return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

bool isC0OrDelete(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string escaped(const char* format, unsigned code) {
    char text[8];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

}  // namespace

std::string terminalText(const std::string& text) {
    const std::string utf8 = nameToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (isC0OrDelete(c)) {
            out += escaped("\\x%02x", c);
        } else if (isC1(utf8, i)) {
            out += escaped("\\x%02x", static_cast<unsigned char>(utf8[++i]));
        } else {
            out += utf8[i];
        }
    }
    return out;
}

std::size_t textColumns(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) n += !isUtf8Continuation(c);
    return n;
}

std::string cutText(const std::string& text, std::size_t width) {
    if (textColumns(text) <= width) return text;
    if (width == 0) return {};
    // Up to the start of the character that would take the last column.
    std::size_t kept = 0, end = 0;
    for (; end < text.size(); ++end)
        if (!isUtf8Continuation(text[end]) && kept++ == width - 1) break;
    return text.substr(0, end) + kUtf8Ellipsis;
}

std::string wrapText(const std::string& text, std::size_t indent, std::size_t width) {
    const std::size_t room = width > indent ? width - indent : 1;
    std::string out, line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && textColumns(line) + 1 + textColumns(word) > room) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end;
    }
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    return out;
}

std::string jsonText(const nlohmann::json& document) {
    // Names are bytes of an unknown encoding made UTF-8; replace rather than
    // throw on anything that slipped through. The library escapes C0 codes.
    const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + 1);
    // Outside strings the text is plain ASCII, so these bytes are in strings.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0x7F)
            out += "\\u007f";
        else if (isC1(text, i))
            out += escaped("\\u%04x", static_cast<unsigned char>(text[++i]));
        else
            out += text[i];
    }
    return out + "\n";
}

}  // namespace vurn::cli
