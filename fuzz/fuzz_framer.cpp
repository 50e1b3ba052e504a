// Input: up to 8 bytes of chunk sizes, then the byte stream as the socket
// would deliver it. The stream is cut into chunks of those sizes (cycled).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "link/MessageFramer.h"
#include "link/Messages.h"

using namespace vurn;

namespace {

// What one framing pass leaves behind: the messages in order, the status that ended the latest
// drain, and the bytes still held at the end. Two passes are compared field by field.
struct Result {
    std::vector<Message> messages;
    MessageFramer::Status last = MessageFramer::Status::NeedMore;
    std::size_t buffered = 0;
};

bool sameMessages(const std::vector<Message>& a, const std::vector<Message>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].payload != b[i].payload) return false;
    return true;
}

// Takes out whole messages until the framer answers something else, and keeps that answer in last.
// A chunk can complete several messages, so one next() per chunk would not do.
void drain(MessageFramer& framer, Result& r) {
    Message m;
    while ((r.last = framer.next(m)) == MessageFramer::Status::Message) r.messages.push_back(m);
    if (r.last == MessageFramer::Status::BadLength) {
        // Broken for good until reset.
        CHECK(framer.next(m) == MessageFramer::Status::BadLength);
    }
}

// Feeds the stream to a fresh framer and drains it after each chunk. A sizeCount of 0 means one
// chunk with everything. Sizes {3, 0} cut 8 bytes into 3, 1, 3 and 1, with an empty add before
// each single byte.
Result frame(const std::uint8_t* data, std::size_t size, const std::uint8_t* sizes,
             std::size_t sizeCount) {
    MessageFramer framer;
    Result r;
    std::size_t pos = 0, turn = 0;
    while (pos < size) {
        std::size_t chunk = sizeCount ? sizes[turn++ % sizeCount] : size;
        // A zero size tries an empty add, then moves on by one byte. Without that step, sizes that
        // are all zero would loop forever.
        if (chunk == 0) {
            framer.addData(data + pos, 0);
            drain(framer, r);
            chunk = 1;
        }
        chunk = std::min(chunk, size - pos);
        framer.addData(data + pos, chunk);
        pos += chunk;
        drain(framer, r);
    }
    // For an empty stream the loop never runs, so this is the one call that asks the framer.
    drain(framer, r);
    r.buffered = framer.buffered();
    return r;
}

void exercise(const Message& m) {
    CHECK(m.length() >= kHeaderSize && m.length() <= kMaxMessageSize);
    const std::size_t n = m.payload.size();

    // The parsers get each message whatever its type, so success must depend on the payload length
    // alone: 8 bytes satisfy parseInputValue but not parseServoRange, which needs 12.
    CHECK(parseInputValue(m).has_value() == (n >= 8));
    CHECK(parseServerVersion(m).has_value() == (n >= 4));
    CHECK(parseServoRange(m).has_value() == (n >= 12));
    CHECK(parseObjectId(m).has_value() == (n >= 4));
    CHECK(parseSetOutput(m).has_value() == (n >= 8));
    CHECK(parseCalStore(m).has_value() == (n >= 16));
    if (const auto s = parseCalState(m)) {
        CHECK(n >= 16);
        CHECK(s->calibrated() == !(s->second == 0xFFFFFFFFu && s->third == 0xFFFFFFFFu));
    } else {
        CHECK(n < 16);
    }

    const auto ids = parseObjectList(m);
    // Leftover bytes that do not fill a word are dropped: a 10-byte payload gives 2 ids.
    CHECK(ids.size() == n / 4);
    for (std::size_t i = 0; i < ids.size(); ++i) CHECK(ids[i] == getU32(m.payload.data() + 4 * i));

    const std::string stem = parseNamesStem(m);
    CHECK(stem.size() <= n && stem.find('\0') == std::string::npos);
    // The stem stops at the first zero byte or at the payload's end. The index is in range because
    // it is read only when the stem is shorter than n.
    CHECK(stem.size() == n || m.payload[stem.size()] == 0);

    CHECK(!describeMessage(m).empty());
    (void)messageTypeName(m.type);
    (void)fixedMessageLength(m.type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t sizeCount = std::min<std::size_t>(size, 8);
    const std::uint8_t* sizes = data;
    data += sizeCount;
    size -= sizeCount;

    const Result chunked = frame(data, size, sizes, sizeCount);
    for (const Message& m : chunked.messages) exercise(m);

    // How the bytes arrive must not change what comes out.
    const Result whole = frame(data, size, nullptr, 0);
    CHECK(sameMessages(chunked.messages, whole.messages));
    CHECK(chunked.last == whole.last);
    if (chunked.last == MessageFramer::Status::NeedMore) CHECK(chunked.buffered == whole.buffered);

    // The messages rebuilt from their fields are exactly the bytes consumed,
    // and framing them again gives them back.
    Bytes rebuilt;
    for (const Message& m : chunked.messages) {
        const Bytes wire = buildMessage(m.type, m.payload);
        CHECK(wire.size() == m.length());
        rebuilt.insert(rebuilt.end(), wire.begin(), wire.end());
    }
    CHECK(rebuilt.size() <= size);
    CHECK(rebuilt.empty() || std::memcmp(rebuilt.data(), data, rebuilt.size()) == 0);
    // While the framer is still waiting, each byte was either consumed by a message or is still
    // buffered.
    if (chunked.last == MessageFramer::Status::NeedMore)
        CHECK(rebuilt.size() + chunked.buffered == size);

    const Result again = frame(rebuilt.data(), rebuilt.size(), sizes, sizeCount);
    CHECK(sameMessages(again.messages, chunked.messages));
    // The rebuilt stream holds whole messages only, so this pass ends cleanly even if the first
    // one stopped at BadLength.
    CHECK(again.last == MessageFramer::Status::NeedMore && again.buffered == 0);
    return 0;
}
