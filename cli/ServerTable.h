// What the server holds, read the way the tool's window reads it: version,
// names stem and object list, then one state query after the other over the
// calibratable objects of the list. Only answers count: the table holds the
// objects of the list asked for, each with the answers to its own queries;
// whatever else the server sends is read and ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/BackupFile.h"
#include "cli/Session.h"
#include "link/Messages.h"

namespace vurn::cli {

struct ServerObject {
    ObjectId id = 0;
    bool calibrated = false;
    CalRecord values;  // as the server reported them, also when not calibrated
    OutputRange outputs{};  // servo gauges
};

struct ServerTable {
    ServerVersion version;
    std::string namesStem;
    std::vector<ObjectId> allObjects;      // the object list, ascending, each once
    std::vector<ServerObject> calibratable;  // in ascending order

    const ServerObject* find(ObjectId id) const;
    bool has(ObjectId id) const;
};

// The connect exchange and a state query for each calibratable object. The
// list is asked for once more at the end: a list that differs from the one
// the queries went over (a stale one sent first, or the installation changed
// meanwhile) means reading again, a few times at most.
ServerTable readServerTable(Session& session);

// The answer to the state query about `id` sent last; other messages are
// skipped. Throws Failure when it does not come before `deadline`.
struct CalAnswer {
    bool calibrated = false;
    CalRecord values;
};
CalAnswer awaitCalState(Session& session, ObjectId id, Session::Clock::time_point deadline);

}  // namespace vurn::cli
