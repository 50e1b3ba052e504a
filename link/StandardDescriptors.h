// Descriptors 0, 1 and 2 that a program was started without.
#pragma once

namespace vurn {

// Opens /dev/null on each of standard input, output and error that is
// closed, so that no file or socket opened later takes its number and gets
// text meant for the console. Call first thing in main; false (errno set)
// if one cannot be opened.
bool openClosedStandardDescriptors();

}  // namespace vurn
