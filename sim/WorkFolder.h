// Windows only: the stand-in's default store, in the user's work folder
// (Documents\VURN Calibration, which the installer makes and the Start
// menu's entries start in), wherever the program is started: a double-click
// on vurn-sim.exe in the programs' folder, which a user cannot write, stores
// there all the same.
#pragma once

#include <string>

namespace vurn::sim {

// `name` in the work folder: the user's own Documents\VURN Calibration if
// there is one, else the public Documents' one (an installation for all
// users), else the user's, made now. `name` as it is when there is no
// Documents folder.
std::string workFolderStore(const std::string& name);

}  // namespace vurn::sim
