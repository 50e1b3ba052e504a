#include "names/NameText.h"

#include "names/ObjectNames.h"

#include <cstddef>
#include <cstdint>

namespace vurn {

namespace {

// Strict UTF-8: shortest form only, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& s) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            if (b0 == 0xE0) lo = 0xA0;  // overlong
            if (b0 == 0xED) hi = 0x9F;  // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            if (b0 == 0xF0) lo = 0x90;  // overlong
            if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;  // stray continuation, overlong C0/C1, or F5..FF
        }
        if (n - i <= extra) return false;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b1 < lo || b1 > hi) return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += extra + 1;
    }
    return true;
}

// Windows-1252 0x80..0x9F; the five bytes the code page leaves undefined keep
// their C1 code points so that no byte is lost.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr char kCp1252Ellipsis = '\x85';

}  // namespace

std::string shortenedName(const std::string& bytes) {
    if (isValidUtf8(bytes)) {
        // Cut after the character before the last one kept.
        std::size_t characters = 0, cut = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (isUtf8Continuation(bytes[i])) continue;
            if (characters == kMaxNameLength - 1) cut = i;
            if (++characters > kMaxNameLength) return bytes.substr(0, cut) + kUtf8Ellipsis;
        }
        return bytes;
    }
    if (bytes.size() <= kMaxNameLength) return bytes;
    std::string cut = bytes.substr(0, kMaxNameLength - 1) + kCp1252Ellipsis;
    // A cut that ends in an unfinished UTF-8 sequence could, with the
    // ellipsis byte, read as UTF-8 and lose the ellipsis: drop that tail.
    while (isValidUtf8(cut)) cut.erase(cut.size() - 2, 1);
    return cut;
}

std::string nameToUtf8(const std::string& bytes) {
    if (isValidUtf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F)
            appendUtf8(out, kCp1252High[b - 0x80]);
        else
            appendUtf8(out, b);
    }
    return out;
}

std::string shownName(const std::string& bytes) {
    std::string name = nameToUtf8(bytes);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        const bool c1 = b == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (b < 0x20 || b == 0x7F || c1) {
            name.erase(i);
            break;
        }
    }
    return name;
}

std::string givenName(ObjectNames* names, ObjectId id) {
    if (!names) return std::string();
    const std::string name = names->getObjectName(id);
    // Without a name the table answers with the number in its own form.
    return name == unnamedForm(id) ? std::string() : nameToUtf8(name);
}

}  // namespace vurn
