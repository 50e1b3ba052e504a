/*
 * Reorders a session's answers by parking them in three places: the opening list, the stem and one
 * servo state. Each request goes to arrived() before it is handled and each answer to answer(),
 * and what they return is sent in that order; release() empties all three. m_listSent and
 * m_stemSent only ever go from false to true, so the opening answers and the stem are held back
 * once, not again later in the session.
 */
#include "sim/AnswerOrder.h"

#include <iterator>

namespace vurn::sim {

namespace {

std::uint16_t typeOf(const Bytes& message) { return getU16(message.data()); }
// The identifier a state or range answer is about.
ObjectId objectOf(const Bytes& message) { return message.size() >= 8 ? getU32(message.data() + 4) : 0; }

void append(std::vector<Bytes>& out, std::vector<Bytes> more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

bool isOpeningRequest(std::uint16_t type) {
    return type == MsgVersionRequest || type == MsgNamesStemRequest || type == MsgObjectListRequest ||
           type == MsgRegisterConnectDisconnect;
}

}  // namespace

std::vector<Bytes> AnswerOrder::arrived(const Message& request) {
    std::vector<Bytes> out;
    if (!isOpeningRequest(request.type)) append(out, releaseOpening());
    if (m_state) {
        // A range request for the held servo keeps its state parked, since answer() sends the
        // range and then the state; any other request lets it go.
        const bool itsRange = request.type == MsgServoRangeRequest && request.payload.size() >= 4 &&
                              getU32(request.payload.data()) == m_stateId;
        if (!itsRange) append(out, releaseState());
    }
    // The first state query has been answered by now.
    if (request.type == MsgCalEnd) append(out, releaseStem());
    return out;
}

std::vector<Bytes> AnswerOrder::answer(Bytes answer) {
    std::vector<Bytes> out;
    switch (typeOf(answer)) {
    case MsgServerVersion:
    case MsgNamesStem:
        if (m_behaviours.has(Behaviour::Reversed) && !m_listSent) {
            m_opening.push_back(std::move(answer));
            return out;
        }
        // A stem freed by releaseOpening() comes through here again, so with both behaviours on it
        // moves from m_opening to m_stem.
        if (typeOf(answer) == MsgNamesStem && m_behaviours.has(Behaviour::StemLate) && !m_stemSent) {
            m_stemSent = true;
            m_stem = std::move(answer);
            return out;
        }
        break;
    case MsgObjectList:
        if (m_listSent) break;
        m_listSent = true;
        out.push_back(std::move(answer));
        append(out, releaseOpening());
        return out;
    case MsgCalState:
        if (m_behaviours.has(Behaviour::RangeFirst) && objectKind(objectOf(answer)) == ObjectKind::ServoGauge) {
            // There is room for one state: an earlier one goes out before the new one takes its
            // place.
            append(out, releaseState());
            m_stateId = objectOf(answer);
            m_state = std::move(answer);
            return out;
        }
        break;
    case MsgServoRange:
        if (m_state && objectOf(answer) == m_stateId) {
            out.push_back(std::move(answer));
            append(out, releaseState());
            return out;
        }
        break;
    default: break;
    }
    out.push_back(std::move(answer));
    return out;
}

std::vector<Bytes> AnswerOrder::release() {
    m_listSent = true;
    std::vector<Bytes> out = releaseOpening();
    // After the opening answers, because releasing those may just have parked the stem.
    append(out, releaseStem());
    append(out, releaseState());
    return out;
}

std::vector<Bytes> AnswerOrder::releaseOpening() {
    std::vector<Bytes> opening;
    // The list is emptied and m_listSent set before the loop, or answer() would hold each one
    // again. Version and stem, held in that order, go out as stem, version.
    opening.swap(m_opening);
    m_listSent = true;  // the list request did not come with the others: nothing more is held for it
    std::vector<Bytes> out;
    for (auto it = opening.rbegin(); it != opening.rend(); ++it) append(out, answer(std::move(*it)));
    return out;
}

std::vector<Bytes> AnswerOrder::releaseStem() {
    std::vector<Bytes> out;
    m_stemSent = true;
    if (m_stem) out.push_back(std::move(*m_stem));
    m_stem.reset();
    return out;
}

std::vector<Bytes> AnswerOrder::releaseState() {
    std::vector<Bytes> out;
    if (m_state) out.push_back(std::move(*m_state));
    m_state.reset();
    return out;
}

}  // namespace vurn::sim
