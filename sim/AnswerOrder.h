// Answers a session holds back to send them later or in another order than
// they were asked for, as the protocol lets a server do (--behave reversed,
// stem-late, range-first). Without those behaviours every answer goes out
// as it comes.
#pragma once

#include <optional>
#include <vector>

#include "link/Messages.h"
#include "names/ObjectId.h"
#include "sim/Behaviours.h"

namespace vurn::sim {

class AnswerOrder {
public:
    explicit AnswerOrder(const Behaviours& behaviours) : m_behaviours(behaviours) {}

    // A message of the client is about to be handled: the held answers it
    // lets go, in the order they go out.
    std::vector<Bytes> arrived(const Message& request);
    // An answer is ready: what goes out now, in order; it may be held, or
    // let held ones go with it.
    std::vector<Bytes> answer(Bytes answer);
    // Everything held, for a client that asks nothing more for a while.
    std::vector<Bytes> release();
    bool holding() const { return !m_opening.empty() || m_stem || m_state; }

private:
    // The held opening answers, reversed; a late stem stays held.
    std::vector<Bytes> releaseOpening();
    std::vector<Bytes> releaseStem();
    std::vector<Bytes> releaseState();

    Behaviours m_behaviours;
    std::vector<Bytes> m_opening;  // version and names stem, waiting for the list
    bool m_listSent = false;
    std::optional<Bytes> m_stem;   // waiting for the first state query's end
    bool m_stemSent = false;
    std::optional<Bytes> m_state;  // a servo's state answer, waiting for its range
    ObjectId m_stateId = 0;
};

}  // namespace vurn::sim
