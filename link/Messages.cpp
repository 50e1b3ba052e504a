#include "link/Messages.h"

#include <algorithm>
#include <cstdio>

#include "names/ObjectId.h"

namespace vurn {

namespace {

Bytes withHeader(std::uint16_t type, std::size_t length) {
    Bytes out;
    out.reserve(length);
    putU16(out, type);
    putU16(out, static_cast<std::uint16_t>(length));
    return out;
}

Bytes idMessage(std::uint16_t type, std::uint32_t objectId) {
    Bytes out = withHeader(type, 8);
    putU32(out, objectId);
    return out;
}

// The payload word `index` if the payload holds it.
bool word(const Message& m, std::size_t index, std::uint32_t& out) {
    if (m.payload.size() < (index + 1) * 4) return false;
    out = getU32(m.payload.data() + index * 4);
    return true;
}

// "V2.05.0017"
std::string versionNumber(const ServerVersion& v) {
    char text[32];
    std::snprintf(text, sizeof text, "V%u.%02u.%04u", unsigned{v.major}, unsigned{v.minor}, unsigned{v.build});
    return text;
}

}  // namespace

const char* messageTypeName(std::uint16_t type) {
    switch (type) {
    case MsgSetOutput: return "MsgSetOutput";
    case MsgInputStart: return "MsgInputStart";
    case MsgInputStop: return "MsgInputStop";
    case MsgRegisterConnectDisconnect: return "MsgRegisterConnectDisconnect";
    case MsgObjectListRequest: return "MsgObjectListRequest";
    case MsgVersionRequest: return "MsgVersionRequest";
    case MsgNamesStemRequest: return "MsgNamesStemRequest";
    case MsgCalBegin: return "MsgCalBegin";
    case MsgCalEnd: return "MsgCalEnd";
    case MsgCalStateRequest: return "MsgCalStateRequest";
    case MsgCalStore: return "MsgCalStore";
    case MsgServoRangeRequest: return "MsgServoRangeRequest";
    case MsgInputValue: return "MsgInputValue";
    case MsgValueNotice: return "MsgValueNotice";
    case MsgConnectNotice:
    case MsgDisconnectNotice: return "MsgConnectDisconnectNotice";
    case MsgObjectList: return "MsgObjectList";
    case MsgServerVersion: return "MsgServerVersion";
    case MsgNamesStem: return "MsgNamesStem";
    case MsgCalState: return "MsgCalState";
    case MsgServoRange: return "MsgServoRange";
    default: return nullptr;
    }
}

std::size_t fixedMessageLength(std::uint16_t type) {
    switch (type) {
    case MsgRegisterConnectDisconnect:
    case MsgVersionRequest:
    case MsgNamesStemRequest:
    case MsgConnectNotice:
    case MsgDisconnectNotice: return 4;
    case MsgInputStart:
    case MsgInputStop:
    case MsgObjectListRequest:
    case MsgCalBegin:
    case MsgCalEnd:
    case MsgCalStateRequest:
    case MsgServoRangeRequest:
    case MsgServerVersion: return 8;
    case MsgSetOutput:
    case MsgInputValue:
    case MsgValueNotice: return 12;
    case MsgServoRange: return 16;
    case MsgCalStore:
    case MsgCalState: return 20;
    default: return 0;
    }
}

Header parseHeader(const std::uint8_t* p) { return Header{getU16(p), getU16(p + 2)}; }

void putU16(Bytes& out, std::uint16_t v) {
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
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

Bytes buildSetOutput(std::uint32_t objectId, std::uint32_t value) {
    Bytes out = withHeader(MsgSetOutput, 12);
    putU32(out, objectId);
    putU32(out, value);
    return out;
}

Bytes buildInputStart(std::uint32_t objectId) { return idMessage(MsgInputStart, objectId); }
Bytes buildInputStop(std::uint32_t objectId) { return idMessage(MsgInputStop, objectId); }
Bytes buildRegisterConnectDisconnect() { return withHeader(MsgRegisterConnectDisconnect, 4); }
Bytes buildObjectListRequest() { return idMessage(MsgObjectListRequest, 0); }
Bytes buildVersionRequest() { return withHeader(MsgVersionRequest, 4); }
Bytes buildNamesStemRequest() { return withHeader(MsgNamesStemRequest, 4); }
Bytes buildCalBegin(std::uint32_t objectId) { return idMessage(MsgCalBegin, objectId); }
Bytes buildCalEnd(std::uint32_t objectId) { return idMessage(MsgCalEnd, objectId); }
Bytes buildCalStateRequest(std::uint32_t objectId) { return idMessage(MsgCalStateRequest, objectId); }

Bytes buildCalStore(std::uint32_t objectId, std::uint32_t minimum, std::uint32_t maximum,
                    std::uint32_t center) {
    Bytes out = withHeader(MsgCalStore, 20);
    putU32(out, objectId);
    putU32(out, minimum);
    putU32(out, maximum);
    putU32(out, center);
    return out;
}

Bytes buildServoRangeRequest(std::uint32_t objectId) {
    return idMessage(MsgServoRangeRequest, objectId);
}

Bytes buildInputValue(std::uint32_t objectId, std::int32_t value) {
    Bytes out = withHeader(MsgInputValue, 12);
    putU32(out, objectId);
    putU32(out, static_cast<std::uint32_t>(value));
    return out;
}

Bytes buildValueNotice(const std::uint8_t (&data)[8]) {
    Bytes out = withHeader(MsgValueNotice, 12);
    out.insert(out.end(), data, data + 8);
    return out;
}

Bytes buildConnectDisconnectNotice(std::uint16_t type) { return withHeader(type, 4); }

Bytes buildObjectList(const std::vector<std::uint32_t>& objectIds) {
    const std::size_t count = std::min(objectIds.size(), (kMaxMessageSize - kHeaderSize) / 4);
    Bytes out = withHeader(MsgObjectList, kHeaderSize + 4 * count);
    for (std::size_t i = 0; i < count; ++i) putU32(out, objectIds[i]);
    return out;
}

Bytes buildServerVersion(std::uint8_t major, std::uint8_t minor, std::uint16_t build) {
    Bytes out = withHeader(MsgServerVersion, 8);
    out.push_back(major);
    out.push_back(minor);
    putU16(out, build);
    return out;
}

Bytes buildNamesStem(const std::string& stem) {
    const std::size_t textSize = std::min(stem.size(), kMaxMessageSize - kHeaderSize - 1);
    Bytes out = withHeader(MsgNamesStem, kHeaderSize + textSize + 1);
    out.insert(out.end(), stem.begin(), stem.begin() + static_cast<std::ptrdiff_t>(textSize));
    out.push_back(0);
    return out;
}

Bytes buildCalState(std::uint32_t objectId, std::uint32_t first, std::uint32_t second,
                    std::uint32_t third) {
    Bytes out = withHeader(MsgCalState, 20);
    putU32(out, objectId);
    putU32(out, first);
    putU32(out, second);
    putU32(out, third);
    return out;
}

Bytes buildServoRange(std::uint32_t objectId, std::uint32_t outputMin, std::uint32_t outputMax) {
    Bytes out = withHeader(MsgServoRange, 16);
    putU32(out, objectId);
    putU32(out, outputMin);
    putU32(out, outputMax);
    return out;
}

Bytes buildMessage(std::uint16_t type, const Bytes& payload) {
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
    InputValue v;
    std::uint32_t value = 0;
    if (!word(m, 0, v.objectId) || !word(m, 1, value)) return std::nullopt;
    v.value = static_cast<std::int32_t>(value);
    return v;
}

std::optional<ServerVersion> parseServerVersion(const Message& m) {
    if (m.payload.size() < 4) return std::nullopt;
    return ServerVersion{m.payload[0], m.payload[1], getU16(m.payload.data() + 2)};
}

std::string versionText(const ServerVersion& v) { return "VURN " + versionNumber(v); }

std::optional<CalState> parseCalState(const Message& m) {
    CalState s;
    if (!word(m, 0, s.objectId) || !word(m, 1, s.first) || !word(m, 2, s.second) ||
        !word(m, 3, s.third))
        return std::nullopt;
    return s;
}

std::optional<ServoRange> parseServoRange(const Message& m) {
    ServoRange r;
    if (!word(m, 0, r.objectId) || !word(m, 1, r.outputMin) || !word(m, 2, r.outputMax))
        return std::nullopt;
    return r;
}

std::vector<std::uint32_t> parseObjectList(const Message& m) {
    std::vector<std::uint32_t> ids(m.payload.size() / 4);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = getU32(m.payload.data() + 4 * i);
    return ids;
}

std::string parseNamesStem(const Message& m) {
    const auto end = std::find(m.payload.begin(), m.payload.end(), std::uint8_t{0});
    return std::string(m.payload.begin(), end);
}

std::optional<std::uint32_t> parseObjectId(const Message& m) {
    std::uint32_t id = 0;
    if (!word(m, 0, id)) return std::nullopt;
    return id;
}

std::optional<SetOutput> parseSetOutput(const Message& m) {
    SetOutput s;
    if (!word(m, 0, s.objectId) || !word(m, 1, s.value)) return std::nullopt;
    return s;
}

std::optional<CalStore> parseCalStore(const Message& m) {
    CalStore s;
    if (!word(m, 0, s.objectId) || !word(m, 1, s.minimum) || !word(m, 2, s.maximum) ||
        !word(m, 3, s.center))
        return std::nullopt;
    return s;
}

std::string describeMessage(const Message& m) {
    char head[64];
    const char* name = messageTypeName(m.type);
    if (name)
        std::snprintf(head, sizeof head, "%s len=%zu", name, m.length());
    else
        std::snprintf(head, sizeof head, "type=0x%04X len=%zu", static_cast<unsigned>(m.type),
                      m.length());
    std::string text = head;
    const std::size_t fixed = fixedMessageLength(m.type);
    if (fixed != 0 && fixed != m.length()) text += " (expected " + std::to_string(fixed) + ")";

    switch (m.type) {
    case MsgSetOutput:
        if (auto s = parseSetOutput(m))
            text += " id=" + displayForm(s->objectId) + " value=" + std::to_string(s->value);
        break;
    case MsgInputValue:
        if (auto v = parseInputValue(m))
            text += " id=" + displayForm(v->objectId) + " value=" + std::to_string(v->value);
        break;
    case MsgCalStore:
        if (auto s = parseCalStore(m))
            text += " id=" + displayForm(s->objectId) + " min=" + std::to_string(s->minimum) +
                    " max=" + std::to_string(s->maximum) + " center=" + hex32(s->center);
        break;
    case MsgCalState:
        if (auto s = parseCalState(m))
            text += " id=" + displayForm(s->objectId) + " values=" + hex32(s->first) + "," +
                    hex32(s->second) + "," + hex32(s->third) +
                    (s->calibrated() ? " calibrated" : " not-calibrated");
        break;
    case MsgServoRange:
        if (auto r = parseServoRange(m))
            text += " id=" + displayForm(r->objectId) + " min=" + std::to_string(r->outputMin) +
                    " max=" + std::to_string(r->outputMax);
        break;
    case MsgServerVersion:
        if (auto v = parseServerVersion(m)) text += " " + versionNumber(*v);
        break;
    case MsgNamesStem: text += " stem=\"" + parseNamesStem(m) + "\""; break;
    case MsgObjectList: {
        const auto ids = parseObjectList(m);
        text += " count=" + std::to_string(ids.size());
        for (std::size_t i = 0; i < ids.size() && i < 16; ++i) text += " " + displayForm(ids[i]);
        if (ids.size() > 16) text += " ...";
        break;
    }
    case MsgObjectListRequest:
        if (auto word = parseObjectId(m)) text += " word=" + std::to_string(*word);
        break;
    default:
        if (fixedMessageLength(m.type) == 8 && m.type != MsgServerVersion) {
            if (auto id = parseObjectId(m)) text += " id=" + displayForm(*id);
        }
        break;
    }
    return text;
}

}  // namespace vurn
