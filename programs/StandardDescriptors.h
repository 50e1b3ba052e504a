// Standard input, output and error a program was started without.
#pragma once

namespace vurn {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no socket or file opened later takes its number and receives text
// meant for a terminal. Input is opened for writing only and the outputs for
// reading only: a program that uses a stream it was started without still
// fails (EBADF) as it would have. Call it first in main, before anything
// opens a descriptor.
void guardStandardDescriptors();

}  // namespace vurn
