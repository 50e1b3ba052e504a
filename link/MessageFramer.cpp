/*
 * Cuts length-prefixed messages out of raw bytes. Both paths rest on one cutting step: a loop runs
 * it over a complete block, while the framer runs it over a buffer that addData fills and next
 * drains. The buffer carries an incomplete message from one read to the next, and a start offset
 * spares moving the remaining bytes after each message.
 */
#include "link/MessageFramer.h"

#include <utility>

namespace vurn {

Cut cutMessage(const std::uint8_t* data, std::size_t size, Message& out, std::size_t& used) {
    used = 0;
    if (size < kHeaderSize) return Cut::NeedMore;
    const Header header = parseHeader(data);
    // Must come before the payload copy: a length of 2 would put the end of the copied range
    // before its start.
    if (header.length < kHeaderSize) return Cut::BadLength;
    if (size < header.length) return Cut::NeedMore;
    out.type = header.type;
    out.payload.assign(data + kHeaderSize, data + header.length);
    used = header.length;
    return Cut::Message;
}

SplitMessages splitMessages(const std::uint8_t* data, std::size_t size) {
    SplitMessages split;
    std::size_t at = 0, used = 0;
    Message m;
    Cut cut;
    while ((cut = cutMessage(data + at, size - at, m, used)) == Cut::Message) {
        split.messages.push_back(std::move(m));
        at += used;
    }
    split.rest = size - at;
    split.badLength = cut == Cut::BadLength;
    return split;
}

SplitMessages splitMessages(const Bytes& bytes) { return splitMessages(bytes.data(), bytes.size()); }

void MessageFramer::addData(const std::uint8_t* data, std::size_t size) {
    if (m_broken || size == 0) return;
    // Drop what was handed out before growing, so the buffer stays as small as
    // the largest message that is still incomplete.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        // With 10 bytes buffered, 5 handed out are enough to move the rest down, 4 are not.
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
}

MessageFramer::Status MessageFramer::next(Message& out) {
    if (m_broken) return Status::BadLength;
    std::size_t used = 0;
    const Cut cut = cutMessage(m_buffer.data() + m_start, buffered(), out, used);
    if (cut == Cut::BadLength) m_broken = true;
    if (cut != Cut::Message) return cut;
    m_start += used;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    return Status::Message;
}

void MessageFramer::reset() {
    m_buffer.clear();
    m_start = 0;
    m_broken = false;
}

}  // namespace vurn
