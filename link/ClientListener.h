// What the client engine tells its owner (a window, a test, a fuzz target).
// Every call comes from inside one of the engine's operations, never later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/Messages.h"
#include "link/StoreVerdict.h"

namespace vurn {

class ClientListener {
public:
    virtual ~ClientListener() = default;

    // The table is empty now: a shown list has no rows any more.
    virtual void tableEmptied() = 0;
    // Show the table: a query chain has finished, or a shown list lacks an
    // entry. Comes at the end of a pass, after namesStem.
    virtual void tableReady() = 0;
    // How many rows the owner shows now.
    virtual std::size_t shownRows() const = 0;
    virtual void serverVersion(const ServerVersion& version) = 0;
    // The last names stem of a pass, bytes as they came up to the first NUL.
    // `newFile` is false when this connection read that stem's file already.
    virtual void namesStem(const std::string& stem, bool newFile) = 0;
    // A live value of the object under calibration.
    virtual void inputValue(std::int32_t value) = 0;
    // A new object list lacks the object under calibration.
    virtual void objectLost() = 0;
    // A calibration record did not leave: there was no connection, or it
    // closed before the socket took the whole record.
    virtual void recordNotStored() = 0;
    // What became of a record the socket took whole: the server's state
    // answer about its object after it, the object leaving the list first,
    // or the connection ending first. Told once per record, whatever the
    // verdict.
    virtual void recordJudged(const StoreReport& report) = 0;
};

}  // namespace vurn
