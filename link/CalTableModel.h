// The tool's picture of the server's objects and what each message from the
// server does to it: the calibration-object table, the power-object list and
// the cursor of the state-query chain, all three held here. No window code;
// the engine carries out what the returned reactions ask for (sending,
// telling the window), and the window reads the table through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "link/CalRecord.h"
#include "link/Messages.h"
#include "link/OutputRange.h"

// One entry of the calibration-object table.
struct CVURN_CalObject {
    bool calibrated = false;
    // What the last state answer on this connection reported as stored;
    // none while not calibrated.
    std::optional<vurn::CalRecord> stored;
    unsigned long outputMin = 0;
    unsigned long outputMax = 0;
};

using CVURN_CalObjectTable = std::map<unsigned long, CVURN_CalObject>;

namespace vurn {

// An entry's output range as the wire carried it: 32 bits each.
inline OutputRange outputRange(const CVURN_CalObject& entry) {
    return {static_cast<std::uint32_t>(entry.outputMin), static_cast<std::uint32_t>(entry.outputMax)};
}

// At most this many table entries: as many as the largest object list can
// name, far more than any installation has. Identifiers beyond it that
// states or ranges name are not taken in, so the table and the list built
// from it stay small however many the server names.
constexpr std::size_t kMaxCalObjects = 16384;
// At most this many power objects (duplicates count): four of the largest
// object lists, yet a list the server sends over and over stops growing.
constexpr std::size_t kMaxPowerObjects = 65536;

// What the window has to do about one message, beyond what the model itself
// changed in the table and the power-object list.
struct Reaction {
    enum class Kind {
        None,
        // Pass `value` on to the wizard.
        InputValue,
        // Connect/disconnect notice: empty table and list, ask for the list.
        ReRead,
        // The object list was taken in; `deviceLost` when it lacks the
        // object under calibration. The query chain restarts (`objectId` 0).
        ObjectList,
        ServerVersion,
        NamesStem,
        // A state answer: advance the chain with `objectId`, `calibrated`
        // and `stored`.
        CalState,
    };
    Kind kind = Kind::None;
    std::int32_t value = 0;
    bool deviceLost = false;
    unsigned long objectId = 0;
    bool calibrated = false;
    // The record a state answer reports, when it says calibrated.
    std::optional<CalRecord> stored;
    vurn::ServerVersion version;
    // The stem's bytes up to the first NUL.
    std::string stem;
};

// One step of the state-query chain.
struct ChainStep {
    enum class Kind {
        // Nothing to do: empty table, or an answer outside a chain.
        Idle,
        // Ask the server about `objectId`.
        Ask,
        // Every entry has been answered: the device list shows the table.
        Finished,
    };
    Kind kind = Kind::Idle;
    unsigned long objectId = 0;
};

class CalTableModel {
public:
    using Table = CVURN_CalObjectTable;

    CalTableModel() = default;
    // The cursor points into the model's own table: a copy would point into
    // the original's.
    CalTableModel(const CalTableModel&) = delete;
    CalTableModel& operator=(const CalTableModel&) = delete;

    // What the message does. `calObjectId` is the object under calibration,
    // 0 outside a run: its live values go to the wizard whatever the list
    // and its selection do meanwhile.
    Reaction handle(const Message& message, unsigned long calObjectId);

    // Identifier 0 restarts the chain at the first entry; any other records
    // the state for that identifier and moves the chain on by one entry.
    // The chain leaves out `calObjectId` (0 outside a run): a query would
    // end its calibration on the server before the run does. `stored` is
    // kept with the state only when `calibrated`.
    ChainStep advance(unsigned long objectId, bool calibrated, unsigned long calObjectId = 0,
                      const std::optional<CalRecord>& stored = std::nullopt);

    // Empties table and power-object list; no chain is under way afterwards.
    // An entry held stays held.
    void clear();

    // Object lists give `objectId` what its entry holds now, instead of a
    // fresh entry: the chain does not ask about the object under
    // calibration, and its row must not turn "not calibrated" meanwhile.
    void hold(unsigned long objectId);
    void release() { m_held.reset(); }

    bool chainRunning() const { return m_cursor != m_calObjects.end(); }

    const Table& calObjects() const { return m_calObjects; }
    const std::list<unsigned long>& powerObjects() const { return m_powerObjects; }
    // The entry the chain asks about; calObjects().end() while no chain is
    // under way.
    const Table::iterator& cursor() const { return m_cursor; }

    // True when a shown device list of `rows` rows no longer has one row per
    // table entry (the server named an object the list lacks).
    bool listOutOfStep(std::size_t rows) const { return rows > 0 && rows != m_calObjects.size(); }

    // The messages that ask the server about one entry, in one block.
    static Bytes stateQuery(unsigned long objectId);

private:
    // The entry for `objectId`, made if absent and the table has room.
    CVURN_CalObject* entry(unsigned long objectId);
    bool takeObjectList(const Message& message, unsigned long calObjectId);

    Table m_calObjects;
    std::list<unsigned long> m_powerObjects;
    Table::iterator m_cursor{m_calObjects.end()};
    std::optional<std::pair<unsigned long, CVURN_CalObject>> m_held;
};

}  // namespace vurn
