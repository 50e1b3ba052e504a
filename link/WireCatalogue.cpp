/*
 * Holds one constant table with a row per message type, and answers every lookup by scanning it
 * from the top. The name and length lookups both go through findWireEntry, so a type has one row
 * to change and no second list to keep in step. A row with Payload::Words or State has a length of
 * 4 header bytes plus 4 per field: MsgCalStore has 4 fields, so 4 + 4 * 4 = 20. Field slots past
 * fieldCount are zero-filled and have a null name, so readers must stop at fieldCount.
 */
#include "link/WireCatalogue.h"

#include <iterator>

namespace vurn {

namespace {

// Shared by the rows that start with an object identifier, so that it has the same name and form
// in each.
constexpr WireField kId{"id", Show::Id};

// Lengths are total lengths, header included.
const WireEntry kEntries[] = {
    // tool to server
    {MsgSetOutput, "MsgSetOutput", Direction::ToServer, 12, Payload::Words, 2,
     {kId, {"value", Show::Unsigned}}},
    {MsgInputStart, "MsgInputStart", Direction::ToServer, 8, Payload::Words, 1, {kId}},
    {MsgInputStop, "MsgInputStop", Direction::ToServer, 8, Payload::Words, 1, {kId}},
    {MsgRegisterConnectDisconnect, "MsgRegisterConnectDisconnect", Direction::ToServer, 4, Payload::None, 0, {}},
    // The word is always 0.
    {MsgObjectListRequest, "MsgObjectListRequest", Direction::ToServer, 8, Payload::Words, 1,
     {{"word", Show::Unsigned}}},
    {MsgVersionRequest, "MsgVersionRequest", Direction::ToServer, 4, Payload::None, 0, {}},
    {MsgNamesStemRequest, "MsgNamesStemRequest", Direction::ToServer, 4, Payload::None, 0, {}},
    {MsgCalBegin, "MsgCalBegin", Direction::ToServer, 8, Payload::Words, 1, {kId}},
    {MsgCalEnd, "MsgCalEnd", Direction::ToServer, 8, Payload::Words, 1, {kId}},
    {MsgCalStateRequest, "MsgCalStateRequest", Direction::ToServer, 8, Payload::Words, 1, {kId}},
    {MsgCalStore, "MsgCalStore", Direction::ToServer, 20, Payload::Words, 4,
     {kId, {"min", Show::Unsigned}, {"max", Show::Unsigned}, {"center", Show::Hex}}},
    {MsgServoRangeRequest, "MsgServoRangeRequest", Direction::ToServer, 8, Payload::Words, 1, {kId}},
    // server to tool
    {MsgInputValue, "MsgInputValue", Direction::ToTool, 12, Payload::Words, 2,
     {kId, {"value", Show::Signed}}},
    {MsgValueNotice, "MsgValueNotice", Direction::ToTool, 12, Payload::Opaque, 0, {}},
    {MsgConnectNotice, "MsgConnectDisconnectNotice", Direction::ToTool, 4, Payload::None, 0, {}},
    {MsgDisconnectNotice, "MsgConnectDisconnectNotice", Direction::ToTool, 4, Payload::None, 0, {}},
    {MsgObjectList, "MsgObjectList", Direction::ToTool, 0, Payload::IdList, 0, {}},
    {MsgServerVersion, "MsgServerVersion", Direction::ToTool, 8, Payload::Version, 0, {}},
    {MsgNamesStem, "MsgNamesStem", Direction::ToTool, 0, Payload::Text, 0, {}},
    {MsgCalState, "MsgCalState", Direction::ToTool, 20, Payload::State, 4,
     {kId, {"first", Show::Hex}, {"second", Show::Hex}, {"third", Show::Hex}}},
    {MsgServoRange, "MsgServoRange", Direction::ToTool, 16, Payload::Words, 3,
     {kId, {"min", Show::Unsigned}, {"max", Show::Unsigned}}},
};

}  // namespace

// The range points into the static table itself; nothing is copied, and it stays valid while the
// program runs.
WireCatalogue wireCatalogue() { return {std::begin(kEntries), std::end(kEntries)}; }

const WireEntry* findWireEntry(std::uint16_t type) {
    // The first match wins, so a second row with the same number would never be found.
    for (const WireEntry& e : kEntries)
        if (e.type == type) return &e;
    return nullptr;
}

const char* messageTypeName(std::uint16_t type) {
    const WireEntry* e = findWireEntry(type);
    // The null for an unknown type is passed on, so test it before printing.
    return e ? e->name : nullptr;
}

std::size_t fixedMessageLength(std::uint16_t type) {
    const WireEntry* e = findWireEntry(type);
    // 0 has two meanings here; call findWireEntry to tell a variable length from an unknown type.
    return e ? e->length : 0;
}

}  // namespace vurn
