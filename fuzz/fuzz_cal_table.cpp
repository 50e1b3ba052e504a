// The client engine as the main window drives it, without a window: server
// bytes fed in any chunking, passes ended at any point, the user's doings
// (selecting a row, a run with outputs, ending it with or without a
// record), the connection closed and opened, and the socket taking any part
// of the pending bytes. A fake listener plays the window. Checks:
//   - the query cursor is past the end or on an entry of the table, and the
//     chain asks about the entries in table order, skipping only the object
//     under calibration, each with the whole grouped query;
//   - the device list has either no rows or one row per table entry at the
//     end of every pass; the table is shown and names are read only there;
//   - an object list sorts its identifiers by kind (checked against the kind
//     rules written out here, not against the engine's own test), appends
//     power objects in order with duplicates, and keeps the servo ranges of
//     entries that were there;
//   - only the object under calibration reaches inputValue, once per object
//     for values that came back to back; objectLost comes exactly when a
//     list lacks it during a run;
//   - a run sends its messages in order, and a record that does not leave
//     is reported; one that left is judged once: by the chain's state
//     answer for its object (the verdict worked out here from the rule), by
//     a list without its object, or by the connection closing first;
//   - the pending bytes are whole messages (but for the unsent tail of one
//     the socket took part of), unsent bytes never change, and the outbox
//     stays within its bound;
//   - after the stream breaks nothing more is handled;
//   - the table and the power-object list stay within their bounds.
//
// Input: a sequence of operations, each an opcode byte and its arguments.
// Identifiers come from a small pool of every kind, or raw from the input.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "link/ClientEngine.h"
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

// The kind rules as the tool's users know them, independent of the engine.
bool isAnalogInput(std::uint32_t id) {
    return (id & 0xff000) == 0x05000 && ((id & 0xf00) == 0x300 || (id & 0xf00) == 0x400);
}
bool isServoGauge(std::uint32_t id) {
    return (id & 0xfff00) == 0x84200 || (id & 0xff000) == 0x81000;
}
bool isPower(std::uint32_t id) { return (id & 0xff000) == 0x89000; }
bool isCalibratable(std::uint32_t id) { return isAnalogInput(id) || isServoGauge(id); }

std::vector<Message> frameAll(const std::uint8_t* data, std::size_t size) {
    SplitMessages split = splitMessages(data, size);
    CHECK(split.rest == 0);
    return std::move(split.messages);
}

bool isIdMessage(const Message& m, std::uint16_t type, std::uint32_t id) {
    return m.type == type && m.length() == 8 && parseObjectId(m) == id;
}
bool isListRequest(const Message& m) { return isIdMessage(m, MsgObjectListRequest, 0); }

Bytes uncalibratedState(std::uint32_t id) { return buildCalState(id, 0, kNoCenter, kNoCenter); }

std::int64_t versionNumber(const ServerVersion& v) {
    return (std::int64_t{v.major} << 24) | (std::int64_t{v.minor} << 16) | v.build;
}

// What the listener heard, in order.
struct Heard {
    enum Kind { TableEmptied, TableReady, Version, Stem, Value, Lost, NotStored, Judged };
    Heard(Kind k, std::int64_t n = 0, std::string t = {}, std::optional<CalRecord> r = std::nullopt)
        : kind(k), number(n), text(std::move(t)), record(r) {}
    Kind kind;
    std::int64_t number;
    std::string text;
    // What a judged record's server reported.
    std::optional<CalRecord> record;
};

class Harness : public ClientListener {
public:
    // A record that left, until the chain's state answer for its object;
    // `certain` while no read of several messages may have ended it; `end`
    // where it ends in the bytes queued while not all sent.
    struct Watch {
        std::uint32_t id;
        CalRecord record;
        bool certain;
        std::optional<std::uint64_t> end;
    };

    explicit Harness(Input& in) : m_in(in) {}

    void run() {
        engine.open();
        checkOpening();
        while (!m_in.empty()) {
            step(m_in.byte() % 22);
            if (engine.broken()) afterBreak();
            checkInvariants();
        }
    }

    // --- the window's part ----------------------------------------------
    void tableEmptied() override {
        m_rows = 0;
        m_selectedRow = -1;
        m_tableDue = false;
        m_heard.push_back({Heard::TableEmptied});
    }
    void tableReady() override {
        CHECK(m_inFinishPass);
        m_rows = engine.calObjects().size();
        m_heard.push_back({Heard::TableReady});
    }
    std::size_t shownRows() const override { return m_rows; }
    void serverVersion(const ServerVersion& v) override {
        m_heard.push_back({Heard::Version, versionNumber(v)});
    }
    void namesStem(const std::string& stem, bool newFile) override {
        CHECK(m_inFinishPass);
        m_heard.push_back({Heard::Stem, newFile, stem});
    }
    void inputValue(std::int32_t value) override {
        CHECK(engine.runObject() != 0);
        m_heard.push_back({Heard::Value, value});
    }
    void objectLost() override {
        CHECK(engine.runObject() != 0);
        m_heard.push_back({Heard::Lost});
    }
    void recordNotStored() override { m_heard.push_back({Heard::NotStored}); }
    void recordJudged(const StoreReport& report) override {
        const auto watch = findWatch(static_cast<std::uint32_t>(report.objectId));
        CHECK(watch != m_watches.end() && watch->record == report.sent);
        if (report.verdict == StoreVerdict::ObjectGone || report.verdict == StoreVerdict::NoAnswer)
            CHECK(!report.reported);
        else
            CHECK(report.verdict == expectedVerdict(report.sent, report.reported));
        m_heard.push_back({Heard::Judged, static_cast<std::int64_t>(report.objectId),
                           std::to_string(static_cast<int>(report.verdict)), report.reported});
    }

private:
    void step(int op) {
        switch (op) {
        case 0: objectList(); break;
        case 1: {
            const std::uint32_t id = m_in.id();
            toWire(m_in.byte() & 1 ? buildCalState(id, 0, 100, 50) : uncalibratedState(id));
            break;
        }
        case 2: {
            const std::uint32_t id = m_in.id();
            const std::uint32_t low = m_in.word();
            toWire(buildServoRange(id, low, m_in.word()));
            break;
        }
        case 3: toWire(buildConnectDisconnectNotice(m_in.byte() & 1 ? MsgConnectNotice : MsgDisconnectNotice)); break;
        case 4: {
            const std::uint32_t id = m_in.id();
            toWire(buildInputValue(id, static_cast<std::int32_t>(m_in.word())));
            break;
        }
        case 5: {
            const std::uint8_t major = m_in.byte();
            toWire(buildServerVersion(major, m_in.byte(), 0x1234));
            break;
        }
        case 6: toWire(buildNamesStem(std::string(m_in.byte() % 8, 'x'))); break;
        case 7: rawMessage(); break;
        case 8: {
            // Anything at all, a length below 4 included.
            Bytes bytes(m_in.byte() % 16);
            for (std::uint8_t& b : bytes) b = m_in.byte();
            toWire(bytes);
            break;
        }
        case 9:
            // An answer for the entry the chain asks about, as a server gives
            // it; every other one says "not calibrated".
            if (engine.chainRunning()) {
                const auto id = static_cast<std::uint32_t>(engine.calStateCursor()->first);
                toWire(m_answerNone ? uncalibratedState(id) : buildCalState(id, 1, 2, 3));
                m_answerNone = !m_answerNone;
            }
            break;
        case 10: largestList(); break;
        case 11: deliverNextMessage(); break;
        case 12: {
            const std::size_t count = m_in.byte() * (1u + m_in.byte() % 4);
            deliver(std::min(count, m_wire.size() - m_wirePos));
            break;
        }
        case 13: deliver(m_wire.size() - m_wirePos); break;
        case 14: finishPass(); break;
        case 15: selectAndBegin(); break;
        case 16:
            if (engine.runObject() != 0) {
                const std::uint32_t id = m_in.id();
                const std::uint32_t value = m_in.word();
                engine.setOutput(id, value);
                const std::vector<Message> out = newOut();
                if (engine.isOpen() && !engine.broken()) {
                    CHECK(out.size() == 1 && out[0].type == MsgSetOutput);
                    const auto output = parseSetOutput(out[0]);
                    CHECK(output && output->objectId == id && output->value == value);
                } else {
                    CHECK(out.empty());
                }
            }
            break;
        case 17:
            if (engine.runObject() != 0) endRun();
            break;
        case 18: close(); break;
        case 19:
            // The window closes a connection before it opens another.
            if (engine.isOpen()) close();
            m_minimums.reset();
            engine.open();
            checkOpening();
            break;
        case 20: {
            // From a few bytes to all of them.
            const std::size_t pending = engine.pendingSize();
            const std::size_t part = m_in.byte();
            sent(part >= 0xF0 ? pending : std::min(part * part * 4, pending));
            break;
        }
        case 21: {
            // Outputs in bulk, past the point where the outbox drops sent
            // bytes from its front. (Its bound, 4 MiB, would take a second
            // per input to reach: the unit tests go there.)
            const std::size_t count = std::size_t{m_in.byte()} << 5;
            for (std::size_t i = 0; i < count; ++i) engine.setOutput(0x12384200, static_cast<std::uint32_t>(i));
            takeOutputs();
            break;
        }
        }
    }

    // --- server messages, queued on the wire -----------------------------
    void toWire(const Bytes& bytes) { m_wire.insert(m_wire.end(), bytes.begin(), bytes.end()); }

    void objectList() {
        std::vector<std::uint32_t> ids(m_in.byte() % 12);
        for (std::uint32_t& id : ids) id = m_in.id();
        toWire(buildObjectList(ids));
    }

    void rawMessage() {
        const std::uint8_t high = m_in.byte();
        const auto type = static_cast<std::uint16_t>((high << 8) | m_in.byte());
        Bytes payload(m_in.byte() % 40);
        for (std::uint8_t& b : payload) b = m_in.byte();
        toWire(buildMessage(type, payload));
    }

    // The largest list, half new analog inputs, half power objects: a few of
    // them fill the table and the power-object list.
    void largestList() {
        const std::uint32_t first = (m_in.byte() % 64u) * 8191u;
        std::vector<std::uint32_t> ids(kMaxListedObjects);
        for (std::uint32_t k = 0; k < ids.size(); ++k) {
            const std::uint32_t n = first + k / 2;
            ids[k] = k % 2 ? 0x12389000u : ((n >> 8) << 20) | 0x05300u | (n & 0xFFu);
        }
        toWire(buildObjectList(ids));
    }

    // --- bytes in ----------------------------------------------------------
    // The rest of the next message on the wire, in two reads.
    void deliverNextMessage() {
        const std::size_t left = m_wire.size() - m_wirePos;
        std::size_t size = left;
        if (left >= kHeaderSize) {
            const std::size_t length = parseHeader(m_wire.data() + m_wirePos).length;
            if (length >= kHeaderSize) size = std::min(left, length);
        }
        const std::size_t first = size == 0 ? 0 : m_in.byte() % size;
        deliver(first);
        deliver(size - first);
    }

    void deliver(std::size_t count) {
        if (!engine.isOpen()) return;
        const std::uint8_t* data = m_wire.data() + m_wirePos;
        m_wirePos += count;
        engine.feed(data, count);
        m_mirror.addData(data, count);
        handleWaiting();
    }

    // One handleWaiting, checked against the messages it had to handle (the
    // same bytes, framed apart).
    void handleWaiting() {
        std::vector<Message> batch;
        bool badLength = false;
        Message m;
        for (;;) {
            const MessageFramer::Status status = m_mirror.next(m);
            if (status == MessageFramer::Status::Message) batch.push_back(m);
            if (status == MessageFramer::Status::BadLength) badLength = true;
            if (status != MessageFramer::Status::Message) break;
        }

        // Only a list is checked against the whole table it found.
        const bool oneList = batch.size() == 1 && batch[0].type == MsgObjectList;
        const CVURN_CalObjectTable before = oneList ? engine.calObjects() : CVURN_CalObjectTable{};
        const std::size_t entriesBefore = engine.calObjects().size();
        const std::size_t powerBefore = engine.powerObjects().size();
        const bool wasRunning = engine.chainRunning();
        const unsigned long asked = wasRunning ? engine.calStateCursor()->first : 0;
        const unsigned long runObject = engine.runObject();

        m_heard.clear();
        const bool whole = engine.handleWaiting();
        const bool broken = engine.broken();
        CHECK(whole == !broken);
        std::vector<Message> out = newOut();
        if (broken && !badLength) {
            // Only a full outbox breaks a stream that frames.
            CHECK(engine.pendingSize() + 32 > ClientEngine::kMaxOutboxBytes);
        }
        m_passOpen = true;
        if (batch.size() > 1) m_passExact = false;
        checkRecordAnswer(batch, wasRunning, asked);
        checkBatch(batch, runObject, broken);
        if (broken) return;

        for (const Message& message : batch)
            if (message.type == MsgNamesStem) m_passStem = parseNamesStem(message);
        for (const Message& message : batch)
            if (message.type == MsgCalState || message.type == MsgServoRange)
                if (const auto id = parseObjectId(message)) m_namedByAnswers.insert(*id);

        checkStateQueries(out);
        if (batch.size() == 1) checkOne(batch[0], before, entriesBefore, powerBefore, wasRunning, asked, out);
        if (!batch.empty()) checkContents();
    }

    // What the batch did to the sent records' watches; takes their verdicts
    // out of what was heard. Exact for one message; after several, a watch
    // may have ended unseen.
    void checkRecordAnswer(const std::vector<Message>& batch, bool wasRunning, unsigned long asked) {
        // Each record told of, by object, with its verdict and what the
        // server reported.
        struct Told {
            std::uint32_t id;
            std::string verdict;
            std::optional<CalRecord> reported;
        };
        std::vector<Told> told;
        for (auto it = m_heard.begin(); it != m_heard.end();) {
            if (it->kind != Heard::Judged) {
                ++it;
                continue;
            }
            const auto id = static_cast<std::uint32_t>(it->number);
            const auto watch = findWatch(id);
            CHECK(watch != m_watches.end() && !watch->end);
            told.push_back({id, it->text, it->record});
            it = m_heard.erase(it);
        }
        const auto toldOf = [&](std::uint32_t id) -> const Told* {
            for (const Told& t : told)
                if (t.id == id) return &t;
            return nullptr;
        };
        if (batch.size() != 1) {
            for (const Told& t : told) m_watches.erase(findWatch(t.id));
            for (Watch& w : m_watches)
                for (const Message& m : batch)
                    if (!w.end && (m.type == MsgCalState || m.type == MsgObjectList)) w.certain = false;
            return;
        }
        const Message& m = batch[0];
        const auto state = m.type == MsgCalState ? parseCalState(m) : std::nullopt;
        std::size_t expectedTold = 0;
        for (auto w = m_watches.begin(); w != m_watches.end();) {
            const Told* t = toldOf(w->id);
            const std::optional<std::string> verdict = t ? std::optional<std::string>(t->verdict) : std::nullopt;
            if (w->end) {
                ++w;
                continue;
            }
            if (m.type == MsgObjectList && !engine.calObjects().count(w->id)) {
                // Gone from the list: told so, unless several messages in
                // one read may have ended the wait unseen.
                if (w->certain) CHECK(verdict == std::to_string(static_cast<int>(StoreVerdict::ObjectGone)));
                if (verdict) ++expectedTold;
                w = m_watches.erase(w);
                continue;
            }
            if (state && state->objectId == w->id && wasRunning && asked == w->id) {
                // The answer the chain asked for: always told, with what it
                // reports (the verdict was checked as it was heard).
                if (w->certain) CHECK(t);
                if (t) CHECK(t->reported == (state->calibrated() ? std::optional<CalRecord>(state->record()) : std::nullopt));
                if (verdict) ++expectedTold;
                w = m_watches.erase(w);
                continue;
            }
            CHECK(!verdict);
            ++w;
        }
        CHECK(told.size() == expectedTold);
    }

    std::vector<Watch>::iterator findWatch(std::uint32_t id) {
        return std::find_if(m_watches.begin(), m_watches.end(), [id](const Watch& w) { return w.id == id; });
    }

    // The verdict on `sent` from a read-back that reports `reported`, worked
    // out here from the rule: maximum and center as sent, and the minimum
    // where this connection has seen the server report it.
    StoreVerdict expectedVerdict(const CalRecord& sent, const std::optional<CalRecord>& reported) {
        if (!reported) return readsAsCalibrated(sent) ? StoreVerdict::NotStored : StoreVerdict::Stored;
        if (reported->maximum != sent.maximum || reported->center != sent.center) return StoreVerdict::NotStored;
        if (reported->minimum == sent.minimum) {
            if (!m_minimums) m_minimums = true;
            return StoreVerdict::Stored;
        }
        if (m_minimums) return *m_minimums ? StoreVerdict::NotStored : StoreVerdict::Stored;
        m_minimums = false;
        return StoreVerdict::MinimumNotReported;
    }

    // What any batch must have done: values, losses, versions and emptied
    // tables as the messages ask, in order; a prefix of them when the stream
    // broke on the way.
    void checkBatch(const std::vector<Message>& batch, unsigned long runObject, bool broken) {
        std::vector<Heard> expected;
        std::optional<std::int32_t> streak;
        const auto endStreak = [&] {
            if (streak) expected.push_back({Heard::Value, *streak});
            streak.reset();
        };
        for (const Message& m : batch) {
            const auto value = m.type == MsgInputValue ? parseInputValue(m) : std::nullopt;
            if (value) {
                if (runObject != 0 && value->objectId == runObject) streak = value->value;
                continue;
            }
            endStreak();
            if (m.type == MsgConnectNotice || m.type == MsgDisconnectNotice) expected.push_back({Heard::TableEmptied});
            if (m.type == MsgObjectList && runObject != 0) {
                const std::vector<std::uint32_t> ids = parseObjectList(m);
                if (std::find(ids.begin(), ids.end(), runObject) == ids.end()) expected.push_back({Heard::Lost});
            }
            if (m.type == MsgServerVersion)
                if (const auto v = parseServerVersion(m))
                    expected.push_back({Heard::Version, versionNumber(*v)});
        }
        endStreak();
        CHECK(broken ? m_heard.size() <= expected.size() : m_heard.size() == expected.size());
        for (std::size_t i = 0; i < m_heard.size(); ++i)
            CHECK(m_heard[i].kind == expected[i].kind && m_heard[i].number == expected[i].number);
    }

    // Every state query goes out whole: begin, state request, a range
    // request for a servo gauge only, end, all about one identifier.
    void checkStateQueries(const std::vector<Message>& out) {
        for (std::size_t i = 0; i < out.size();) {
            if (isListRequest(out[i])) {
                ++i;
                continue;
            }
            const auto id = parseObjectId(out[i]);
            CHECK(id && isIdMessage(out[i], MsgCalBegin, *id));
            const bool servo = isServoGauge(*id);
            const std::size_t size = servo ? 4 : 3;
            CHECK(i + size <= out.size());
            CHECK(isIdMessage(out[i + 1], MsgCalStateRequest, *id));
            if (servo) CHECK(isIdMessage(out[i + 2], MsgServoRangeRequest, *id));
            CHECK(isIdMessage(out[i + size - 1], MsgCalEnd, *id));
            i += size;
        }
    }

    // One message alone: exactly what it did to the table and the chain.
    void checkOne(const Message& m, const CVURN_CalObjectTable& before, std::size_t entriesBefore,
                  std::size_t powerBefore, bool wasRunning, unsigned long asked, const std::vector<Message>& out) {
        const CVURN_CalObjectTable& table = engine.calObjects();
        switch (m.type) {
        case MsgConnectNotice:
        case MsgDisconnectNotice:
            CHECK(table.empty() && engine.powerObjects().empty() && m_rows == 0);
            CHECK(out.size() == 1 && isListRequest(out[0]));
            return;
        case MsgObjectList:
            checkObjectList(m, before, powerBefore);
            checkChainStep(true, 0, out);
            return;
        case MsgCalState:
            if (const auto state = parseCalState(m)) {
                if (entriesBefore == 0) {
                    // Nothing to ask about, and nothing recorded.
                    CHECK(table.empty() && out.empty());
                    return;
                }
                const auto entry = table.find(state->objectId);
                if (state->objectId != 0 && entry != table.end()) CHECK(entry->second.calibrated == state->calibrated());
                if (state->objectId == 0 || wasRunning)
                    checkChainStep(state->objectId == 0, asked, out);
                else
                    CHECK(out.empty() && !engine.chainRunning());
                return;
            }
            break;
        case MsgServoRange:
            if (const auto range = parseServoRange(m)) {
                const auto entry = table.find(range->objectId);
                if (entry == table.end())
                    CHECK(table.size() == kMaxCalObjects);
                else
                    CHECK(entry->second.outputMin == range->outputMin && entry->second.outputMax == range->outputMax);
                CHECK(out.empty());
                return;
            }
            break;
        default: break;
        }
        CHECK(out.empty() && table.size() == entriesBefore);
    }

    // The chain asks about every entry in table order, one step at a time:
    // next comes the first entry (or the one after the one last asked
    // about), passing over the object under calibration.
    void checkChainStep(bool start, unsigned long asked, const std::vector<Message>& out) {
        const CVURN_CalObjectTable& table = engine.calObjects();
        auto expected = start ? table.begin() : table.upper_bound(asked);
        const unsigned long runObject = engine.runObject();
        if (expected != table.end() && runObject != 0 && expected->first == runObject) ++expected;
        if (table.empty()) {
            CHECK(out.empty());
        } else if (expected == table.end()) {
            CHECK(out.empty() && !engine.chainRunning());
            m_tableDue = true;
        } else {
            CHECK(engine.chainRunning() && engine.calStateCursor()->first == expected->first);
            if (engine.isOpen()) CHECK(!out.empty() && parseObjectId(out[0]) == expected->first);
        }
    }

    void checkObjectList(const Message& message, const CVURN_CalObjectTable& before, std::size_t powerBefore) {
        const CVURN_CalObjectTable& table = engine.calObjects();
        const std::list<unsigned long>& powerObjects = engine.powerObjects();
        const std::vector<std::uint32_t> ids = parseObjectList(message);
        std::vector<unsigned long> powers;
        std::set<unsigned long> calibratable;
        for (const std::uint32_t id : ids) {
            if (isCalibratable(id)) {
                calibratable.insert(id);
                const auto entry = table.find(id);
                // The object under calibration keeps the state it had
                // when its run began.
                if (entry == table.end())
                    CHECK(table.size() == kMaxCalObjects);
                else if (id != engine.runObject())
                    CHECK(!entry->second.calibrated);
            } else if (isPower(id)) {
                powers.push_back(id);
            }
        }
        // Entries that were there keep their ranges; new ones are only the
        // calibratable identifiers of the list.
        for (const auto& [id, entry] : before) {
            const auto now = table.find(id);
            CHECK(now != table.end());
            CHECK(now->second.outputMin == entry.outputMin && now->second.outputMax == entry.outputMax);
            if (!calibratable.count(id)) CHECK(now->second.calibrated == entry.calibrated);
        }
        for (const auto& entry : table) CHECK(before.count(entry.first) || calibratable.count(entry.first));
        // Power objects are appended in list order, duplicates kept, up to
        // the bound.
        const std::size_t kept = std::min(powers.size(), kMaxPowerObjects - powerBefore);
        CHECK(powerObjects.size() == powerBefore + kept);
        CHECK(std::equal(powers.begin(), powers.begin() + static_cast<std::ptrdiff_t>(kept),
                         std::next(powerObjects.begin(), static_cast<std::ptrdiff_t>(powerBefore))));
    }

    // The end of a pass: the names, then the table, each only if due.
    void finishPass() {
        const std::size_t rowsBefore = m_rows;
        m_heard.clear();
        m_inFinishPass = true;
        engine.finishPass();
        m_inFinishPass = false;
        std::vector<Heard> expected;
        if (m_passStem) {
            expected.push_back({Heard::Stem, m_stemRead != *m_passStem, *m_passStem});
            m_stemRead = m_passStem;
        }
        const bool outOfStep = rowsBefore > 0 && rowsBefore != engine.calObjects().size();
        if (m_tableDue || outOfStep) expected.push_back({Heard::TableReady});
        if (m_passExact) {
            CHECK(m_heard.size() == expected.size());
        } else {
            // A batch of several messages may have finished the chain unseen.
            CHECK(m_heard.size() >= expected.size() && m_heard.size() <= expected.size() + 1);
            if (m_heard.size() > expected.size()) expected.push_back({Heard::TableReady});
        }
        for (std::size_t i = 0; i < m_heard.size(); ++i)
            CHECK(m_heard[i].kind == expected[i].kind && m_heard[i].number == expected[i].number &&
                  m_heard[i].text == expected[i].text);
        CHECK(newOut().empty());
        CHECK(m_rows == 0 || m_rows == engine.calObjects().size());
        m_passStem.reset();
        m_tableDue = false;
        m_passOpen = false;
        m_passExact = true;
    }

    // --- the user ----------------------------------------------------------
    void selectAndBegin() {
        // The user acts between passes.
        if (m_passOpen) finishPass();
        const std::size_t row = m_in.byte();
        m_selectedRow = row < m_rows ? static_cast<long>(row) : -1;
        const std::uint8_t how = m_in.byte();
        if (m_selectedRow < 0 || !(how & 1) || engine.runObject() != 0 || !engine.isOpen()) return;

        const auto id = static_cast<std::uint32_t>(std::next(engine.calObjects().begin(), m_selectedRow)->first);
        m_heard.clear();
        m_runKind = engine.beginRun(id);
        const std::vector<Message> out = newOut();
        const bool sending = !engine.broken();
        if (isAnalogInput(id)) {
            CHECK(m_runKind == ClientEngine::RunKind::AnalogInput && engine.runObject() == id);
            if (sending)
                CHECK(out.size() == 2 && isIdMessage(out[0], MsgCalBegin, id) && isIdMessage(out[1], MsgInputStart, id));
        } else if (isServoGauge(id)) {
            CHECK(m_runKind == ClientEngine::RunKind::ServoGauge && engine.runObject() == id);
            if (sending) CHECK(out.size() == 1 && isIdMessage(out[0], MsgCalBegin, id));
        } else {
            // No wizard: the run is over at once.
            CHECK(m_runKind == ClientEngine::RunKind::None && engine.runObject() == 0);
            CHECK(m_heard.size() == 1 && m_heard[0].kind == Heard::TableEmptied);
            if (sending)
                CHECK(out.size() == 3 && isIdMessage(out[0], MsgCalBegin, id) && isIdMessage(out[1], MsgCalEnd, id) &&
                      isListRequest(out[2]));
            return;
        }
        if (how & 2) {
            // The connection was found gone at once: no wizard comes.
            close();
            engine.abandonRun();
            CHECK(engine.runObject() == 0);
        }
    }

    void endRun() {
        const auto id = static_cast<std::uint32_t>(engine.runObject());
        std::optional<CalRecord> record;
        if (m_in.byte() & 1)
            record = CalRecord{m_in.word(), m_in.word(), m_in.byte() & 1 ? kNoCenter : m_in.word()};
        const bool analog = m_runKind == ClientEngine::RunKind::AnalogInput;
        m_heard.clear();
        const std::uint64_t queuedBefore = m_queued;
        engine.endRun(record);
        const std::vector<Message> out = newOut();
        CHECK(engine.runObject() == 0);

        std::vector<Message> expected;
        const auto append = [&](const Bytes& bytes) { expected.push_back(frameAll(bytes.data(), bytes.size())[0]); };
        if (record)
            append(buildCalStore(id, *record));
        if (analog) append(buildInputStop(id));
        append(buildCalEnd(id));
        append(buildObjectListRequest());
        // All of it, or (closed, or the outbox filled up) the first part.
        CHECK(out.size() <= expected.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            CHECK(out[i].type == expected[i].type && out[i].payload == expected[i].payload);
        if (engine.isOpen() && !engine.broken()) CHECK(out.size() == expected.size());

        const bool stored = record && !out.empty();
        if (stored) {
            // A newer record for the object replaces the one watched; the
            // engine keeps the latest 64.
            const auto old = findWatch(id);
            if (old != m_watches.end()) m_watches.erase(old);
            if (m_watches.size() >= 64) m_watches.erase(m_watches.begin());
            m_watches.push_back({id, *record, true, queuedBefore + out[0].length()});
        }
        const bool told = !m_heard.empty() && m_heard[0].kind == Heard::NotStored;
        CHECK(told == (record && !stored));
        CHECK(m_heard.size() == (told ? 2u : 1u) && m_heard.back().kind == Heard::TableEmptied);
    }

    // --- the connection --------------------------------------------------
    void close() {
        m_heard.clear();
        engine.close();
        CHECK(!engine.isOpen() && !engine.broken() && engine.pendingSize() == 0 && engine.bufferedInput() == 0);
        CHECK(engine.calObjects().empty() && engine.powerObjects().empty() && !engine.chainRunning());
        CHECK(!m_heard.empty() && m_heard[0].kind == Heard::TableEmptied);
        // Each record in the order sent: one that did not leave whole is
        // not stored; one sent whole and not answered for gets no answer,
        // unless several messages in one read may have answered it unseen.
        std::size_t next = 1;
        for (const Watch& w : m_watches) {
            const bool lost = w.end && m_sent < *w.end;
            const bool told = next < m_heard.size() &&
                              (lost ? m_heard[next].kind == Heard::NotStored
                                    : m_heard[next].kind == Heard::Judged &&
                                          m_heard[next].number == static_cast<std::int64_t>(w.id) &&
                                          m_heard[next].text == std::to_string(static_cast<int>(StoreVerdict::NoAnswer)));
            CHECK(told || (!lost && !w.certain));
            if (told) ++next;
        }
        CHECK(next == m_heard.size());
        m_watches.clear();
        // A new connection learns afresh.
        m_minimums.reset();
        // Dropped bytes are gone as sent ones are.
        m_outbox.clear();
        m_sent = m_queued;
        m_mirror.reset();
        m_wirePos = m_wire.size();
        m_passStem.reset();
        m_passOpen = false;
        m_passExact = true;
    }

    void checkOpening() {
        const std::vector<Message> out = newOut();
        CHECK(out.size() == 3 && out[0].type == MsgVersionRequest && out[1].type == MsgNamesStemRequest &&
              isListRequest(out[2]));
        m_stemRead.reset();
    }

    // After a break nothing more is handled; the window then closes.
    void afterBreak() {
        const std::size_t pending = engine.pendingSize();
        const std::size_t entries = engine.calObjects().size();
        const Bytes more = buildConnectDisconnectNotice();
        engine.feed(more.data(), more.size());
        m_heard.clear();
        CHECK(!engine.handleWaiting());
        CHECK(m_heard.empty() && engine.pendingSize() == pending && engine.calObjects().size() == entries);
        close();
    }

    // --- bytes out -------------------------------------------------------
    // Messages queued since the last look. The bytes already pending are
    // unchanged, and what was added frames into whole messages.
    std::vector<Message> newOut() {
        const std::size_t pending = engine.pendingSize();
        CHECK(pending <= ClientEngine::kMaxOutboxBytes);
        CHECK(pending >= m_outbox.size());
        CHECK(m_outbox.empty() || std::memcmp(engine.pendingData(), m_outbox.data(), m_outbox.size()) == 0);
        const std::uint8_t* added = engine.pendingData() + m_outbox.size();
        const std::size_t addedSize = pending - m_outbox.size();
        std::vector<Message> out = frameAll(added, addedSize);
        m_outbox.insert(m_outbox.end(), added, added + addedSize);
        m_queued += addedSize;
        return out;
    }

    // newOut for a great many outputs, without a message object each.
    void takeOutputs() {
        const std::size_t pending = engine.pendingSize();
        CHECK(pending >= m_outbox.size() && pending <= ClientEngine::kMaxOutboxBytes);
        const std::uint8_t* added = engine.pendingData() + m_outbox.size();
        const std::size_t addedSize = pending - m_outbox.size();
        for (std::size_t at = 0; at < addedSize; at += 12) {
            CHECK(at + 12 <= addedSize);
            const Header header = parseHeader(added + at);
            CHECK(header.type == MsgSetOutput && header.length == 12);
        }
        m_outbox.insert(m_outbox.end(), added, added + addedSize);
        m_queued += addedSize;
    }

    void sent(std::size_t count) {
        CHECK(newOut().empty());
        engine.sent(count);
        m_outbox.erase(m_outbox.begin(), m_outbox.begin() + static_cast<std::ptrdiff_t>(count));
        m_sent += count;
        for (Watch& w : m_watches)
            if (w.end && m_sent >= *w.end) w.end.reset();
        CHECK(engine.pendingSize() == m_outbox.size());
        CHECK(m_outbox.empty() || std::memcmp(engine.pendingData(), m_outbox.data(), m_outbox.size()) == 0);
    }

    void checkInvariants() {
        const CVURN_CalObjectTable& table = engine.calObjects();
        const auto cursor = engine.calStateCursor();
        CHECK(cursor == table.end() || table.find(cursor->first) == cursor);
        if (!m_passOpen) CHECK(m_rows == 0 || m_rows == table.size());
        CHECK(m_selectedRow < static_cast<long>(m_rows));
        CHECK(table.size() <= kMaxCalObjects && engine.powerObjects().size() <= kMaxPowerObjects);
        CHECK(newOut().empty());
    }

    // Only server messages add to the table and the power-object list.
    void checkContents() const {
        for (const unsigned long id : engine.powerObjects()) CHECK(isPower(static_cast<std::uint32_t>(id)));
        for (const auto& entry : engine.calObjects())
            CHECK(isCalibratable(static_cast<std::uint32_t>(entry.first)) || m_namedByAnswers.count(entry.first));
    }

public:
    ClientEngine engine{*this};

private:
    Input& m_in;

    // Server bytes made so far; those before m_wirePos have been fed.
    Bytes m_wire;
    std::size_t m_wirePos = 0;
    // Frames the fed bytes apart from the engine.
    MessageFramer m_mirror;

    // The window: rows of its device list, its selection.
    std::size_t m_rows = 0;
    long m_selectedRow = -1;
    ClientEngine::RunKind m_runKind = ClientEngine::RunKind::None;

    std::vector<Heard> m_heard;
    bool m_inFinishPass = false;
    // Since the last finishPass: bytes handled, each batch seen message by
    // message, the chain seen to finish, the last names stem.
    bool m_passOpen = false;
    bool m_passExact = true;
    bool m_tableDue = false;
    std::optional<std::string> m_passStem;
    // The stem this connection has read.
    std::optional<std::string> m_stemRead;

    // The pending bytes as last seen; counts of bytes queued and sent on this
    // run.
    Bytes m_outbox;
    std::uint64_t m_queued = 0;
    std::uint64_t m_sent = 0;
    // The records that left, in the order sent.
    std::vector<Watch> m_watches;
    // Whether this connection's read-backs showed the server reporting
    // minimums; none until one shows it.
    std::optional<bool> m_minimums;

    // Whether the next answer for the chain says "not calibrated".
    bool m_answerNone = false;

    // Identifiers that state or range answers named: the only way other
    // kinds get into the table.
    std::set<unsigned long> m_namedByAnswers;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Harness harness(in);
    harness.run();
    return 0;
}
