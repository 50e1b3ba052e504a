// What the user is told about a calibration record that the server did not
// confirm as sent: the object, what was sent and what the server reports.
#pragma once

#include <wx/string.h>

#include "link/StoreVerdict.h"

// "77 to 900", with ", center 5" when the record has a center.
wxString RecordText(const vurn::CalRecord& record);

// The notice for `report`, whose object the notice calls `object`; empty
// for a record read back as sent. `closedByUser`: the user closed the
// connection (or the window) before the server reported the record.
wxString StoreNotice(const vurn::StoreReport& report, const wxString& object, bool closedByUser);
