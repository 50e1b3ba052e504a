// Placeholder until the calibration run is written: starts nothing.
#include "app/VURN_CalDialog.h"

void CVURN_CalDialog::Calibrate() {}
