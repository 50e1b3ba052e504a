// The choices the protocol leaves to a server, which the stand-in can make
// otherwise than it does by default (--behave): a client must cope with every
// server, not only with this one. One of them, no-store, is a fault to test
// against.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/CalRecord.h"
#include "sim/Installation.h"

namespace vurn::sim {

enum class Behaviour {
    OnChange,    // live values only when they change, none at the start of a stream
    Reversed,    // the opening answers come list, names stem, version
    StemLate,    // the names stem after the first state answer
    RangeFirst,  // a servo's range before its state answer
    FirstZero,   // the state answer's first value is always 0
    FirstRange,  // ... the lowest value of the object's range in the installation
    Split,       // every message cut into pieces of 1 to 7 bytes, written apart
    Batch,       // the answers to what one read brought, in one write; live values eight at a time
    NoStore,     // stores are taken and dropped: the state answer stays the old record
    Count
};

struct BehaviourInfo {
    Behaviour behaviour;
    const char* name;
    const char* description;
};

// Every behaviour with its name, in the order the help lists them.
const std::vector<BehaviourInfo>& behaviourTable();

class Behaviours {
public:
    bool has(Behaviour b) const { return m_set.test(static_cast<std::size_t>(b)); }
    void add(Behaviour b) { m_set.set(static_cast<std::size_t>(b)); }
    bool any() const { return m_set.any(); }
    // "on-change,split", in the table's order; "" for none.
    std::string names() const;

private:
    std::bitset<static_cast<std::size_t>(Behaviour::Count)> m_set;
};

// A comma-separated list of names ("on-change,split"; "" for none); nullopt
// with `error` set for a name that is not one.
std::optional<Behaviours> parseBehaviours(const std::string& list, std::string& error);

// The first value of the state answer for `object` (nullptr when not in the
// installation), whose record is `stored`: the stored minimum, unless a
// behaviour puts something else there.
std::uint32_t firstStateValue(const Behaviours& behaviours, const CalRecord& stored, const SimObject* object);

}  // namespace vurn::sim
