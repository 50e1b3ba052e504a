/*
 * Checks that a byte stream is cut into the same messages however it arrives, both by the
 * incremental MessageFramer and by splitMessages, which takes a whole buffer in one call. Expected
 * results come from the built messages themselves: the parts are joined into a stream, fed in
 * pieces, and the collected type and payload pairs are compared with the parts. Bytes of an
 * unfinished message must stay counted as buffered or as the rest. A length field too small to
 * cover its own header stops the framing, and the framer then needs a reset before it delivers
 * again.
 */
#include "link/MessageFramer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vurn {
namespace {

using Status = MessageFramer::Status;

// Type and payload of a message, comparable and printable by the test framework.
using Frame = std::pair<std::uint16_t, Bytes>;

// Joins the parts with nothing between them, so the length fields alone tell where one message
// ends.
Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Hands the bytes to the framer and collects every message that is complete.
void feed(MessageFramer& framer, const std::uint8_t* data, std::size_t size,
          std::vector<Frame>& got) {
    framer.addData(data, size);
    Message m;
    Status status;
    while ((status = framer.next(m)) == Status::Message) {
        // A fatal assertion leaves only this helper, not the calling test, which goes on and
        // compares whatever was collected so far.
        ASSERT_EQ(m.length(), kHeaderSize + m.payload.size());
        got.emplace_back(m.type, m.payload);
    }
    // BadLength ends the loop too and fails here, so this helper suits only streams whose length
    // fields are all valid.
    ASSERT_EQ(status, Status::NeedMore);
}

// A conversation with every shape of message: fixed, variable, with ignored
// tail bytes, header-only, and a type outside the catalogue.
const std::vector<Bytes> kParts = {
    buildServerVersion(2, 5, 17),
    buildNamesStem("plant"),
    buildMessage(MsgObjectList, {0x12, 0x30, 0x53, 0x00, 0xAA, 0xBB}),  // length 10
    buildMessage(0x0401, {1, 2, 3, 4, 5, 6, 7, 8}),                    // unknown, length 12
    buildConnectDisconnectNotice(),
    buildCalState(0x12305300, 1, 0xFFFFFFFF, 0),
    buildObjectList({0x12305300, 0x12384200, 0x12389000}),
    buildInputValue(0x12305300, -5),
    buildMessage(MsgNamesStem, {}),  // length 4
    buildServoRange(0x12384200, 10, 200),
};

// Reads the type from the first two bytes and skips the two length bytes unchecked, so the wire
// must hold exactly one whole message.
Frame frameOf(const Bytes& wire) { return Frame{getU16(wire.data()), Bytes(wire.begin() + 4, wire.end())}; }

std::vector<Frame> expectedMessages() {
    std::vector<Frame> out;
    for (const Bytes& p : kParts) out.push_back(frameOf(p));
    return out;
}

TEST(MessageFramer, WholeStreamAtOnce) {
    const Bytes stream = concat(kParts);
    MessageFramer framer;
    std::vector<Frame> got;
    feed(framer, stream.data(), stream.size(), got);
    EXPECT_EQ(got, expectedMessages());
    EXPECT_EQ(framer.buffered(), 0u);
    ASSERT_EQ(got.size(), kParts.size());
    // Length 10 less the 4 header bytes leaves 6: one four-byte identifier, then AA BB, which the
    // framer keeps in the payload and parseObjectList passes over.
    EXPECT_EQ(got[2].second.size(), 6u);
    EXPECT_EQ(parseObjectList(Message{got[2].first, got[2].second}),
              std::vector<std::uint32_t>{0x12305300});
    EXPECT_EQ(got[3].first, 0x0401);
    EXPECT_EQ(got[3].second.size(), 8u);
}

TEST(MessageFramer, SameMessagesWhereverTheStreamIsCut) {
    const Bytes stream = concat(kParts);
    const auto expected = expectedMessages();
    // Two cuts with a <= b give every division into three pieces, including empty ones when a is
    // 0, a equals b or b is the end. Cuts inside a header and inside a payload are thus both
    // covered, each pair starting with a fresh framer.
    for (std::size_t a = 0; a <= stream.size(); ++a) {
        for (std::size_t b = a; b <= stream.size(); ++b) {
            MessageFramer framer;
            std::vector<Frame> got;
            feed(framer, stream.data(), a, got);
            feed(framer, stream.data() + a, b - a, got);
            feed(framer, stream.data() + b, stream.size() - b, got);
            ASSERT_EQ(got, expected) << "cut at " << a << " and " << b;
            ASSERT_EQ(framer.buffered(), 0u);
        }
    }
}

TEST(MessageFramer, OneByteAtATime) {
    const Bytes stream = concat(kParts);
    MessageFramer framer;
    std::vector<Frame> got;
    // boundary is the stream offset where the unfinished part begins, and part is both its index
    // and the number of messages completed so far.
    std::size_t boundary = 0, part = 0;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        feed(framer, &stream[i], 1, got);
        // A message appears exactly when its last byte arrives.
        if (part < kParts.size() && i + 1 == boundary + kParts[part].size()) {
            // The old index gives the size to add, then part moves on, so the next line already
            // expects the message just completed.
            boundary += kParts[part++].size();
            ASSERT_EQ(got.size(), part) << "after byte " << i;
        } else {
            ASSERT_EQ(got.size(), part) << "after byte " << i;
            // While the 12-byte message comes in, this climbs from 1 to 11; the twelfth byte takes
            // the other branch.
            ASSERT_EQ(framer.buffered(), i + 1 - boundary);
        }
    }
    EXPECT_EQ(got, expectedMessages());
}

TEST(MessageFramer, LongStreamInUnevenChunks) {
    // Many messages through a buffer that is compacted as it goes.
    std::vector<Bytes> parts;
    // Makes 1212 messages: two per round and, in every fiftieth round, a large one of 3000 to 3550
    // payload bytes. Rounds divisible by 37 give an empty name.
    for (std::uint32_t i = 0; i < 600; ++i) {
        parts.push_back(buildCalState(i, i, ~i, i * 3));
        parts.push_back(buildNamesStem(std::string(i % 37, static_cast<char>('a' + i % 26))));
        if (i % 50 == 0) parts.push_back(buildMessage(0x0401, Bytes(3000 + i, static_cast<std::uint8_t>(i))));
    }
    const Bytes stream = concat(parts);
    MessageFramer framer;
    std::vector<Frame> got;
    std::size_t pos = 0, step = 0;
    while (pos < stream.size()) {
        // Chunk sizes run 1, 63, 28 and so on; as 97 is prime, every size from 1 to 97 turns up
        // once in 97 steps. A large message therefore needs more than thirty chunks, while a chunk
        // may also hold several small messages. The minimum trims the last chunk to what is left.
        const std::size_t size = std::min<std::size_t>(1 + (step++ * 7919) % 97, stream.size() - pos);
        feed(framer, stream.data() + pos, size, got);
        pos += size;
    }
    ASSERT_EQ(got.size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) ASSERT_EQ(got[i], frameOf(parts[i])) << i;
}

TEST(MessageFramer, LengthBelowFourCannotBeFramed) {
    // The length field counts the 4 header bytes as well, so 0 to 3 cannot describe any message.
    for (std::uint8_t length = 0; length < 4; ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        MessageFramer framer;
        const Bytes good = buildCalBegin(0x12305300);
        const Bytes bad = {0x05, 0x81, 0x00, length};
        framer.addData(good.data(), good.size());
        // Holds back the low byte of the length, so the framer cannot judge the header yet.
        framer.addData(bad.data(), 3);
        Message m;
        ASSERT_EQ(framer.next(m), Status::Message);  // what came before is still delivered
        EXPECT_EQ(m.type, MsgCalBegin);
        EXPECT_EQ(framer.next(m), Status::NeedMore);  // header not complete yet
        framer.addData(bad.data() + 3, 1);
        EXPECT_EQ(framer.next(m), Status::BadLength);
        // The error stays: asking again or adding good bytes changes nothing, because without a
        // usable length the start of the next message is unknown.
        EXPECT_EQ(framer.next(m), Status::BadLength);
        framer.addData(good.data(), good.size());
        EXPECT_EQ(framer.next(m), Status::BadLength);

        // Drops the bad header and also the good message queued behind it, so only the one added
        // next comes out before NeedMore.
        framer.reset();
        EXPECT_EQ(framer.buffered(), 0u);
        framer.addData(good.data(), good.size());
        ASSERT_EQ(framer.next(m), Status::Message);
        EXPECT_EQ(m.type, MsgCalBegin);
        EXPECT_EQ(framer.next(m), Status::NeedMore);
    }
}

TEST(MessageFramer, LargestMessage) {
    Bytes payload(kMaxMessageSize - kHeaderSize);
    // The cast wraps the values at 256, so neighbouring bytes differ and a lost or shifted byte
    // shows up in the payload comparison.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 31);
    const Bytes big = buildMessage(0x0401, payload);
    ASSERT_EQ(big.size(), 65535u);
    // The 16-bit length field is at its highest value, which leaves 65531 bytes for the payload.
    ASSERT_EQ(getU16(big.data() + 2), 0xFFFF);
    const Bytes after = buildVersionRequest();
    const Bytes stream = concat({big, after});

    MessageFramer framer;
    Message m;
    framer.addData(stream.data(), big.size() - 1);
    EXPECT_EQ(framer.next(m), Status::NeedMore);
    EXPECT_EQ(framer.buffered(), big.size() - 1);
    // Brings the missing last byte together with the whole following message, so the end of the
    // big one must be found inside the added data.
    framer.addData(stream.data() + big.size() - 1, stream.size() - big.size() + 1);
    ASSERT_EQ(framer.next(m), Status::Message);
    EXPECT_EQ(m.type, 0x0401);
    EXPECT_EQ(m.length(), 65535u);
    EXPECT_EQ(m.payload, payload);
    ASSERT_EQ(framer.next(m), Status::Message);
    EXPECT_EQ(m.type, MsgVersionRequest);
    EXPECT_EQ(framer.next(m), Status::NeedMore);
}

std::vector<Frame> framesOf(const std::vector<Message>& messages) {
    std::vector<Frame> out;
    for (const Message& m : messages) out.emplace_back(m.type, m.payload);
    return out;
}

TEST(SplitMessages, EveryCutPointOfAStream) {
    // Each prefix of the stream: the messages that end within it, and the
    // bytes after them as the rest. The framer, fed the same prefix, agrees.
    const Bytes stream = concat(kParts);
    const auto expected = expectedMessages();
    for (std::size_t n = 0; n <= stream.size(); ++n) {
        // Works out the expected answer from the part sizes alone: whole counts the parts that fit
        // into n bytes, and boundary is where the last of them ends.
        std::size_t whole = 0, boundary = 0;
        while (whole < kParts.size() && boundary + kParts[whole].size() <= n) boundary += kParts[whole++].size();

        const SplitMessages split = splitMessages(stream.data(), n);
        ASSERT_EQ(framesOf(split.messages), std::vector<Frame>(expected.begin(), expected.begin() + whole)) << n;
        ASSERT_EQ(split.rest, n - boundary) << n;
        ASSERT_FALSE(split.badLength) << n;

        MessageFramer framer;
        std::vector<Frame> framed;
        // Also asserts that the framer asks for more at the end of each prefix, even when the
        // prefix stops exactly between two messages.
        feed(framer, stream.data(), n, framed);
        ASSERT_EQ(framed, framesOf(split.messages)) << n;
        ASSERT_EQ(framer.buffered(), split.rest) << n;
    }
}

TEST(SplitMessages, Cases) {
    const Bytes calBegin = buildCalBegin(0x12305300);
    const Bytes unknown = buildMessage(0x0401, {1, 2, 3, 4, 5, 6, 7, 8});
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::uint16_t> types;
        std::size_t rest;
        bool badLength;
    };
    // With a bad length the rest starts at the bad header itself, not after it: 4 bytes plus the
    // 8-byte message behind it give 12. A message cut short is no error; its 7 bytes simply stay
    // as the rest.
    const Case cases[] = {
        {"nothing", {}, {}, 0, false},
        {"a header's first bytes", {0x05, 0x01, 0x00}, {}, 3, false},
        {"a type outside the catalogue, taken whole by its length", concat({unknown, calBegin}),
         {0x0401, MsgCalBegin}, 0, false},
        {"a fixed-length type at another length, taken by its length field",
         concat({buildMessage(MsgCalStore, {1, 2, 3, 4}), calBegin}), {MsgCalStore, MsgCalBegin}, 0, false},
        {"length 0 after a message", concat({calBegin, {0x05, 0x81, 0x00, 0x00}, calBegin}), {MsgCalBegin}, 12,
         true},
        {"length 3 first", concat({{0x00, 0x01, 0x00, 0x03}, calBegin}), {}, 12, true},
        {"length 4, no payload", {0x03, 0x01, 0x00, 0x04}, {MsgVersionRequest}, 0, false},
        {"a message cut short", concat({calBegin, Bytes(calBegin.begin(), calBegin.end() - 1)}), {MsgCalBegin}, 7,
         false},
    };
    for (const Case& c : cases) {
        const SplitMessages split = splitMessages(c.bytes);
        std::vector<std::uint16_t> types;
        for (const Message& m : split.messages) types.push_back(m.type);
        // These checks do not stop the loop, so one run reports every failing case by its
        // description.
        EXPECT_EQ(types, c.types) << c.what;
        EXPECT_EQ(split.rest, c.rest) << c.what;
        EXPECT_EQ(split.badLength, c.badLength) << c.what;
    }
}

}  // namespace
}  // namespace vurn
