// The receive loop's decisions without a window: CalTableModel, the model the
// main window uses, driven by a sequence of server messages and of the
// window's own doings (selecting a row, starting and ending a run), with the
// window's part played by a few lines below. Checks after every message:
//   - the query cursor is past the end or on an entry of the table, and the
//     chain asks about the entries in table order, skipping only the object
//     under calibration;
//   - the device list has either no rows or one row per table entry;
//   - an object list sorts its identifiers by kind (checked against the kind
//     rules written out here, not against the model's own test) and keeps
//     the servo ranges of entries that were there;
//   - only the object under calibration reaches the wizard, whatever the
//     list and its selection do; a lost object is reported exactly when the
//     list lacks it;
//   - the table and the power-object list stay within their bounds.
//
// Input: a sequence of operations, each an opcode byte and its arguments.
// Identifiers come from a small pool of every kind, or raw from the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "link/CalTableModel.h"
#include "link/MessageFramer.h"
#include "link/Messages.h"

using namespace vurn;

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = (w << 8) | byte();
        return w;
    }
    // An identifier: mostly from the pool, so that lists, states and runs
    // meet the same objects.
    std::uint32_t id() {
        static const std::uint32_t pool[] = {
            0x12305300, 0x12305400, 0x12305401, 0x12384200, 0x12381000, 0x12381001,
            0x12389000, 0x12389001, 0x12305500, 0x12384300, 0x00000000, 0xFFFFFFFF,
        };
        const std::uint8_t b = byte();
        if (b & 0x80) return word();
        return pool[b % (sizeof pool / sizeof pool[0])];
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// The kind rules as the tool's users know them, independent of the model.
bool isAnalogInput(std::uint32_t id) {
    return (id & 0xff000) == 0x05000 && ((id & 0xf00) == 0x300 || (id & 0xf00) == 0x400);
}
bool isServoGauge(std::uint32_t id) {
    return (id & 0xfff00) == 0x84200 || (id & 0xff000) == 0x81000;
}
bool isPower(std::uint32_t id) { return (id & 0xff000) == 0x89000; }

// The window's part: its containers, the row count of its device list, its
// selection and the object under calibration.
struct Window {
    CVURN_CalObjectTable calObjects;
    CVURN_CalObjectTable::iterator cursor = calObjects.end();
    std::list<unsigned long> powerObjects;
    CalTableModel model{calObjects, powerObjects, cursor};

    std::size_t rows = 0;
    bool rowSelected = false;
    unsigned long calObjectId = 0;
    bool connected = true;
    // Identifiers that state or range answers named: the only way other
    // kinds get into the table.
    std::set<unsigned long> namedByAnswers;

    void clearTableAndList() {
        model.clear();
        rows = 0;
        rowSelected = false;
    }

    void getCalState(unsigned long objectId, bool calibrated) {
        const bool wasRunning = model.chainRunning();
        const unsigned long asked = wasRunning ? cursor->first : 0;
        const ChainStep step = model.advance(objectId, calibrated, calObjectId);
        // The chain asks about every entry in table order, one step at a
        // time: next comes the first entry after the one last asked about,
        // passing over the object under calibration.
        auto expected = objectId == 0 ? calObjects.begin() : calObjects.upper_bound(asked);
        if (expected != calObjects.end() && calObjectId != 0 && expected->first == calObjectId) ++expected;
        switch (step.kind) {
        case ChainStep::Kind::Idle: CHECK(calObjects.empty() || (!wasRunning && objectId != 0)); break;
        case ChainStep::Kind::Finished:
            CHECK((wasRunning || objectId == 0) && expected == calObjects.end());
            CHECK(!model.chainRunning());
            rows = calObjects.size();
            break;
        case ChainStep::Kind::Ask:
            CHECK((wasRunning || objectId == 0) && expected != calObjects.end());
            CHECK(step.objectId == expected->first);
            CHECK(calObjectId == 0 || step.objectId != calObjectId);
            CHECK(model.chainRunning() && cursor->first == step.objectId);
            if (connected) {
                const std::vector<Message> group = frameAll(CalTableModel::stateQuery(step.objectId));
                const bool servo = isServoGauge(static_cast<std::uint32_t>(step.objectId));
                CHECK(group.size() == (servo ? 4u : 3u));
                CHECK(group.front().type == MsgCalBegin && group.back().type == MsgCalEnd);
                for (const Message& m : group) CHECK(parseObjectId(m) == step.objectId);
            }
            break;
        }
    }

    static std::vector<Message> frameAll(const Bytes& bytes) {
        MessageFramer framer;
        framer.addData(bytes.data(), bytes.size());
        std::vector<Message> out;
        Message m;
        while (framer.next(m) == MessageFramer::Status::Message) out.push_back(m);
        CHECK(framer.buffered() == 0);
        return out;
    }

    void receive(const Message& message) {
        const CVURN_CalObjectTable before = calObjects;
        const std::size_t powerBefore = powerObjects.size();

        const Reaction reaction = model.handle(message, calObjectId);

        if (message.type == MsgCalState || message.type == MsgServoRange)
            if (const auto id = parseObjectId(message)) namedByAnswers.insert(*id);

        switch (reaction.kind) {
        case Reaction::Kind::None:
        case Reaction::Kind::ServerVersion:
        case Reaction::Kind::NamesStem: break;
        case Reaction::Kind::InputValue: {
            const auto input = parseInputValue(message);
            CHECK(input && calObjectId != 0 && input->objectId == calObjectId &&
                  input->value == reaction.value);
            break;
        }
        case Reaction::Kind::ReRead: clearTableAndList(); break;
        case Reaction::Kind::ObjectList:
            checkObjectList(message, reaction, before, powerBefore);
            getCalState(0, false);
            break;
        case Reaction::Kind::CalState: getCalState(reaction.objectId, reaction.calibrated); break;
        }
        if (message.type == MsgInputValue && reaction.kind != Reaction::Kind::InputValue) {
            const auto input = parseInputValue(message);
            CHECK(!input || calObjectId == 0 || input->objectId != calObjectId);
        }
        if (model.listOutOfStep(rows)) rows = calObjects.size();
        checkInvariants();
    }

    void checkObjectList(const Message& message, const Reaction& reaction,
                         const CVURN_CalObjectTable& before, std::size_t powerBefore) {
        const std::vector<std::uint32_t> ids = parseObjectList(message);
        std::vector<unsigned long> powers;
        std::set<unsigned long> calibratable;
        for (const std::uint32_t id : ids) {
            if (isAnalogInput(id) || isServoGauge(id)) {
                calibratable.insert(id);
                const auto entry = calObjects.find(id);
                if (entry == calObjects.end())
                    CHECK(calObjects.size() == kMaxCalObjects);
                else
                    CHECK(!entry->second.calibrated);
            } else if (isPower(id)) {
                powers.push_back(id);
            }
        }
        // Entries that were there keep their ranges; new ones are only the
        // calibratable identifiers of the list.
        for (const auto& [id, entry] : before) {
            const auto now = calObjects.find(id);
            CHECK(now != calObjects.end());
            CHECK(now->second.outputMin == entry.outputMin && now->second.outputMax == entry.outputMax);
            if (!calibratable.count(id)) CHECK(now->second.calibrated == entry.calibrated);
        }
        for (const auto& [id, entry] : calObjects) CHECK(before.count(id) || calibratable.count(id));
        // Power objects are appended in list order, duplicates kept, up to
        // the bound.
        const std::size_t kept = std::min(powers.size(), kMaxPowerObjects - powerBefore);
        CHECK(powerObjects.size() == powerBefore + kept);
        CHECK(std::equal(powers.begin(), powers.begin() + static_cast<std::ptrdiff_t>(kept),
                         std::next(powerObjects.begin(), static_cast<std::ptrdiff_t>(powerBefore))));
        CHECK(reaction.deviceLost == !calibratable.count(calObjectId));
    }

    void checkInvariants() const {
        CHECK(cursor == calObjects.end() || calObjects.find(cursor->first) == cursor);
        CHECK(rows == 0 || rows == calObjects.size());
        CHECK(calObjects.size() <= kMaxCalObjects && powerObjects.size() <= kMaxPowerObjects);
        for (const unsigned long id : powerObjects) CHECK(isPower(static_cast<std::uint32_t>(id)));
        for (const auto& [id, entry] : calObjects) {
            const auto id32 = static_cast<std::uint32_t>(id);
            CHECK(isAnalogInput(id32) || isServoGauge(id32) || namedByAnswers.count(id));
        }
    }
};

Bytes objectList(Input& in) {
    std::vector<std::uint32_t> ids(in.byte() % 12);
    for (std::uint32_t& id : ids) id = in.id();
    return buildObjectList(ids);
}

Bytes rawMessage(Input& in) {
    const std::uint8_t high = in.byte();
    const auto type = static_cast<std::uint16_t>((high << 8) | in.byte());
    Bytes payload(in.byte() % 40);
    for (std::uint8_t& b : payload) b = in.byte();
    return buildMessage(type, payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Window window;
    MessageFramer framer;
    while (!in.empty()) {
        Bytes wire;
        switch (in.byte() % 13) {
        case 0: wire = objectList(in); break;
        case 1: {
            const std::uint32_t id = in.id();
            const bool calibrated = in.byte() & 1;
            wire = calibrated ? buildCalState(id, 0, 100, 50) : buildCalState(id, 0, 0xFFFFFFFF, 0xFFFFFFFF);
            break;
        }
        case 2: {
            const std::uint32_t id = in.id();
            const std::uint32_t low = in.word();
            wire = buildServoRange(id, low, in.word());
            break;
        }
        case 3: wire = buildConnectDisconnectNotice(in.byte() & 1 ? MsgConnectNotice : MsgDisconnectNotice); break;
        case 4: {
            const std::uint32_t id = in.id();
            wire = buildInputValue(id, static_cast<std::int32_t>(in.word()));
            break;
        }
        case 5: {
            const std::uint8_t major = in.byte();
            wire = buildServerVersion(major, in.byte(), 0x1234);
            break;
        }
        case 6: wire = buildNamesStem(std::string(in.byte() % 8, 'x')); break;
        case 7: wire = rawMessage(in); break;
        case 8: {
            // The user selects a row (or none) and may start a run on it.
            const std::size_t row = in.byte();
            window.rowSelected = row < window.rows;
            window.calObjectId = 0;
            if (window.rowSelected && (in.byte() & 1))
                window.calObjectId = std::next(window.calObjects.begin(), row)->first;
            break;
        }
        case 9:
            // A run ends: the object under calibration is forgotten and the
            // table read again.
            window.calObjectId = 0;
            window.clearTableAndList();
            break;
        case 10:
            // The connection closes, or comes back.
            window.connected = !window.connected;
            if (!window.connected) window.clearTableAndList();
            break;
        case 11: {
            // An answer for the entry the chain asks about, as a server gives it.
            if (window.model.chainRunning())
                wire = buildCalState(static_cast<std::uint32_t>(window.cursor->first), 1, 2, 3);
            break;
        }
        case 12: {
            // The largest list, half new analog inputs, half power objects:
            // a few of them fill the table and the power-object list.
            const std::uint32_t first = (in.byte() % 64u) * 8191u;
            std::vector<std::uint32_t> ids(16382);
            for (std::uint32_t k = 0; k < ids.size(); ++k) {
                const std::uint32_t n = first + k / 2;
                ids[k] = k % 2 ? 0x12389000u : ((n >> 8) << 20) | 0x05300u | (n & 0xFFu);
            }
            wire = buildObjectList(ids);
            break;
        }
        }
        if (wire.empty()) continue;
        framer.addData(wire.data(), wire.size());
        Message message;
        while (framer.next(message) == MessageFramer::Status::Message) window.receive(message);
    }
    return 0;
}
