/*
 * Sorts identifiers into kinds by their class and subclass bits, and converts 32-bit values to and
 * from text. Both readers take the whole text or nothing, and readWord hands anything with a
 * hexadecimal prefix to readObjectId.
 */
#include "names/ObjectId.h"

#include <cstdio>

namespace vurn {

ObjectKind objectKind(ObjectId id) {
    // 0x00005300 has class 0x05 and subclass 0x3, so it passes; 0x00005100 falls through to Other.
    if (hasClass(id, 0x05) && (hasSubclass(id, 0x3) || hasSubclass(id, 0x4)))
        return ObjectKind::AnalogInput;
    if (hasClassAndSubclass(id, 0x84, 0x2) || hasClass(id, 0x81)) return ObjectKind::ServoGauge;
    if (hasClass(id, 0x89)) return ObjectKind::Power;
    return ObjectKind::Other;
}

namespace {

std::string hexForm(std::uint32_t value, const char* format) {
    // The longest result is "0x", 8 digits and the NUL, 11 bytes in all.
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long>(value));
    return text;
}

}  // namespace

std::optional<ObjectId> readObjectId(std::string_view text) {
    // At most 8 digits after the prefix, so the shifts below cannot push a digit out of the 32
    // bits.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    ObjectId value = 0;
    for (const char c : text.substr(2)) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = (value << 4) | digit;
    }
    return value;
}

std::optional<std::uint32_t> readWord(std::string_view text) {
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return readObjectId(text);
    const bool negative = !text.empty() && text[0] == '-';
    const bool hasSign = negative || (!text.empty() && text[0] == '+');
    const std::string_view digits = hasSign ? text.substr(1) : text;
    // Ten digits cannot overflow the 64-bit sum, so the range is tested once at the end. Leading
    // zeros count towards the ten.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (negative) {
        if (magnitude > 0x80000000u) return std::nullopt;
        // Unsigned subtraction wraps to the two's complement: "-2147483648" gives 0x80000000, and
        // "-0" gives 0.
        return static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(magnitude));
    }
    if (magnitude > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(magnitude);
}

std::string hex32(std::uint32_t value) { return hexForm(value, "0x%08lX"); }
std::string displayForm(ObjectId id) { return hex32(id); }
std::string unnamedForm(ObjectId id) { return hexForm(id, "0x%08lx"); }

}  // namespace vurn
