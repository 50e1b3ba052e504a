// The three custom event types through which the main window, the server link
// and the calibration wizards talk. All are queued, never handled on the spot.
#pragma once

#include <wx/event.h>

// A live input value for the object under calibration (wxCommandEvent, GetInt).
extern wxEventType wxEVT_SOCKET_INPUT_EVENT;
// The object under calibration is missing from a new object list (wxWizardEvent).
extern wxEventType wxEVT_DEVICE_LOST_EVENT;
// An output request from the servo gauge wizard (wxCommandEvent: GetInt is the
// value, GetExtraLong the object identifier). Allocated by the main window.
extern wxEventType wxEVT_VURN_OUTPUT_EVENT;
