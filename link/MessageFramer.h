// Cuts bytes into whole messages: all at once (splitMessages) or as they
// arrive (MessageFramer), by the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/Messages.h"

namespace vurn {

enum class Cut {
    Message,    // a whole message was taken
    NeedMore,   // the next message has not fully arrived yet
    BadLength,  // a header announced a length below 4: the stream cannot be framed
};

// Takes the message at the start of `size` bytes into `out`, and how many
// bytes it took into `used`. Every message is taken by its length field,
// whatever its type.
Cut cutMessage(const std::uint8_t* data, std::size_t size, Message& out, std::size_t& used);

struct SplitMessages {
    std::vector<Message> messages;
    // Bytes after the last whole message: the start of one still to come,
    // or, with badLength, everything from the header that cannot be framed.
    std::size_t rest = 0;
    bool badLength = false;
};

// Every whole message of `bytes`, in order.
SplitMessages splitMessages(const std::uint8_t* data, std::size_t size);
SplitMessages splitMessages(const Bytes& bytes);

class MessageFramer {
public:
    using Status = Cut;

    void addData(const std::uint8_t* data, std::size_t size);

    // Hands out the next whole message (see cutMessage). After BadLength the
    // framer keeps answering BadLength until reset().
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
