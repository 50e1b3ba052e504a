/*
 * Gives two event types their ids at static initialisation; the third starts null.
 */
#include "calibration/VURN_CalEvents.h"

wxEventType wxEVT_SOCKET_INPUT_EVENT = wxNewEventType();
wxEventType wxEVT_DEVICE_LOST_EVENT = wxNewEventType();
wxEventType wxEVT_VURN_OUTPUT_EVENT = wxEVT_NULL;
