// Messages exchanged with a VURN server: builders and parsers. The type
// numbers and layouts are the catalogue's (WireCatalogue.h).
//
// Every message is a 4-byte header (16-bit type, 16-bit total length, both
// big-endian) followed by its payload. Builders return the whole message,
// ready for a single write; parsers take a framed message (see MessageFramer)
// and give its fields in host order. Nothing here depends on the GUI toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "link/CalRecord.h"
#include "link/OutputRange.h"
#include "link/WireCatalogue.h"

namespace vurn {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kServerPort = 21843;
// The server the programs reach unless told another.
constexpr char kDefaultHost[] = "localhost";
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kMaxMessageSize = 0xFFFF;
// The most identifiers one object list carries: 16382.
constexpr std::size_t kMaxListedObjects = (kMaxMessageSize - kHeaderSize) / 4;

// One framed message. `payload` holds the bytes after the header, exactly as
// many as the length field announced minus 4.
struct Message {
    std::uint16_t type = 0;
    Bytes payload;

    std::size_t length() const { return kHeaderSize + payload.size(); }
};

struct Header {
    std::uint16_t type = 0;
    std::uint16_t length = 0;
};

// Reads the 4 header bytes at `p`.
Header parseHeader(const std::uint8_t* p);

// Big-endian helpers used by the builders and parsers.
void putU16(Bytes& out, std::uint16_t v);
void putU32(Bytes& out, std::uint32_t v);
std::uint16_t getU16(const std::uint8_t* p);
std::uint32_t getU32(const std::uint8_t* p);

// --- builders: messages the tool sends --------------------------------------
Bytes buildSetOutput(std::uint32_t objectId, std::uint32_t value);
Bytes buildInputStart(std::uint32_t objectId);
Bytes buildInputStop(std::uint32_t objectId);
Bytes buildRegisterConnectDisconnect();
Bytes buildObjectListRequest();
Bytes buildVersionRequest();
Bytes buildNamesStemRequest();
Bytes buildCalBegin(std::uint32_t objectId);
Bytes buildCalEnd(std::uint32_t objectId);
Bytes buildCalStateRequest(std::uint32_t objectId);
Bytes buildCalStore(std::uint32_t objectId, std::uint32_t minimum, std::uint32_t maximum,
                    std::uint32_t center);
Bytes buildCalStore(std::uint32_t objectId, const CalRecord& record);
Bytes buildServoRangeRequest(std::uint32_t objectId);

// --- builders: messages the server sends (stand-in server and test peers) ---
Bytes buildInputValue(std::uint32_t objectId, std::int32_t value);
Bytes buildValueNotice(const std::uint8_t (&data)[8]);
Bytes buildConnectDisconnectNotice(std::uint16_t type = MsgConnectNotice);
// Identifiers beyond kMaxListedObjects are left out.
Bytes buildObjectList(const std::vector<std::uint32_t>& objectIds);
Bytes buildServerVersion(std::uint8_t major, std::uint8_t minor, std::uint16_t build);
// The text followed by a NUL; text beyond what fits into one message is cut.
Bytes buildNamesStem(const std::string& stem);
Bytes buildCalState(std::uint32_t objectId, std::uint32_t first, std::uint32_t second,
                    std::uint32_t third);
Bytes buildServoRange(std::uint32_t objectId, std::uint32_t outputMin, std::uint32_t outputMax);

// Any message from its type and payload; the length is computed.
Bytes buildMessage(std::uint16_t type, const Bytes& payload);

// Built messages one after the other, so that several go out in one write.
void appendMessage(Bytes& out, const Bytes& message);
Bytes joinMessages(std::initializer_list<Bytes> messages);

// --- parsers ------------------------------------------------------------------
// A fixed-length message whose payload is shorter than its type needs gives
// std::nullopt; extra payload bytes are ignored.

struct InputValue {
    std::uint32_t objectId = 0;
    std::int32_t value = 0;
};
struct ServerVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint16_t build = 0;
};
struct CalState {
    std::uint32_t objectId = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    // Calibrated unless both the maximum and the center slot are empty
    // (kNoCenter, as in kNoCalibration).
    bool calibrated() const { return readsAsCalibrated(record()); }
    // The three values in the positions of MsgCalStore's minimum, maximum
    // and center: the stored record, for a server that reports it there.
    CalRecord record() const { return {first, second, third}; }
};
// The range of a MsgServoRange, and whose it is.
struct ServoRange : OutputRange {
    std::uint32_t objectId = 0;
};
struct SetOutput {
    std::uint32_t objectId = 0;
    std::uint32_t value = 0;
};
// The record of a MsgCalStore, and whose it is.
struct CalStore : CalRecord {
    std::uint32_t objectId = 0;
};

std::optional<InputValue> parseInputValue(const Message& m);
std::optional<ServerVersion> parseServerVersion(const Message& m);
// How the server's version is shown: "VURN V2.05.0017".
std::string versionText(const ServerVersion& version);
std::optional<CalState> parseCalState(const Message& m);
std::optional<ServoRange> parseServoRange(const Message& m);
// (payload size div 4) identifiers; 1 to 3 trailing bytes are ignored.
std::vector<std::uint32_t> parseObjectList(const Message& m);
// The text up to the first NUL, or the whole payload when there is none.
std::string parseNamesStem(const Message& m);

// Tool-to-server messages, for the stand-in server and test peers.
// The first payload word of any message that carries an object identifier.
std::optional<std::uint32_t> parseObjectId(const Message& m);
std::optional<SetOutput> parseSetOutput(const Message& m);
std::optional<CalStore> parseCalStore(const Message& m);

// "MsgCalBegin len=8 id=0x12305300": one line for traces and test failures.
std::string describeMessage(const Message& m);

}  // namespace vurn
