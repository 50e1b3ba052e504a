/*
 * Checks how a name of unknown encoding becomes text to show. nameToUtf8() keeps a name that is
 * valid UTF-8 and otherwise converts all of it from CP1252, shownName() also ends it before the
 * first control character, and shortenedName() limits its length while staying in the name's own
 * encoding. The last test joins two of them: it shortens first and converts afterwards, so the cut
 * must not change which encoding the name is taken for.
 */
#include "names/NameText.h"

#include <gtest/gtest.h>

#include <string>

namespace vurn {
namespace {

struct NameTextCase {
    const char* what;
    std::string in;
    std::string out;
};

TEST(NameTextToUtf8, KeepsValidUtf8AndReadsEverythingElseAsCp1252) {
    // Overlong forms, surrogates and values above U+10FFFF count as invalid, as in the UTF-8
    // standard. The truncated E2 82 is thus read as two CP1252 characters, U+00E2 and U+201A.
    // Literals such as "\xC3" "A" are split because a hex escape would otherwise take the A as
    // another digit.
    const NameTextCase cases[] = {
        {"empty", "", ""},
        {"ascii", "Left panel 1", "Left panel 1"},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"valid 2-byte", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"valid 3-byte", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
        {"valid 4-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"cp1252 e-acute", "caf\xE9", "caf\xC3\xA9"},
        {"cp1252 euro", "\x80", "\xE2\x82\xAC"},
        {"cp1252 y-diaeresis", "\xFF", "\xC3\xBF"},
        {"cp1252 nbsp", "\xA0", "\xC2\xA0"},
        // One bad byte makes the whole name CP1252, the valid pair included.
        {"mixed", "\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
        {"truncated at end", "\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
        {"truncated before ascii", "\xC3" "A", "\xC3\x83" "A"},
        {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"overlong 3-byte", "\xE0\x80\xAF", "\xC3\xA0\xE2\x82\xAC\xC2\xAF"},
        {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"above U+10FFFF", "\xF4\x90\x80\x80",
         "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        {"stray continuation", "\x9D", "\xC2\x9D"},
    };
    for (const auto& c : cases) EXPECT_EQ(nameToUtf8(c.in), c.out) << c.what;
}

// A window stops at a NUL and draws other control characters as boxes: a
// name shows up to the first of them, whatever its encoding.
TEST(NameTextShown, EndsBeforeTheFirstControlCharacter) {
    // Control characters are judged after decoding, not by raw byte: 80 and 9F are letters or
    // signs in CP1252, while 81 becomes the control U+0081 and ends the name.
    const NameTextCase cases[] = {
        {"plain", "Left panel", "Left panel"},
        {"NUL", std::string("Throttle\0junk", 13), "Throttle"},
        {"NUL first", std::string("\0junk", 5), ""},
        {"tab", "Gear\tlever", "Gear"},
        {"CR", "Gear\r", "Gear"},
        {"DEL", "Gear\x7F", "Gear"},
        {"C1 in UTF-8", "Gr\xC3\xBCn\xC2\x85x", "Gr\xC3\xBCn"},
        {"C1 left undefined by CP1252", "Gr\xFCn\x81x", "Gr\xC3\xBCn"},
        {"CP1252 letters above the controls", "\x80\x9F", "\xE2\x82\xAC\xC5\xB8"},
        {"NBSP is no control", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(shownName(c.in), c.out) << c.what;
}

TEST(NameTextToUtf8, Cp1252HighControlRange) {
    std::string in;
    for (int b = 0x80; b <= 0x9F; ++b) in += static_cast<char>(b);
    // The five bytes that CP1252 leaves undefined, 81, 8D, 8F, 90 and 9D, keep their number as
    // code point.
    const std::string expected =
        u8"\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021"
        u8"\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F"
        u8"\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014"
        u8"\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178";
    EXPECT_EQ(nameToUtf8(in), expected);
}

TEST(NameTextToUtf8, Latin1RangeMapsToSameCodePoints) {
    for (int b = 0xA0; b <= 0xFF; ++b) {
        // Two-byte UTF-8 by hand: E9 gives C0 | 3 = C3 and 80 | 29 = A9 (the 29 in hex).
        const std::string expected{static_cast<char>(0xC0 | (b >> 6)),
                                   static_cast<char>(0x80 | (b & 0x3F))};
        EXPECT_EQ(nameToUtf8(std::string(1, static_cast<char>(b))), expected) << "byte " << b;
    }
}

// Characters of valid UTF-8.
std::size_t CodePoints(const std::string& utf8) {
    std::size_t count = 0;
    // Continuation bytes have the form 10xxxxxx, so counting the others counts characters.
    for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

TEST(NameTextShortened, CutsLongNamesToAReadableLengthEndingInAnEllipsis) {
    const std::string ellipsis = "\xE2\x80\xA6";
    std::string eAcutes;
    for (int n = 0; n < 300; ++n) eAcutes += "\xC3\xA9";
    std::string eAcutes255;
    for (int n = 0; n < 255; ++n) eAcutes255 += "\xC3\xA9";
    // 256 characters pass unchanged; 257 become 255 and the ellipsis. In the last row, keeping E2
    // 80 before the byte 85 would form valid UTF-8 and turn the whole name into another encoding,
    // so the 80 is dropped as well.
    const NameTextCase cases[] = {
        {"short", "Throttle", "Throttle"},
        {"exactly the longest", std::string(256, 'a'), std::string(256, 'a')},
        {"one character more", std::string(257, 'a'), std::string(255, 'a') + ellipsis},
        {"megabytes", std::string(1u << 20, 'W'), std::string(255, 'W') + ellipsis},
        // Counted in characters, and no character is split.
        {"utf-8", eAcutes, eAcutes255 + ellipsis},
        {"cp1252", std::string(300, '\xE9'), std::string(255, '\xE9') + "\x85"},
        // The cut would leave E2 80, which the ellipsis byte 85 completes.
        {"cp1252 cut in a utf-8 lead", std::string(253, 'a') + "\xE2\x80" + std::string(50, '\xFF'),
         std::string(253, 'a') + "\xE2\x85"},
    };
    for (const auto& c : cases) {
        const std::string cut = shortenedName(c.in);
        EXPECT_EQ(cut, c.out) << c.what;
        // Whatever the encoding, the list shows at most the longest name, and
        // a cut name ends in the ellipsis.
        const std::string shown = nameToUtf8(cut);
        EXPECT_LE(CodePoints(shown), kMaxNameLength) << c.what;
        // An uncut name need not end in an ellipsis; in UTF-8 that sign takes three bytes.
        if (cut != c.in) {
            EXPECT_EQ(shown.substr(shown.size() - 3), ellipsis) << c.what;
        }
    }
}

}  // namespace
}  // namespace vurn
