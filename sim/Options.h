// vurn-sim's command line.
#pragma once

#include <string>

#include "sim/SimServer.h"

namespace vurn::sim {

struct Arguments {
    SimOptions options;
    std::string installationFile;
    std::string portFile;
};

struct ParsedArguments {
    // False when the program ends here: after --help or --version (status
    // 0), or a usage error said on standard error (status 2).
    bool run = false;
    int status = 0;
    Arguments arguments;
};

ParsedArguments parseArguments(int argc, char** argv);

}  // namespace vurn::sim
