// What the server holds, read the way the tool's window reads it, through the
// client engine: version, names stem and object list, then the engine's
// query chain over the calibratable objects of the list. Only answers count:
// the table holds the objects of the list asked for, each with the answer to
// its own query; whatever else the server sends is read and ignored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/Session.h"
#include "link/CalTableModel.h"
#include "link/Messages.h"
#include "names/ObjectId.h"

namespace vurn::cli {

struct ServerTable {
    ServerVersion version;
    std::string namesStem;
    std::vector<ObjectId> allObjects;     // the object list, ascending, each once
    CVURN_CalObjectTable calibratable;    // its analog inputs and servo gauges

    const CVURN_CalObject* find(ObjectId id) const;
    bool has(ObjectId id) const;
};

// The connect exchange and a state query for each calibratable object. The
// list is asked for once more at the end: a list that differs from the one
// the queries went over (a stale one sent first, or the installation changed
// meanwhile) means reading again, a few times at most.
ServerTable readServerTable(Session& session);

// The answer to the state query about `id` sent last, as a table entry holds
// it; other messages are skipped. Throws Failure when it does not come
// before `deadline`.
CVURN_CalObject awaitCalState(Session& session, ObjectId id, Session::Clock::time_point deadline);

}  // namespace vurn::cli
