// Every message type of the protocol in one table: its number, name,
// direction, length and payload fields. The builders, the parsers and
// describeMessage read their lengths, field counts and names from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vurn {

enum MessageType : std::uint16_t {
    // tool to server
    MsgSetOutput = 0x0001,
    MsgInputStart = 0x0101,
    MsgInputStop = 0x0102,
    MsgRegisterConnectDisconnect = 0x0103,
    MsgObjectListRequest = 0x0201,
    MsgVersionRequest = 0x0301,
    MsgNamesStemRequest = 0x0302,
    MsgCalBegin = 0x0501,
    MsgCalEnd = 0x0502,
    MsgCalStateRequest = 0x0503,
    MsgCalStore = 0x0504,
    MsgServoRangeRequest = 0x0505,
    // server to tool
    MsgInputValue = 0x0081,
    MsgValueNotice = 0x0082,
    MsgConnectNotice = 0x0181,
    MsgDisconnectNotice = 0x0182,
    MsgObjectList = 0x0281,
    MsgServerVersion = 0x0381,
    MsgNamesStem = 0x0382,
    MsgCalState = 0x0581,
    MsgServoRange = 0x0582,
};

// The type's name ("MsgCalBegin"), or nullptr for a type outside the catalogue.
// Both notice types are named "MsgConnectDisconnectNotice".
const char* messageTypeName(std::uint16_t type);

// The total length of a catalogue type that always has one length, or 0 for a
// variable-length or unknown type.
std::size_t fixedMessageLength(std::uint16_t type);

enum class Direction : std::uint8_t {
    ToServer,  // the tool sends it
    ToTool,    // the server sends it
};

// How a payload is laid out.
enum class Payload : std::uint8_t {
    None,     // header only
    Words,    // the 32-bit words in `fields`
    Opaque,   // bytes that are not interpreted
    Version,  // major, minor (8 bits each), build (16 bits)
    Text,     // text ended by a NUL
    IdList,   // object identifiers up to the end
    State,    // the words of a calibration state, shown with whether it counts as calibrated
};

// How a payload word is shown in traces.
enum class Show : std::uint8_t {
    Id,        // display form of an object identifier
    Unsigned,  // decimal
    Signed,    // decimal, two's complement
    Hex,       // 0x and 8 digits
};

struct WireField {
    const char* name;
    Show show;
};

constexpr std::size_t kMaxWireFields = 4;

struct WireEntry {
    std::uint16_t type;
    const char* name;
    Direction direction;
    // Total length with the header, or 0 for a variable length.
    std::size_t length;
    Payload payload;
    // The payload words, for Payload::Words and State; `fieldCount` of them.
    std::size_t fieldCount;
    WireField fields[kMaxWireFields];
};

struct WireCatalogue {
    const WireEntry* first;
    const WireEntry* last;
    const WireEntry* begin() const { return first; }
    const WireEntry* end() const { return last; }
};

// Every entry: what the tool sends first, then what the server sends. The
// two connect/disconnect notice types are two entries of one name.
WireCatalogue wireCatalogue();

// The entry of `type`, or nullptr for a type outside the catalogue.
const WireEntry* findWireEntry(std::uint16_t type);

}  // namespace vurn
