/*
 * Pins the message format byte by byte and then the reading of it. Builder output is compared with
 * hex text in which each message opens with a two-byte type and a two-byte total length, high byte
 * first. For the parsers, built bytes go through messageOf() to become a Message, while
 * withPayload() makes one directly when a test needs a payload that no builder would write. The
 * last test checks the text that describeMessage() gives for such messages. The tests are tables
 * of rows, and a failing row names itself through the text streamed after the check.
 */
#include "link/Messages.h"
#include "link/MessageFramer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vurn {
namespace {

// "02 01 00 08" -> bytes.
Bytes hex(const std::string& text) {
    Bytes out;
    unsigned value = 0;
    int n = 0;
    // The blank in the format skips separators, %2x takes at most two digits and %n stores how
    // many characters were used, which moves p to the next pair. For "02 01" n is 2 and then 3. %n
    // does not count in sscanf's result, so 1 means one byte was read; at the end of the text, or
    // at a character that is no hex digit, the loop stops and returns what it has.
    for (const char* p = text.c_str(); std::sscanf(p, " %2x%n", &value, &n) == 1; p += n)
        out.push_back(static_cast<std::uint8_t>(value));
    return out;
}

std::string toHex(const Bytes& bytes) {
    std::string text;
    // Room for a space, two hex digits and the closing NUL; a longer format needs a larger buffer.
    char part[4];
    for (std::uint8_t b : bytes) {
        // The separator depends on the text so far, so the first byte gets none and the result has
        // no trailing space.
        std::snprintf(part, sizeof part, "%s%02X", text.empty() ? "" : " ", b);
        text += part;
    }
    return text;
}

// The one whole message that `wire` holds.
Message messageOf(const Bytes& wire) {
    const SplitMessages split = splitMessages(wire);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns one. The test runs on after a failure here, which is why
    // the return below must cope with an empty list.
    EXPECT_EQ(split.messages.size(), 1u);
    EXPECT_EQ(split.rest, 0u);
    return split.messages.empty() ? Message{} : split.messages[0];
}

// Skips the framing, so a parser can be given a payload of a length its type does not normally
// have. No length field is involved.
Message withPayload(std::uint16_t type, const Bytes& payload) { return Message{type, payload}; }

struct BuildCase {
    const char* what;
    // Built when the table is set up; the loop only compares.
    Bytes built;
    const char* expected;
};

TEST(MessagesBuild, ByteImages) {
    // Opaque bytes with low, high and zero values, so a builder that stopped at a zero or altered
    // a high byte would show.
    const std::uint8_t notice[8] = {1, 2, 3, 4, 0xFD, 0xFE, 0xFF, 0};
    const BuildCase cases[] = {
        // Messages the tool sends.
        {"ObjectListRequest", buildObjectListRequest(), "02 01 00 08 00 00 00 00"},
        {"VersionRequest", buildVersionRequest(), "03 01 00 04"},
        {"CalBegin", buildCalBegin(0x12305300), "05 01 00 08 12 30 53 00"},
        {"SetOutput power on", buildSetOutput(0x12389000, 255), "00 01 00 0C 12 38 90 00 00 00 00 FF"},
        {"CalStore servo", buildCalStore(0x12384200, 100, 900, 0xFFFFFFFF),
         "05 04 00 14 12 38 42 00 00 00 00 64 00 00 03 84 FF FF FF FF"},
        {"CalStore three-point", buildCalStore(0x12305400, 0x01020304, 0xA0B0C0D0, 512),
         "05 04 00 14 12 30 54 00 01 02 03 04 A0 B0 C0 D0 00 00 02 00"},
        {"SetOutput", buildSetOutput(0xFEDCBA98, 0x01000203), "00 01 00 0C FE DC BA 98 01 00 02 03"},
        {"InputStart", buildInputStart(0x12305400), "01 01 00 08 12 30 54 00"},
        {"InputStop", buildInputStop(0x12305401), "01 02 00 08 12 30 54 01"},
        {"RegisterConnectDisconnect", buildRegisterConnectDisconnect(), "01 03 00 04"},
        {"NamesStemRequest", buildNamesStemRequest(), "03 02 00 04"},
        {"CalEnd", buildCalEnd(0x80000001), "05 02 00 08 80 00 00 01"},
        {"CalStateRequest", buildCalStateRequest(0x00ABCDEF), "05 03 00 08 00 AB CD EF"},
        {"ServoRangeRequest", buildServoRangeRequest(0x12381000), "05 05 00 08 12 38 10 00"},
        // Messages the server sends, as the stand-in server builds them.
        {"InputValue negative", buildInputValue(0x12305300, -2), "00 81 00 0C 12 30 53 00 FF FF FF FE"},
        {"ValueNotice", buildValueNotice(notice), "00 82 00 0C 01 02 03 04 FD FE FF 00"},
        {"ConnectNotice", buildConnectDisconnectNotice(), "01 81 00 04"},
        {"DisconnectNotice", buildConnectDisconnectNotice(MsgDisconnectNotice), "01 82 00 04"},
        {"ObjectList empty", buildObjectList({}), "02 81 00 04"},
        {"ObjectList two", buildObjectList({0x12305300, 0xFFFFFFFF}),
         "02 81 00 0C 12 30 53 00 FF FF FF FF"},
        {"ServerVersion", buildServerVersion(1, 2, 42), "03 81 00 08 01 02 00 2A"},
        {"NamesStem", buildNamesStem("ab"), "03 82 00 07 61 62 00"},
        {"NamesStem empty", buildNamesStem(""), "03 82 00 05 00"},
        {"CalState", buildCalState(0x12384200, 1, 0xFFFFFFFF, 0),
         "05 81 00 14 12 38 42 00 00 00 00 01 FF FF FF FF 00 00 00 00"},
        {"ServoRange", buildServoRange(0x12384200, 10, 0x10000),
         "05 82 00 10 12 38 42 00 00 00 00 0A 00 01 00 00"},
        {"Unknown type", buildMessage(0x0401, hex("AA BB CC DD EE FF 11 22")),
         "04 01 00 0C AA BB CC DD EE FF 11 22"},
    };
    for (const BuildCase& c : cases) {
        // The expected text goes through hex() and back, so its spacing and letter case do not
        // matter, and a mismatch prints as two readable hex strings instead of two byte vectors.
        EXPECT_EQ(toHex(c.built), toHex(hex(c.expected))) << c.what;
        // Every catalogue type with one length is built at exactly that length.
        const std::uint16_t type = getU16(c.built.data());
        const std::size_t fixed = fixedMessageLength(type);
        // Zero means the type has no single length. That holds for the object list, the names stem
        // and the unknown 0x0401, so those rows are checked by their bytes alone.
        if (fixed != 0) {
            EXPECT_EQ(c.built.size(), fixed) << c.what;
        }
    }
}

TEST(MessagesBuild, DirectionBitOfTypes) {
    // The bit sits in the low byte of the type and is clear in what the tool sends. A request and
    // its answer can differ in just this bit: 0x0201 asks for the object list and 0x0281 carries
    // it.
    for (auto type : {MsgSetOutput, MsgInputStart, MsgInputStop, MsgRegisterConnectDisconnect,
                      MsgObjectListRequest, MsgVersionRequest, MsgNamesStemRequest, MsgCalBegin,
                      MsgCalEnd, MsgCalStateRequest, MsgCalStore, MsgServoRangeRequest})
        EXPECT_EQ(type & 0x80, 0) << messageTypeName(type);
    for (auto type : {MsgInputValue, MsgValueNotice, MsgConnectNotice, MsgDisconnectNotice,
                      MsgObjectList, MsgServerVersion, MsgNamesStem, MsgCalState, MsgServoRange})
        EXPECT_EQ(type & 0x80, 0x80) << messageTypeName(type);
    // An unknown type has a null name and length 0. Length 0 alone does not mark a type as
    // unknown, since the two types of varying length checked below give it too.
    EXPECT_EQ(messageTypeName(0x0401), nullptr);
    EXPECT_EQ(fixedMessageLength(0x0401), 0u);
    EXPECT_EQ(fixedMessageLength(MsgObjectList), 0u);
    EXPECT_EQ(fixedMessageLength(MsgNamesStem), 0u);
}

TEST(MessagesBuild, OversizedContentIsCutToOneMessage) {
    // The length field has 16 bits, so a message ends at 65535 bytes. After the 4-byte header
    // 65531 remain, which is 16382 whole ids and 3 bytes over. The list therefore stops at 65532
    // bytes and no id is split, where 20000 ids would have needed 80004.
    const Bytes list = buildObjectList(std::vector<std::uint32_t>(20000, 0x01020304));
    ASSERT_EQ(list.size(), 4u + 4u * 16382u);
    EXPECT_EQ(getU16(list.data() + 2), list.size());
    EXPECT_EQ(parseObjectList(messageOf(list)).size(), 16382u);

    // A text has no 4-byte steps, so it fills the message exactly: 4 header bytes, 65530
    // characters and the NUL make 65535. The cut has to leave room for the NUL, which is checked
    // as the last byte.
    const Bytes stem = buildNamesStem(std::string(70000, 'n'));
    ASSERT_EQ(stem.size(), kMaxMessageSize);
    EXPECT_EQ(getU16(stem.data() + 2), 0xFFFF);
    EXPECT_EQ(stem.back(), 0);
    EXPECT_EQ(parseNamesStem(messageOf(stem)), std::string(65530, 'n'));

    // A raw payload is cut in the same way, here from 70000 to 65531 bytes, and the length field
    // agrees with what is left.
    const Bytes any = buildMessage(0x0401, Bytes(70000, 7));
    ASSERT_EQ(any.size(), kMaxMessageSize);
    EXPECT_EQ(getU16(any.data() + 2), 0xFFFF);
}

TEST(MessagesParse, ObjectListLengths) {
    struct Row {
        const char* payload;
        std::vector<std::uint32_t> ids;
    };
    // The count of ids is the payload size divided by 4, rounded down. A payload of 6 bytes gives
    // one id and one of 3 bytes gives none; the leftover bytes do not make the message invalid.
    const Row rows[] = {
        {"", {}},                                            // length 4
        {"12 30 53 00 AA BB", {0x12305300}},                 // length 10: 2 bytes ignored
        {"12 30 53 00 AA BB CC", {0x12305300}},              // length 11
        {"AA BB CC", {}},                                    // length 7
        {"12 30 53 00 FF FF FF FF", {0x12305300, 0xFFFFFFFF}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(parseObjectList(withPayload(MsgObjectList, hex(r.payload))), r.ids) << r.payload;
}

TEST(MessagesParse, CalStateCalibratedRule) {
    struct Row {
        std::uint32_t first, second, third;
        bool calibrated;
    };
    // Only second and third decide: the state is uncalibrated when both are 0xFFFFFFFF, whatever
    // first holds. One of them with another value is enough, and 0xFFFFFFFE, a single step away,
    // already counts as a value.
    const Row rows[] = {
        {0, 0xFFFFFFFF, 0, true},
        {0, 0, 0xFFFFFFFF, true},
        {0, 0xFFFFFFFF, 0xFFFFFFFF, false},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false},
        {0xFFFFFFFF, 0, 0, true},
        {0xFFFFFFFF, 900, 0xFFFFFFFF, true},
        {0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, true},
    };
    for (const Row& r : rows) {
        const auto s = parseCalState(messageOf(buildCalState(0x12305300, r.first, r.second, r.third)));
        // ASSERT, because the lines below dereference the optional and that is undefined when it
        // is empty.
        ASSERT_TRUE(s);
        EXPECT_EQ(s->objectId, 0x12305300u);
        EXPECT_EQ(s->first, r.first);
        EXPECT_EQ(s->second, r.second);
        EXPECT_EQ(s->third, r.third);
        EXPECT_EQ(s->calibrated(), r.calibrated)
            << std::hex << r.first << " " << r.second << " " << r.third;
    }
}

TEST(MessagesParse, ServerVersion) {
    // One byte each for major and minor, then two for the build: 00 2A is 42.
    const Message m = withPayload(MsgServerVersion, hex("01 02 00 2A"));
    const auto v = parseServerVersion(m);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1);
    EXPECT_EQ(v->minor, 2);
    EXPECT_EQ(v->build, 42);
    char text[32];
    // The padding widths give the same version text that describeMessage() is expected to show for
    // these numbers.
    std::snprintf(text, sizeof text, "VURN V%d.%02d.%04d", v->major, v->minor, v->build);
    EXPECT_STREQ(text, "VURN V1.02.0042");

    // High bits set in each field: read as signed, FF would be -1 and FF FD would be -3 instead of
    // 255 and 65533.
    const auto top = parseServerVersion(withPayload(MsgServerVersion, hex("FF FE FF FD")));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->major, 255);
    EXPECT_EQ(top->minor, 254);
    EXPECT_EQ(top->build, 65533);
}

TEST(MessagesParse, NamesStem) {
    struct Row {
        Bytes payload;
        std::string stem;
    };
    // The stem ends at the first NUL or, without one, at the end of the payload. So 61 62 00 63 64
    // 00 gives "ab" and the bytes after the NUL are dropped.
    const Row rows[] = {
        {hex("61 62 63"), "abc"},                 // no NUL: all bytes
        {hex("61 62 00 63 64 00"), "ab"},         // NUL in the middle
        {hex(""), ""},                            // length 4
        {hex("00 61"), ""},
        {hex("61 62 63 00"), "abc"},
        {hex("E9 80 2F 5C 00"), "\xE9\x80/\\"},   // bytes taken as they are
    };
    for (const Row& r : rows)
        EXPECT_EQ(parseNamesStem(withPayload(MsgNamesStem, r.payload)), r.stem) << toHex(r.payload);
}

TEST(MessagesParse, InputValueIsSigned) {
    // On the wire -32768 is FF FF 80 00, so the sign must be taken from all 32 bits.
    const auto v = parseInputValue(messageOf(buildInputValue(0x12305300, -32768)));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->objectId, 0x12305300u);
    EXPECT_EQ(v->value, -32768);
    // The lowest value, given as raw bytes so that the check does not lean on the builder.
    const auto low = parseInputValue(withPayload(MsgInputValue, hex("00 00 00 01 80 00 00 00")));
    ASSERT_TRUE(low);
    EXPECT_EQ(low->value, INT32_MIN);
}

// Every fixed-layout parser reads its fields from a payload of counting bytes
// 01 02 03 ...; one byte short gives nothing, extra bytes change nothing.
struct FieldParser {
    const char* what;
    // The smallest payload size, without the header, from which the parser gives a result.
    std::size_t needs;
    // One signature for all parsers, whatever struct they return, so that they fit in a single
    // table.
    std::function<std::optional<std::vector<std::uint32_t>>(const Message&)> parse;
    std::vector<std::uint32_t> fields;
};

// Wraps a parser so that its struct comes out as a plain list of numbers. T is deduced from the
// parser's address, and `fields` names the members in wire order. An empty result stays empty, so
// the caller can still tell a refused payload from a parsed one. Both arguments are captured by
// copy, since the returned function outlives this call.
template <typename T, typename F>
std::function<std::optional<std::vector<std::uint32_t>>(const Message&)> fieldsOf(
    std::optional<T> (*parser)(const Message&), F fields) {
    return [parser, fields](const Message& m) -> std::optional<std::vector<std::uint32_t>> {
        const auto v = parser(m);
        if (!v) return std::nullopt;
        return fields(*v);
    };
}

TEST(MessagesParse, ShortPayloadGivesNothingAndExtraBytesAreIgnored) {
    using V = std::vector<std::uint32_t>;
    const FieldParser parsers[] = {
        {"InputValue", 8,
         fieldsOf(&parseInputValue, [](const InputValue& v) {
             // The cast is needed because braces refuse the narrowing from a signed to an unsigned
             // value.
             return V{v.objectId, static_cast<std::uint32_t>(v.value)};
         }),
         {0x01020304, 0x05060708}},
        {"ServerVersion", 4,
         fieldsOf(&parseServerVersion,
                  [](const ServerVersion& v) { return V{v.major, v.minor, v.build}; }),
         {0x01, 0x02, 0x0304}},
        {"CalState", 16,
         fieldsOf(&parseCalState,
                  [](const CalState& s) { return V{s.objectId, s.first, s.second, s.third}; }),
         {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10}},
        {"ServoRange", 12,
         fieldsOf(&parseServoRange,
                  [](const ServoRange& r) { return V{r.objectId, r.outputMin, r.outputMax}; }),
         {0x01020304, 0x05060708, 0x090A0B0C}},
        {"ObjectId", 4, fieldsOf(&parseObjectId, [](std::uint32_t id) { return V{id}; }),
         {0x01020304}},
        {"SetOutput", 8,
         fieldsOf(&parseSetOutput, [](const SetOutput& s) { return V{s.objectId, s.value}; }),
         {0x01020304, 0x05060708}},
        {"CalStore", 16,
         fieldsOf(&parseCalStore,
                  [](const CalStore& s) { return V{s.objectId, s.minimum, s.maximum, s.center}; }),
         {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10}},
    };
    for (const FieldParser& p : parsers) {
        // Runs from an empty payload to five bytes too many, so for a need of 8 the sizes are 0 to
        // 13. That covers one byte short, the exact size and more than one whole extra word.
        for (std::size_t size = 0; size <= p.needs + 5; ++size) {
            Bytes payload;
            // Since no two bytes are alike, a wrong offset or byte order changes the result: the
            // second word must read 0x05060708.
            for (std::size_t i = 0; i < size; ++i) payload.push_back(static_cast<std::uint8_t>(i + 1));
            // Type 0 is passed to every parser, so the result must rest on the payload alone;
            // matching the type is left to the caller.
            const auto fields = p.parse(withPayload(0, payload));
            if (size < p.needs) {
                EXPECT_FALSE(fields) << p.what << " payload size " << size;
            } else {
                ASSERT_TRUE(fields) << p.what << " payload size " << size;
                EXPECT_EQ(*fields, p.fields) << p.what << " payload size " << size;
            }
        }
    }
}

TEST(MessagesDescribe, OneLinePerMessage) {
    struct Row {
        Bytes wire;
        const char* text;
    };
    // len counts the header too: "plant" is 4 + 5 + 1 = 10. Both connection notices share one
    // name, and an unknown type is shown by its number. In the wrong-length rows the id appears
    // for MsgCalBegin, whose 8 payload bytes hold it, but no fields for MsgCalStore, whose 4 bytes
    // are too few for its layout.
    const Row rows[] = {
        {buildCalBegin(0x12305300), "MsgCalBegin len=8 id=0x12305300"},
        {buildObjectListRequest(), "MsgObjectListRequest len=8 word=0"},
        {buildVersionRequest(), "MsgVersionRequest len=4"},
        {buildConnectDisconnectNotice(MsgDisconnectNotice), "MsgConnectDisconnectNotice len=4"},
        {buildServerVersion(1, 2, 42), "MsgServerVersion len=8 V1.02.0042"},
        {buildCalState(0x12384200, 0, 0xFFFFFFFF, 0xFFFFFFFF),
         "MsgCalState len=20 id=0x12384200 values=0x00000000,0xFFFFFFFF,0xFFFFFFFF not-calibrated"},
        {buildNamesStem("plant"), "MsgNamesStem len=10 stem=\"plant\""},
        {buildObjectList({0x12305300}), "MsgObjectList len=8 count=1 0x12305300"},
        {buildMessage(0x0401, Bytes(8, 0)), "type=0x0401 len=12"},
        // A fixed-length type at another length says so and shows what it can.
        {buildMessage(MsgCalStore, hex("12 38 42 00")), "MsgCalStore len=8 (expected 20)"},
        {buildMessage(MsgCalBegin, hex("12 30 53 00 00 00 00 00")),
         "MsgCalBegin len=12 (expected 8) id=0x12305300"},
    };
    // Even the rows of unusual length pass messageOf(), because their length field matches their
    // own size; only the type's expected length differs.
    for (const Row& r : rows) EXPECT_EQ(describeMessage(messageOf(r.wire)), r.text);
}

}  // namespace
}  // namespace vurn
