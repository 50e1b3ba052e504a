// Live values that arrive back to back in one read: only the last one per
// object is handled. Nothing can look at a value before the next one
// replaces it (the wizard takes them from the event queue, behind the whole
// read), so a flood costs one handled value per object and read, not one per
// message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "link/Messages.h"

namespace vurn {

class HeldInputValues {
public:
    // Holds `message`, a MsgInputValue for `objectId`, in place of the one
    // held for that object. Takes the message's contents.
    void hold(std::uint32_t objectId, Message& message) {
        const auto [slot, added] = m_slots.try_emplace(objectId, m_held.size());
        if (added) m_held.emplace_back();
        std::swap(m_held[slot->second], message);
    }

    bool empty() const { return m_held.empty(); }

    // Hands the held values to `handle`, objects in the order their first
    // value came, and forgets them; stops early when `handle` returns false
    // and returns false then.
    template <typename Handle>
    bool release(Handle handle) {
        bool go = true;
        for (const Message& message : m_held)
            if (go) go = handle(message);
        m_held.clear();
        m_slots.clear();
        return go;
    }

private:
    std::vector<Message> m_held;
    // Object identifier to its place in m_held.
    std::unordered_map<std::uint32_t, std::size_t> m_slots;
};

}  // namespace vurn
