// Asks the user before a record that cannot work is stored.
#pragma once

#include <cstdint>

#include "link/CalRecordCheck.h"

class wxDialog;

// True when `wizard` may finish and its record be stored: nothing is wrong
// with it, or the user answered Yes to storing it anyway (and the run was
// not ended from outside while the question showed). A servo gauge's record
// is checked against its `outputs`.
bool ConfirmRecord(wxDialog* wizard, std::int32_t minimum, std::int32_t center,
                   std::int32_t maximum, vurn::RecordKind kind, const vurn::OutputRange& outputs = {});
