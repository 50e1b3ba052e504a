// A client engine with a listener that writes down what it hears, for tests
// that play the server's part byte by byte and read back what the engine
// would send.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/ClientEngine.h"
#include "names/ObjectId.h"

namespace vurn {

// Each notification as a line ("tableReady", "namesStem demo new"); the
// rows it shows are those of a window: none after tableEmptied, one per
// entry after tableReady.
class RecordingListener : public ClientListener {
public:
    void watch(const ClientEngine& engine) { m_engine = &engine; }
    // What was heard since the last call.
    std::vector<std::string> take() { return std::exchange(m_heard, {}); }

    void tableEmptied() override {
        m_rows = 0;
        m_heard.emplace_back("tableEmptied");
    }
    void tableReady() override {
        m_rows = m_engine->calObjects().size();
        m_heard.emplace_back("tableReady");
    }
    std::size_t shownRows() const override { return m_rows; }
    void serverVersion(const ServerVersion& version) override {
        m_heard.push_back("serverVersion " + std::to_string(version.major) + "." +
                          std::to_string(version.minor) + "." + std::to_string(version.build));
    }
    void namesStem(const std::string& stem, bool newFile) override {
        m_heard.push_back("namesStem " + stem + (newFile ? " new" : " same"));
    }
    void inputValue(std::int32_t value) override { m_heard.push_back("inputValue " + std::to_string(value)); }
    void objectLost() override { m_heard.emplace_back("objectLost"); }
    void recordNotStored() override { m_heard.emplace_back("recordNotStored"); }
    // "recordJudged 0x12305400 NotStored 10..20/15 reported 0..100/50"
    void recordJudged(const StoreReport& report) override {
        m_heard.push_back("recordJudged " + displayForm(static_cast<ObjectId>(report.objectId)) + " " +
                          verdictName(report.verdict) + " " + recordText(report.sent) +
                          (report.reported ? " reported " + recordText(*report.reported) : ""));
    }

    static std::string verdictName(StoreVerdict verdict) {
        switch (verdict) {
        case StoreVerdict::Stored: return "Stored";
        case StoreVerdict::MinimumNotReported: return "MinimumNotReported";
        case StoreVerdict::NotStored: return "NotStored";
        case StoreVerdict::ObjectGone: return "ObjectGone";
        case StoreVerdict::NoAnswer: return "NoAnswer";
        }
        return "?";
    }
    static std::string recordText(const CalRecord& r) {
        return std::to_string(signedWord(r.minimum)) + ".." + std::to_string(signedWord(r.maximum)) + "/" +
               std::to_string(signedWord(r.center));
    }

private:
    const ClientEngine* m_engine = nullptr;
    std::vector<std::string> m_heard;
    std::size_t m_rows = 0;
};

struct EngineSession {
    RecordingListener listener;
    ClientEngine engine{listener};

    EngineSession() { listener.watch(engine); }

    // The pending messages, all of them taken by the socket.
    std::vector<Message> takePending() {
        MessageFramer framer;
        framer.addData(engine.pendingData(), engine.pendingSize());
        std::vector<Message> out;
        Message message;
        while (framer.next(message) == MessageFramer::Status::Message) out.push_back(message);
        EXPECT_EQ(framer.buffered(), 0u) << "pending bytes end inside a message";
        engine.sent(engine.pendingSize());
        return out;
    }

    // The pending messages as describeMessage gives them, all taken.
    std::vector<std::string> takeSent() {
        std::vector<std::string> out;
        for (const Message& message : takePending()) out.push_back(describeMessage(message));
        return out;
    }

    std::vector<std::string> heard() { return listener.take(); }

    // One read: the messages arrive together and are handled in one pass.
    bool serverSends(const std::vector<Bytes>& messages) {
        Bytes wire;
        for (const Bytes& m : messages) appendMessage(wire, m);
        return engine.receive(wire.data(), wire.size());
    }

    // Connected, with the opening requests gone out.
    void connect() {
        engine.open();
        takeSent();
    }

    // Connected, the table read from `list` and shown, every entry not
    // calibrated; nothing left to send or hear.
    void showTable(const std::vector<std::uint32_t>& list) {
        connect();
        serverSends({buildObjectList(list)});
        answerChain();
        takeSent();
        heard();
    }

    // Answers every state request of the chain until it asks no more.
    void answerChain() {
        for (;;) {
            std::vector<Bytes> answers;
            for (const Message& message : takePending())
                if (message.type == MsgCalStateRequest)
                    answers.push_back(buildCalState(*parseObjectId(message), 0, 0xFFFFFFFF, 0xFFFFFFFF));
            if (answers.empty()) return;
            serverSends(answers);
        }
    }

    // Each entry as "0x12305300 calibrated 0..0".
    std::vector<std::string> table() const {
        std::vector<std::string> out;
        for (const auto& [id, entry] : engine.calObjects())
            out.push_back(displayForm(static_cast<ObjectId>(id)) +
                          (entry.calibrated ? " calibrated " : " not-calibrated ") +
                          std::to_string(entry.outputMin) + ".." + std::to_string(entry.outputMax));
        return out;
    }
};

// One step of a conversation: what happens, then what goes out and what the
// listener hears.
struct Step {
    std::function<void(EngineSession&)> act;
    std::vector<std::string> out;
    std::vector<std::string> heard;
};

// The server sends these messages in one read.
inline std::function<void(EngineSession&)> sends(std::vector<Bytes> messages) {
    return [messages](EngineSession& s) { EXPECT_TRUE(s.serverSends(messages)); };
}

inline void play(EngineSession& session, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        steps[i].act(session);
        EXPECT_EQ(session.takeSent(), steps[i].out);
        EXPECT_EQ(session.heard(), steps[i].heard);
    }
}

// How messages to the server are described.
inline std::string idMessage(const char* name, std::uint32_t id) {
    return std::string(name) + " len=8 id=" + displayForm(id);
}
inline const std::string kListRequest = "MsgObjectListRequest len=8 word=0";

// The state query for one entry, with the range request of a servo gauge.
inline std::vector<std::string> stateQuery(std::uint32_t id, bool servo) {
    std::vector<std::string> out{idMessage("MsgCalBegin", id), idMessage("MsgCalStateRequest", id)};
    if (servo) out.push_back(idMessage("MsgServoRangeRequest", id));
    out.push_back(idMessage("MsgCalEnd", id));
    return out;
}

inline Bytes calibratedState(std::uint32_t id) { return buildCalState(id, 0, 100, 50); }
inline Bytes uncalibratedState(std::uint32_t id) { return buildCalState(id, 0, 0xFFFFFFFF, 0xFFFFFFFF); }

// Identifiers of every kind.
constexpr std::uint32_t kTwoPoint = 0x12305300;    // analog input
constexpr std::uint32_t kThreePoint = 0x12305400;  // analog input with a center
constexpr std::uint32_t kUnusedInput = 0x12305500;
constexpr std::uint32_t kServo = 0x12381000;
constexpr std::uint32_t kPoweredServo = 0x12384200;
constexpr std::uint32_t kUnusedServo = 0x12384300;
constexpr std::uint32_t kPower = 0x12389000;

// One of each, table entries in identifier order: kTwoPoint, kThreePoint,
// kServo, kPoweredServo.
inline const std::vector<std::uint32_t> kSeven = {kTwoPoint,     kThreePoint,  kUnusedInput, kPoweredServo,
                                                  kUnusedServo, kServo,       kPower};

}  // namespace vurn
