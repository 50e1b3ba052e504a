/*
 * Checks the free functions that take a 32-bit object identifier apart, classify it, print it and
 * read it back from text. Each test walks a table of rows and compares the functions' results with
 * the columns. The rows share no state, so one can be added or moved without touching the others.
 * SCOPED_TRACE, where it is used, puts the row's identifier or text into a failure message, since
 * the line number is the same for the whole table.
 */
#include "names/ObjectId.h"

#include <gtest/gtest.h>

namespace vurn {
namespace {

// Each level keeps its own hex digits in place and clears the rest: the group is the top digit,
// the panel the top three, the class digits four and five, the subclass digits four to six.
TEST(ObjectIdMasks, LevelIdentifiers) {
    struct Row {
        ObjectId id, group, panel, cls, subclass;
    };
    // The all-ones row yields the four masks themselves. The last row has eight different digits,
    // so a mask shifted by one digit shows: 0x12345678 has class 0x00045000 and subclass
    // 0x00045600.
    const Row rows[] = {
        {0xFFFFFFFFu, 0xF0000000u, 0xFFF00000u, 0x000FF000u, 0x000FFF00u},
        {0x00000000u, 0, 0, 0, 0},
        {0x12345678u, 0x10000000u, 0x12300000u, 0x00045000u, 0x00045600u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(displayForm(r.id));
        EXPECT_EQ(groupId(r.id), r.group);
        EXPECT_EQ(panelId(r.id), r.panel);
        EXPECT_EQ(classId(r.id), r.cls);
        EXPECT_EQ(subclassId(r.id), r.subclass);
    }
}

TEST(ObjectIdMasks, SamePanel) {
    struct Row {
        ObjectId a, b;
        bool same;
    };
    // Two identifiers share a panel when their top 12 bits agree. The rows flip bits on both sides
    // of that border: bit 19 and below must not matter, while bits 20, 28 and 31 must.
    const Row rows[] = {
        {0x12345678u, 0x123FFFFFu, true},   // differ only in bits 19-0
        {0x12300000u, 0x12345678u, true},
        {0x12345678u, 0x12245678u, false},  // bit 20
        {0x12345678u, 0x02345678u, false},  // group only
        {0x12345678u, 0x92345678u, false},  // bit 31
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(displayForm(r.a) + " vs " + displayForm(r.b));
        EXPECT_EQ(samePanel(r.a, r.b), r.same);
        // The answer must not depend on which identifier comes first.
        EXPECT_EQ(samePanel(r.b, r.a), r.same);
    }
}

// The panel digits and the last two digits play no part in the kind. An analog input needs class
// 0x05 with 3 or 4 as the next digit, and 4 makes it a three-point input.
TEST(ObjectIdKind, ClassAndSubclassDecideTheKind) {
    struct Row {
        ObjectId id;
        ObjectKind kind;
        bool threePoint;
        bool needsPower;
    };
    // Near misses surround each accepted value: 0x12305200 and 0x12305500 lie on either side of
    // the two input subclasses, and 0x12384300 follows the servo gauge 0x12384200.
    const Row rows[] = {
        {0x12305300u, ObjectKind::AnalogInput, false, false},
        {0x12305400u, ObjectKind::AnalogInput, true, false},
        {0x123054FFu, ObjectKind::AnalogInput, true, false},  // index does not matter
        {0x00005300u, ObjectKind::AnalogInput, false, false},
        {0x12305500u, ObjectKind::Other, false, false},
        {0x12305200u, ObjectKind::Other, false, false},
        {0x12315300u, ObjectKind::Other, false, false},  // class 0x15
        {0x12385300u, ObjectKind::Other, false, false},  // class 0x85
        {0x12384200u, ObjectKind::ServoGauge, false, true},
        {0x12384300u, ObjectKind::Other, false, false},
        {0x12304200u, ObjectKind::Other, false, false},  // class 0x04
        {0x12381000u, ObjectKind::ServoGauge, false, false},
        {0x12381F7Fu, ObjectKind::ServoGauge, false, false},  // any subclass of class 0x81
        {0x12389000u, ObjectKind::Power, false, false},
        {0x12389A01u, ObjectKind::Power, false, false},
        {0x12309000u, ObjectKind::Other, false, false},  // class 0x09
        {0x00000000u, ObjectKind::Other, false, false},
        {0xFFFFFFFFu, ObjectKind::Other, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(displayForm(r.id));
        EXPECT_EQ(objectKind(r.id), r.kind);
        // Calibratable is derived from the expected kind, so a new kind in the table counts as not
        // calibratable until this condition names it.
        EXPECT_EQ(isCalibratable(r.id),
                  r.kind == ObjectKind::AnalogInput || r.kind == ObjectKind::ServoGauge);
        // The threePoint column is compared for analog inputs alone; in other rows its value has
        // no effect.
        if (r.kind == ObjectKind::AnalogInput) {
            EXPECT_EQ(isThreePointInput(r.id), r.threePoint);
        }
        EXPECT_EQ(needsPowerObject(r.id), r.needsPower);
    }
}

TEST(ObjectIdText, DisplayAndUnnamedForms) {
    struct Row {
        ObjectId id;
        const char* display;
        const char* unnamed;
    };
    // Both forms pad to eight digits and differ just in the case of the letters, so the last row,
    // without letters, reads the same in both.
    const Row rows[] = {
        {0x00ABC000u, "0x00ABC000", "0x00abc000"},
        {0x0000A500u, "0x0000A500", "0x0000a500"},
        {0x00000000u, "0x00000000", "0x00000000"},
        {0xFFFFFFFFu, "0xFFFFFFFF", "0xffffffff"},
        {0x12345678u, "0x12345678", "0x12345678"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(displayForm(r.id), r.display);
        EXPECT_EQ(unnamedForm(r.id), r.unnamed);
    }
}

// Identifiers and words as every file and command line of the tools reads them.
TEST(ObjectIdText, ReadingIdentifiersAndWords) {
    // An empty optional means the text is refused. An identifier needs the 0x prefix, while a word
    // may also be signed decimal, so the two columns differ for plain numbers.
    struct Row {
        std::string text;
        std::optional<ObjectId> id;
        std::optional<std::uint32_t> word;
    };
    const std::nullopt_t no = std::nullopt;
    // Decimal words run from -2147483648 to 4294967295, and negatives wrap to 32 bits: -500
    // becomes 4294967296 - 500 = 0xFFFFFE0C. The last row passes its length because a plain
    // literal would end at the NUL and read as a valid 1.
    const Row rows[] = {
        {"0x12305300", 0x12305300u, 0x12305300u},
        {"0X12305300", 0x12305300u, 0x12305300u},
        {"0xabcdef09", 0xABCDEF09u, 0xABCDEF09u},
        {"0xABCDEF09", 0xABCDEF09u, 0xABCDEF09u},
        {"0xa", 0xAu, 0xAu},
        {"0x00000000", 0u, 0u},
        {"0xFFFFFFFF", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"0x", no, no},
        {"0X", no, no},
        {"0x123053000", no, no},  // 9 digits, though the value would fit
        {"0x1230530g", no, no},
        {"0x-1", no, no},
        {"0x 1", no, no},
        {" 0x1", no, no},
        {"0x1 ", no, no},
        {"x12", no, no},
        {"", no, no},
        {"0100", no, 100u},  // decimal, never octal
        {"0", no, 0u},
        {"12305300", no, 12305300u},
        {"4294967295", no, 0xFFFFFFFFu},
        {"4294967296", no, no},
        {"99999999999", no, no},
        {"-500", no, 0xFFFFFE0Cu},
        {"-2147483648", no, 0x80000000u},
        {"-2147483649", no, no},
        {"-0", no, 0u},
        {"-", no, no},
        {"-0x1", no, no},
        {"+5", no, 5u},
        {"+-5", no, no},
        {"+0x5", no, no},
        {"1e3", no, no},
        {std::string("1\0", 2), no, no},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("\"" + r.text + "\"");
        // Comparing optionals keeps a value of 0 apart from a refusal, which matters for
        // "0x00000000".
        EXPECT_EQ(readObjectId(r.text), r.id);
        EXPECT_EQ(readWord(r.text), r.word);
    }
}

}  // namespace
}  // namespace vurn
