// What the server holds, read the way the tool's window reads it: version,
// names stem and object list, then the state-query chain over the
// calibration-object table, one object per answer.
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
    CalValues values;  // as the server reported them, also when not calibrated
    std::uint32_t outputMin = 0;  // servo gauges
    std::uint32_t outputMax = 0;
};

struct ServerTable {
    ServerVersion version;
    std::string namesStem;
    std::vector<ObjectId> allObjects;      // the object list, in ascending order
    std::vector<ServerObject> calibratable;  // in ascending order

    const ServerObject* find(ObjectId id) const;
    bool has(ObjectId id) const;
};

// The connect exchange and the whole chain.
ServerTable readServerTable(Session& session);

// One object's state query, as the chain sends it, and its answer.
CalValues readCalibration(Session& session, ObjectId id, bool* calibrated = nullptr);

}  // namespace vurn::cli
