/*
 * Turns the command line into the server's options, or into an exit status when the program is to
 * end at once. CLI11 writes the values straight into the result through references, checking some
 * of them with validators on the way. The help's closing text is put together at run time, so the
 * list of behaviours comes from the same table module that names them. Behaviours are parsed
 * twice: once as a check that can report an error, and once after parsing to keep the result.
 */
#include "sim/Options.h"

#include <cmath>
#include <iostream>

#include <CLI/CLI.hpp>

#include "Version.h"
#include "programs/HelpFormatter.h"

namespace vurn::sim {

namespace {

const char* const kFooter =
    "Installation file: one object per line, '#' comments:\n"
    "  0x12305300 input=0..1023      analog input with its simulated range\n"
    "  0x12384200 servo=1000..2000   servo gauge with its output range\n"
    "  0x12389000                    any other object (power objects, ...)\n"
    "  0x12502000 unplugged          known but not plugged in at start\n"
    "\n"
    "Analog inputs sweep their range on their own, one sweep in 10 seconds.\n"
    "Commands on standard input: list, plug ID, unplug ID, hold ID VALUE,\n"
    "sweep ID, help. End of input leaves the server running; stop it with\n"
    "SIGINT or SIGTERM. In the background of a shell (vurn-sim &) it serves\n"
    "at once and reads commands once in the foreground (fg).";

// Adds one line per entry of behaviourTable() to the fixed text, so a new behaviour shows up in
// the help without a change here.
std::string footer() {
    std::string text = kFooter;
    text += "\n\nBehaviours for --behave, comma-separated; each is a choice the protocol\n"
            "leaves to a server, made otherwise than by default (no-store is a fault):\n";
    for (const BehaviourInfo& info : behaviourTable()) {
        std::string name = info.name;
        // Pads the name to a column of 13, so that the descriptions line up: "no-store" has 8
        // characters and gets 5 spaces.
        name.resize(13, ' ');
        text += "  " + name + info.description + "\n";
    }
    // Drops the newline that ends the last line.
    text.pop_back();
    return text;
}

}  // namespace

ParsedArguments parseArguments(int argc, char** argv) {
    CLI::App app{"A stand-in VURN server on TCP.", "vurn-sim"};
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_help_flag("-h,--help", "print this help and stop");
    app.set_version_flag("--version", std::string("vurn-sim ") + VURN_VERSION, "print the version and stop");
    app.footer(footer());

    // The run flag stays false until everything has been accepted, so each early return below
    // tells the caller to end.
    ParsedArguments parsed;
    Arguments& a = parsed.arguments;
    SimOptions& o = a.options;
    // Ranges are said in the error when a value is out of them; the help
    // names the value only.
    app.add_option("--port", o.port, "port to listen on; 0 picks a free one")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535).description(""))
        ->capture_default_str();
    // capture_default_str() puts the value the option holds now into the help, so the defaults
    // shown are those set in SimOptions.
    app.add_option("--listen", o.listenAddress, "address to listen on")->type_name("ADDRESS")->capture_default_str();
    app.add_option("--port-file", a.portFile, "write the port actually bound to FILE")->type_name("FILE");
    app.add_option("--installation", a.installationFile,
                   "objects to simulate (default: built-in demo); re-read on SIGHUP, which also resets plug states")
        ->type_name("FILE");
    app.add_option("--store", o.storePath, "calibration store")->type_name("FILE")->capture_default_str();
    app.add_option("--names-stem", o.namesStem, "names stem reported to clients")
        ->type_name("STEM")
        ->capture_default_str();
    // A CLI11 validator returns an empty string to accept and a message to refuse: "-1" gives "a
    // number of Hz, 0 or more: -1".
    const CLI::Validator rate(
        [](std::string& text) {
            const double value = std::strtod(text.c_str(), nullptr);
            return value >= 0 && !std::isnan(value) ? std::string() : "a number of Hz, 0 or more: " + text;
        },
        "");
    app.add_option("--input-rate", o.inputRate,
                   "live input reports per second; 0 or above 100000: as fast as the client reads")
        ->type_name("HZ")
        ->check(rate)
        ->capture_default_str();
    std::string behave;
    app.add_option("--behave", behave, "make the choices named in LIST otherwise, as another server may (below)")
        ->type_name("LIST")
        ->check(CLI::Validator(
            [](std::string& text) {
                // Only the error matters at this point; the parsed set is thrown away and made
                // again after the parse.
                std::string error;
                return parseBehaviours(text, error) ? std::string() : error;
            },
            ""));
    app.add_flag("--trace", o.trace, "print every message, both ways");
    app.add_flag("--verbose", o.verbose, "print calibration runs (begin, outputs, stores, end) and clients");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as exceptions with exit code 0; exit() prints their
        // text. Everything else is a usage error.
        if (e.get_exit_code() == 0) {
            parsed.status = app.exit(e);
            return parsed;
        }
        std::cerr << "vurn-sim: " << e.what() << "\n(see vurn-sim --help)" << std::endl;
        parsed.status = 2;
        return parsed;
    }
    std::string unused;
    // A list that was given has passed the check above, so the error text has no use here.
    o.behaviours = *parseBehaviours(behave, unused);
    parsed.run = true;
    return parsed;
}

}  // namespace vurn::sim
