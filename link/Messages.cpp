/*
 * Translates between C++ values and the big-endian bytes of VURN messages. Builders write the
 * header first, with the final length, and then append the payload, so the length must be known
 * before the payload is written. For fixed layouts that length comes from the catalogue, whose
 * entries the parsers and the trace line use too. Parsers go by payload size and do not look at
 * the message type, so the caller must pick the right one.
 */
#include "link/Messages.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "link/WireCatalogue.h"
#include "names/ObjectId.h"

namespace vurn {

namespace {

// The lookup result is dereferenced unchecked, so `type` must be in the catalogue;
// describeMessage, which takes any type, calls findWireEntry itself and tests for null.
const WireEntry& entryOf(std::uint16_t type) { return *findWireEntry(type); }

Bytes withHeader(std::uint16_t type, std::size_t length) {
    Bytes out;
    out.reserve(length);
    putU16(out, type);
    // The field has 16 bits, so callers keep `length` at or below 65535; it counts the header too,
    // and the caller then appends exactly length - 4 bytes.
    putU16(out, static_cast<std::uint16_t>(length));
    return out;
}

// A message of the catalogue's words type: its length and word count are the
// entry's.
Bytes wordMessage(std::uint16_t type, std::initializer_list<std::uint32_t> words) {
    // The number of words must fit the entry: the four words of MsgCalStore need a catalogue
    // length of 4 + 4 * 4 = 20, or the header would announce a size other than what is written.
    Bytes out = withHeader(type, entryOf(type).length);
    for (std::uint32_t w : words) putU32(out, w);
    return out;
}

// A message of a fixed-length type with only a header.
Bytes headerMessage(std::uint16_t type) { return withHeader(type, entryOf(type).length); }

// Whether `m` holds the whole payload of `type`'s fixed length.
bool holds(const Message& m, std::uint16_t type) {
    return kHeaderSize + m.payload.size() >= entryOf(type).length;
}

using Words = std::array<std::uint32_t, kMaxWireFields>;

// The payload words of `type`'s entry, when `m` holds them all.
std::optional<Words> wordsOf(const Message& m, std::uint16_t type) {
    const WireEntry& e = entryOf(type);
    // Guards the reads below: three fields need 12 payload bytes. Slots past fieldCount stay zero.
    if (m.payload.size() < 4 * e.fieldCount) return std::nullopt;
    Words w{};
    for (std::size_t i = 0; i < e.fieldCount; ++i) w[i] = getU32(m.payload.data() + 4 * i);
    return w;
}

// "V2.05.0017"
std::string versionNumber(const ServerVersion& v) {
    // The longest text, V255.255.65535, takes 14 characters and the NUL.
    char text[32];
    std::snprintf(text, sizeof text, "V%u.%02u.%04u", unsigned{v.major}, unsigned{v.minor}, unsigned{v.build});
    return text;
}

// The same word reads differently by `show`: 0xFFFFFFFF gives 4294967295 as Unsigned and -1 as
// Signed.
std::string shown(std::uint32_t word, Show show) {
    switch (show) {
    case Show::Id: return displayForm(word);
    case Show::Unsigned: return std::to_string(word);
    case Show::Signed: return std::to_string(static_cast<std::int32_t>(word));
    case Show::Hex: return hex32(word);
    }
    return {};
}

}  // namespace

Header parseHeader(const std::uint8_t* p) { return Header{getU16(p), getU16(p + 2)}; }

void putU16(Bytes& out, std::uint16_t v) {
    // The cast keeps the low 8 bits, so 0x1234 goes out as 12 34 whatever the host's byte order.
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void putU32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

std::uint16_t getU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t getU32(const std::uint8_t* p) {
    // Each byte is widened to unsigned 32 bits before the shift: promoted to int, a first byte of
    // 0x80 or more would be shifted into the sign bit.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

Bytes buildSetOutput(std::uint32_t objectId, std::uint32_t value) {
    return wordMessage(MsgSetOutput, {objectId, value});
}

Bytes buildInputStart(std::uint32_t objectId) { return wordMessage(MsgInputStart, {objectId}); }
Bytes buildInputStop(std::uint32_t objectId) { return wordMessage(MsgInputStop, {objectId}); }
Bytes buildRegisterConnectDisconnect() { return headerMessage(MsgRegisterConnectDisconnect); }
// Unlike the two requests after it, this one carries a payload: a single zero word.
Bytes buildObjectListRequest() { return wordMessage(MsgObjectListRequest, {0}); }
Bytes buildVersionRequest() { return headerMessage(MsgVersionRequest); }
Bytes buildNamesStemRequest() { return headerMessage(MsgNamesStemRequest); }
Bytes buildCalBegin(std::uint32_t objectId) { return wordMessage(MsgCalBegin, {objectId}); }
Bytes buildCalEnd(std::uint32_t objectId) { return wordMessage(MsgCalEnd, {objectId}); }
Bytes buildCalStateRequest(std::uint32_t objectId) { return wordMessage(MsgCalStateRequest, {objectId}); }

Bytes buildCalStore(std::uint32_t objectId, std::uint32_t minimum, std::uint32_t maximum,
                    std::uint32_t center) {
    return wordMessage(MsgCalStore, {objectId, minimum, maximum, center});
}

Bytes buildCalStore(std::uint32_t objectId, const CalRecord& record) {
    return buildCalStore(objectId, record.minimum, record.maximum, record.center);
}

Bytes buildServoRangeRequest(std::uint32_t objectId) {
    return wordMessage(MsgServoRangeRequest, {objectId});
}

Bytes buildInputValue(std::uint32_t objectId, std::int32_t value) {
    // A negative value travels as its two's complement bits: -2 goes out as FF FF FF FE, and
    // parseInputValue casts it back.
    return wordMessage(MsgInputValue, {objectId, static_cast<std::uint32_t>(value)});
}

Bytes buildValueNotice(const std::uint8_t (&data)[8]) {
    // The array reference fixes the payload at 8 bytes, so the catalogue length of this type has
    // to be 12.
    Bytes out = headerMessage(MsgValueNotice);
    out.insert(out.end(), data, data + 8);
    return out;
}

// Either notice type; both have the one length.
Bytes buildConnectDisconnectNotice(std::uint16_t type) {
    return withHeader(type, entryOf(MsgConnectNotice).length);
}

Bytes buildObjectList(const std::vector<std::uint32_t>& objectIds) {
    // Capping the count keeps the length within 16 bits: 16382 identifiers make 4 + 65528 = 65532
    // bytes.
    const std::size_t count = std::min(objectIds.size(), kMaxListedObjects);
    Bytes out = withHeader(MsgObjectList, kHeaderSize + 4 * count);
    for (std::size_t i = 0; i < count; ++i) putU32(out, objectIds[i]);
    return out;
}

Bytes buildServerVersion(std::uint8_t major, std::uint8_t minor, std::uint16_t build) {
    Bytes out = headerMessage(MsgServerVersion);
    out.push_back(major);
    out.push_back(minor);
    putU16(out, build);
    return out;
}

Bytes buildNamesStem(const std::string& stem) {
    // One byte is kept back for the NUL, which leaves 65535 - 4 - 1 = 65530 bytes of text.
    const std::size_t textSize = std::min(stem.size(), kMaxMessageSize - kHeaderSize - 1);
    Bytes out = withHeader(MsgNamesStem, kHeaderSize + textSize + 1);
    out.insert(out.end(), stem.begin(), stem.begin() + static_cast<std::ptrdiff_t>(textSize));
    out.push_back(0);
    return out;
}

Bytes buildCalState(std::uint32_t objectId, std::uint32_t first, std::uint32_t second,
                    std::uint32_t third) {
    return wordMessage(MsgCalState, {objectId, first, second, third});
}

Bytes buildServoRange(std::uint32_t objectId, std::uint32_t outputMin, std::uint32_t outputMax) {
    return wordMessage(MsgServoRange, {objectId, outputMin, outputMax});
}

Bytes buildMessage(std::uint16_t type, const Bytes& payload) {
    // A payload over 65531 bytes is cut, since the length field could not express it.
    const std::size_t size = std::min(payload.size(), kMaxMessageSize - kHeaderSize);
    Bytes out = withHeader(type, kHeaderSize + size);
    out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(size));
    return out;
}

void appendMessage(Bytes& out, const Bytes& message) { out.insert(out.end(), message.begin(), message.end()); }

Bytes joinMessages(std::initializer_list<Bytes> messages) {
    Bytes out;
    for (const Bytes& m : messages) appendMessage(out, m);
    return out;
}

std::optional<InputValue> parseInputValue(const Message& m) {
    const auto w = wordsOf(m, MsgInputValue);
    if (!w) return std::nullopt;
    return InputValue{(*w)[0], static_cast<std::int32_t>((*w)[1])};
}

std::optional<ServerVersion> parseServerVersion(const Message& m) {
    if (!holds(m, MsgServerVersion)) return std::nullopt;
    // The payload bytes 02 05 00 11 give major 2, minor 5 and build 17; only the build is a 16-bit
    // number.
    return ServerVersion{m.payload[0], m.payload[1], getU16(m.payload.data() + 2)};
}

std::string versionText(const ServerVersion& v) { return "VURN " + versionNumber(v); }

std::optional<CalState> parseCalState(const Message& m) {
    const auto w = wordsOf(m, MsgCalState);
    if (!w) return std::nullopt;
    return CalState{(*w)[0], (*w)[1], (*w)[2], (*w)[3]};
}

std::optional<ServoRange> parseServoRange(const Message& m) {
    const auto w = wordsOf(m, MsgServoRange);
    if (!w) return std::nullopt;
    // The identifier comes first on the wire, while the range sits in the OutputRange base;
    // assigning by name keeps the two orders apart.
    ServoRange range;
    range.objectId = (*w)[0];
    range.outputMin = (*w)[1];
    range.outputMax = (*w)[2];
    return range;
}

std::vector<std::uint32_t> parseObjectList(const Message& m) {
    // Rounding down keeps the loop within the payload: 10 bytes give 2 identifiers. An empty
    // payload gives an empty list.
    std::vector<std::uint32_t> ids(m.payload.size() / 4);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = getU32(m.payload.data() + 4 * i);
    return ids;
}

std::string parseNamesStem(const Message& m) {
    const auto end = std::find(m.payload.begin(), m.payload.end(), std::uint8_t{0});
    return std::string(m.payload.begin(), end);
}

std::optional<std::uint32_t> parseObjectId(const Message& m) {
    if (m.payload.size() < 4) return std::nullopt;
    return getU32(m.payload.data());
}

std::optional<SetOutput> parseSetOutput(const Message& m) {
    const auto w = wordsOf(m, MsgSetOutput);
    if (!w) return std::nullopt;
    return SetOutput{(*w)[0], (*w)[1]};
}

std::optional<CalStore> parseCalStore(const Message& m) {
    const auto w = wordsOf(m, MsgCalStore);
    if (!w) return std::nullopt;
    // The inner braces fill the CalRecord base, which aggregate initialization takes before
    // objectId, although the identifier is word 0 on the wire.
    return CalStore{{(*w)[1], (*w)[2], (*w)[3]}, (*w)[0]};
}

// Accepts any framed message. An unknown type yields its number and length; a words message that
// is too short yields the head and the expected length without fields, such as "MsgCalBegin len=4
// (expected 8)".
std::string describeMessage(const Message& m) {
    char head[64];
    const WireEntry* e = findWireEntry(m.type);
    if (e)
        std::snprintf(head, sizeof head, "%s len=%zu", e->name, m.length());
    else
        std::snprintf(head, sizeof head, "type=0x%04X len=%zu", static_cast<unsigned>(m.type),
                      m.length());
    std::string text = head;
    if (!e) return text;
    // An entry length of 0 turns this remark off; otherwise both longer and shorter messages get
    // it.
    if (e->length != 0 && e->length != m.length())
        text += " (expected " + std::to_string(e->length) + ")";

    switch (e->payload) {
    case Payload::None:
    case Payload::Opaque: break;
    case Payload::Words:
        if (const auto w = wordsOf(m, m.type))
            for (std::size_t i = 0; i < e->fieldCount; ++i)
                text += std::string(" ") + e->fields[i].name + "=" + shown((*w)[i], e->fields[i].show);
        break;
    case Payload::State:
        if (auto s = parseCalState(m))
            text += " id=" + displayForm(s->objectId) + " values=" + hex32(s->first) + "," +
                    hex32(s->second) + "," + hex32(s->third) +
                    (s->calibrated() ? " calibrated" : " not-calibrated");
        break;
    case Payload::Version:
        if (auto v = parseServerVersion(m)) text += " " + versionNumber(*v);
        break;
    case Payload::Text: text += " stem=\"" + parseNamesStem(m) + "\""; break;
    case Payload::IdList: {
        const auto ids = parseObjectList(m);
        text += " count=" + std::to_string(ids.size());
        // Keeps the line short: 20 identifiers show as count=20, the first 16 and then dots.
        for (std::size_t i = 0; i < ids.size() && i < 16; ++i) text += " " + displayForm(ids[i]);
        if (ids.size() > 16) text += " ...";
        break;
    }
    }
    return text;
}

}  // namespace vurn
