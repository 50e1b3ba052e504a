/*
 * Holds the catalogue of message types and the message builders against each other, so that
 * neither can change alone. Each catalogue entry is looked up in a map of built samples, and its
 * type, length, direction and payload kind are compared with the sample's bytes or with each
 * other. A final count catches a type that has a sample but no entry. A new message type therefore
 * needs both an entry and a sample here.
 */
#include "link/WireCatalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "link/Messages.h"

namespace vurn {
namespace {

// One message of every catalogue type, as its builder writes it.
std::map<std::uint16_t, Bytes> builtOfEveryType() {
    // The values are arbitrary: the test reads only the header and the size of a sample.
    const std::uint8_t notice[8] = {};
    return {
        {MsgSetOutput, buildSetOutput(1, 2)},
        {MsgInputStart, buildInputStart(1)},
        {MsgInputStop, buildInputStop(1)},
        {MsgRegisterConnectDisconnect, buildRegisterConnectDisconnect()},
        {MsgObjectListRequest, buildObjectListRequest()},
        {MsgVersionRequest, buildVersionRequest()},
        {MsgNamesStemRequest, buildNamesStemRequest()},
        {MsgCalBegin, buildCalBegin(1)},
        {MsgCalEnd, buildCalEnd(1)},
        {MsgCalStateRequest, buildCalStateRequest(1)},
        {MsgCalStore, buildCalStore(1, 2, 3, 4)},
        {MsgServoRangeRequest, buildServoRangeRequest(1)},
        {MsgInputValue, buildInputValue(1, -2)},
        {MsgValueNotice, buildValueNotice(notice)},
        {MsgConnectNotice, buildConnectDisconnectNotice(MsgConnectNotice)},
        {MsgDisconnectNotice, buildConnectDisconnectNotice(MsgDisconnectNotice)},
        {MsgObjectList, buildObjectList({1, 2, 3})},
        {MsgServerVersion, buildServerVersion(1, 2, 3)},
        {MsgNamesStem, buildNamesStem("abc")},
        {MsgCalState, buildCalState(1, 2, 3, 4)},
        {MsgServoRange, buildServoRange(1, 2, 3)},
    };
}

TEST(WireCatalogue, AgreesWithTheBuilders) {
    const auto built = builtOfEveryType();
    std::set<std::uint16_t> listed;
    for (const WireEntry& e : wireCatalogue()) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(listed.insert(e.type).second) << "listed twice";
        // Compares addresses, so the lookup must return the table's own entry and not an equal
        // copy.
        EXPECT_EQ(findWireEntry(e.type), &e);
        const auto it = built.find(e.type);
        // Must stop here, since the end iterator cannot be dereferenced below.
        ASSERT_NE(it, built.end()) << "no builder";
        const Bytes& wire = it->second;
        EXPECT_EQ(getU16(wire.data()), e.type);
        EXPECT_EQ(getU16(wire.data() + 2), wire.size()) << "length field";
        // Length 0 marks a type whose size varies.
        if (e.length != 0) {
            EXPECT_EQ(wire.size(), e.length);
        }
        // The low byte's 0x80 bit tells who sends a type.
        EXPECT_EQ((e.type & 0x80) != 0, e.direction == Direction::ToTool);
        const bool words = e.payload == Payload::Words || e.payload == Payload::State;
        EXPECT_EQ(words, e.fieldCount != 0);
        EXPECT_LE(e.fieldCount, kMaxWireFields);
        // For example, four fields make 4 + 4 * 4 = 20 bytes.
        if (words) {
            EXPECT_EQ(e.length, kHeaderSize + 4 * e.fieldCount) << "words fill the payload";
        }
        if (e.payload == Payload::None) {
            EXPECT_EQ(e.length, kHeaderSize);
        }
        EXPECT_EQ(e.length == 0, e.payload == Payload::IdList || e.payload == Payload::Text)
            << "only lists and texts vary in length";
    }
    // Every listed type was found among the samples and none twice, so equal counts mean equal
    // sets.
    EXPECT_EQ(listed.size(), built.size()) << "a builder's type is missing from the catalogue";
    EXPECT_EQ(findWireEntry(0x0401), nullptr);
}

}  // namespace
}  // namespace vurn
