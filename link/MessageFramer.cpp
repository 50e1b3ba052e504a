#include "link/MessageFramer.h"

namespace vurn {

void MessageFramer::addData(const std::uint8_t* data, std::size_t size) {
    if (m_broken || size == 0) return;
    // Drop what was handed out before growing, so the buffer stays as small as
    // the largest message that is still incomplete.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
}

MessageFramer::Status MessageFramer::next(Message& out) {
    if (m_broken) return Status::BadLength;
    if (buffered() < kHeaderSize) return Status::NeedMore;
    const Header header = parseHeader(m_buffer.data() + m_start);
    if (header.length < kHeaderSize) {
        m_broken = true;
        return Status::BadLength;
    }
    if (buffered() < header.length) return Status::NeedMore;
    const auto begin = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start + kHeaderSize);
    out.type = header.type;
    out.payload.assign(begin, begin + (header.length - kHeaderSize));
    m_start += header.length;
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
