// Names as vurn-cal prints them: no byte of a name may reach the terminal as
// a control character, and nothing else of the name is changed.
#include "cli/TerminalText.h"

#include <gtest/gtest.h>

namespace vurn::cli {
namespace {

TEST(TerminalText, ControlCharactersBecomeEscapesAndTheRestStays) {
    const struct {
        std::string raw, shown;
    } cases[] = {
        {"Left throttle", "Left throttle"},
        {"tab\there", "tab\\there"},
        {"line\nbreak\r", "line\\nbreak\\r"},
        {std::string("nul\0bell\a", 9), "nul\\x00bell\\x07"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b" "2J", "csi\\x9b2J"},                    // C1 in UTF-8
        {"undefined \x81 in 1252", "undefined \\x81 in 1252"},  // not UTF-8: read as Windows-1252
        {"\x80 euro \x9b quote", "\xe2\x82\xac euro \xe2\x80\xba quote"},
        {"K\xc3\xbchler \xe2\x80\xa6", "K\xc3\xbchler \xe2\x80\xa6"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(terminalText(c.raw), c.shown) << c.raw;
}

// JSON lets DEL and the C1 codes through raw; a terminal showing the
// document must not see them either.
TEST(TerminalText, JsonEscapesEveryControlCharacter) {
    const nlohmann::json document = {{"name", std::string("a\x1b" "b\x7f" "c\xc2\x9b" "d\xc2\xa0" "e\0f", 13)}};
    const std::string text = jsonText(document);
    EXPECT_EQ(text, "{\n  \"name\": \"a\\u001bb\\u007fc\\u009bd\xc2\xa0" "e\\u0000f\"\n}\n");
    EXPECT_EQ(nlohmann::json::parse(text), document);
}

// Names cut for a column: whole characters, the last column "…".
TEST(TerminalText, CutKeepsWholeCharactersWithinTheWidth) {
    const struct {
        std::string text;
        std::size_t width;
        std::string cut;
    } cases[] = {
        {"Right oil pressure gauge", 24, "Right oil pressure gauge"},
        {"Right oil pressure gauges", 24, "Right oil pressure gaug\xe2\x80\xa6"},
        {"K\xc3\xbchler", 6, "K\xc3\xbchler"},
        {"K\xc3\xbchler", 3, "K\xc3\xbc\xe2\x80\xa6"},
        {"ab", 1, "\xe2\x80\xa6"},
        {"ab", 0, ""},
        {"", 3, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cutText(c.text, c.width), c.cut) << c.text << " in " << c.width;
        EXPECT_LE(textColumns(cutText(c.text, c.width)), c.width) << c.text;
    }
}

TEST(TerminalText, WrapBreaksAtBlanksWithinTheWidth) {
    const struct {
        std::string text;
        std::size_t indent, width;
        std::string wrapped;
    } cases[] = {
        {"one two three", 2, 80, "  one two three\n"},
        {"one two three", 2, 9, "  one two\n  three\n"},
        {"one two three", 2, 15, "  one two three\n"},
        {"one  two", 0, 7, "one two\n"},
        {"unbreakable word", 4, 8, "    unbreakable\n    word\n"},
        {"", 4, 80, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(wrapText(c.text, c.indent, c.width), c.wrapped) << c.text;
}

}  // namespace
}  // namespace vurn::cli
