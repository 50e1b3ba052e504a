// Cuts a byte stream into whole messages, taking bytes as they arrive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/Messages.h"

namespace vurn {

class MessageFramer {
public:
    enum class Status {
        Message,    // `out` holds the next whole message
        NeedMore,   // the next message has not fully arrived yet
        BadLength,  // a header announced a length below 4: the stream cannot be framed
    };

    void addData(const std::uint8_t* data, std::size_t size);

    // Hands out the next whole message. Every message is consumed by its
    // length field, whatever its type. After BadLength the framer keeps
    // answering BadLength until reset().
    Status next(Message& out);

    void reset();

    // Bytes received and not yet handed out.
    std::size_t buffered() const { return m_buffer.size() - m_start; }

private:
    Bytes m_buffer;
    std::size_t m_start = 0;
    bool m_broken = false;
};

}  // namespace vurn
