// Asks the user before a record that cannot work is stored.
#pragma once

#include <cstdint>

#include "calibration/CalRecordCheck.h"

class wxWindow;

// True when the record may be stored: nothing is wrong with it, or the user
// answered Yes to storing it anyway.
bool ConfirmRecord(wxWindow* parent, std::int32_t minimum, std::int32_t center,
                   std::int32_t maximum, vurn::RecordKind kind);
