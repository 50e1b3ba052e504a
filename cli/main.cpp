// vurn-cal: list, back up, restore, check and watch the calibrations of a
// VURN server from the command line.
#include <cmath>

#include <CLI/CLI.hpp>

#include "Version.h"
#include "cli/BackupFile.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Failure.h"
#include "cli/ObjectText.h"
#include "cli/Output.h"
#include "programs/HelpFormatter.h"
#include "programs/StandardDescriptors.h"

#ifdef _WIN32
#include "files/WindowsConsole.h"
#endif

using namespace vurn::cli;

namespace {

// Fails on the first text that is no identifier; order and repeats are kept, and no texts give an
// empty list.
std::vector<vurn::ObjectId> identifiers(const std::vector<std::string>& texts) {
    std::vector<vurn::ObjectId> ids;
    for (const std::string& text : texts) {
        const auto id = vurn::readObjectId(text);
        if (!id) throw Failure("not an identifier (0x and up to 8 hexadecimal digits): " + text);
        ids.push_back(*id);
    }
    return ids;
}

// "list, backup, restore, check, watch and help"
std::string commandNames(const CLI::App& app) {
    // The empty filter gives every command in the order added; without an argument
    // get_subcommands() gives only those found on the command line.
    const auto commands = app.get_subcommands({});
    std::string text;
    // With six commands, i = 0 puts nothing before the name, 1 to 4 put ", " and 5 puts " and ".
    for (std::size_t i = 0; i < commands.size(); ++i)
        text += (i == 0 ? "" : i + 1 == commands.size() ? " and " : ", ") + commands[i]->get_name();
    return text;
}

// The parser's complaint, with the word it took for a command named, and
// where to read more.
std::string parseErrorText(const CLI::App& app, const CLI::ParseError& e) {
    const auto chosen = app.get_subcommands();
    // Once a command is chosen, a word left over is a surplus argument and the parser's own text
    // tells of it. Words with a leading dash are taken for options and passed over.
    if (chosen.empty())
        for (const std::string& word : app.remaining())
            if (word.empty() || word[0] != '-')
                return "no command " + word + "; the commands are " + commandNames(app) +
                       "\n(see vurn-cal --help)";
    // The parser throws RequiredError for a missing FILE or ID too, so it means a missing command
    // only while none is chosen.
    if (chosen.empty() && dynamic_cast<const CLI::RequiredError*>(&e))
        return "no command given; the commands are " + commandNames(app) + "\n(see vurn-cal --help)";
    if (chosen.empty()) return std::string(e.what()) + "\n(see vurn-cal --help)";
    return std::string(e.what()) + "\n(see vurn-cal help " + chosen.front()->get_name() + ")";
}

int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a descriptor: the socket must never be 1 or 2.
    vurn::guardStandardDescriptors();
    ignoreBrokenPipe();
#ifdef _WIN32
    const vurn::Utf8Start utf8Start(argc, argv);
#endif
    int status = run(argc, argv);
    // Asked whatever the command returned: when output failed, even kExitDone becomes kExitFailed,
    // so a script does not take a cut-off listing for a whole one.
    const OutputEnd out = finishOutput();
    if (out.failed) {
        if (!out.message.empty()) printError(out.message);
        // A restore that stored something says so with its own status.
        if (status != kExitStopped) status = kExitFailed;
    }
    return status;
}

namespace {

// Binds the options to locals, parses, then starts the one command chosen. Parsing writes through
// references into these locals, so each must live until app.parse() is done.
int run(int argc, char** argv) {
    CLI::App app{"List, back up, restore, check and watch the calibrations of a VURN server.", "vurn-cal"};
    // Commands take over the formatter and the fallthrough setting from the app when they are
    // added, so both are set before the first add_subcommand().
    app.formatter(std::make_shared<vurn::HelpFormatter>());
    app.set_help_flag("-h,--help", "print this help and stop");
    app.set_version_flag("--version", std::string("vurn-cal ") + VURN_VERSION, "print the version and stop");
    // Exactly one command a run. Once it is found, further command names are plain words, which
    // lets "help list" pass "list" as the topic.
    app.require_subcommand(1);
    // Options of the app are also understood after the command, as in "list --host HOST".
    app.fallthrough();
    app.footer("Options of vurn-cal go before the command; \"vurn-cal help COMMAND\"\ntells more of one.");

    CommonOptions options;
    double timeoutSeconds = 5;
    // Ranges are said in the error when a value is out of them; the help
    // names the value only.
    app.add_option("--host", options.host, "server host name or address")->type_name("HOST")->capture_default_str();
    app.add_option("--port", options.port, "server port")
        ->type_name("PORT")
        ->check(CLI::Range(1, 65535).description(""))
        ->capture_default_str();
    app.add_option("--timeout", timeoutSeconds, "seconds to wait for the connection and for each answer")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.001, 86400.0).description(""))
        ->capture_default_str();
    app.add_option("--names", options.namesFile,
                   "object names file (default: <stem>_ObjectNames.txt in the working directory)")
        ->type_name("FILE");
    app.add_flag("--trace", options.trace, "print every message, both ways, on standard error");

    // Bound to several commands, as are `wide`, `file` and `force` below; with one command a run
    // they cannot clash.
    bool json = false;
    bool wide = false;
    CLI::App* list = app.add_subcommand("list", "every calibratable object, its state and stored values");
    list->add_flag("--json", json, "JSON for scripts");
    list->add_flag("--wide", wide, "every column and whole names, however wide");

    std::string file;
    bool force = false;
    CLI::App* backup = app.add_subcommand("backup", "stored values of every calibrated object into FILE");
    backup->add_option("FILE", file, "backup file, - for standard output")->required();
    backup->add_flag("--force", force, "replace FILE even with a backup that holds no calibration");

    bool dryRun = false;
    std::vector<std::string> only;
    CLI::App* restore = app.add_subcommand("restore", "store the values of FILE where the server differs");
    restore->add_option("FILE", file, "backup file, - for standard input")->required();
    restore->add_flag("--dry-run", dryRun, "compare only; store nothing");
    restore->add_flag("--json", json, "JSON for scripts, written when all is done");
    // One value a use, so that FILE after it stays FILE; a comma list counts
    // as one.
    restore->add_option("--only", only, "restore only this identifier (again for more, or ID,ID,...)")
        ->type_name("ID")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->delimiter(',')
        ->allow_extra_args(false);
    restore->add_flag("--force", force, "store records that would not work too (equal ends, and so on)");
    std::string undoFile;
    restore->add_option("--undo-file", undoFile,
                        "where the values it replaces go first: a file, or a folder (default: beside FILE)")
        ->type_name("PATH");

    CLI::App* check = app.add_subcommand("check", "every object not calibrated or with a record that cannot work");
    check->add_flag("--json", json, "JSON for scripts");
    check->add_flag("--wide", wide, "whole names and each object on one line, however wide");

    std::vector<std::string> watched;
    CLI::App* watch = app.add_subcommand("watch", "live values of analog inputs until Ctrl-C");
    watch->add_option("ID", watched, "analog input identifiers")->required();

    std::string topic;
    CLI::App* help = app.add_subcommand("help", "this help, or that of COMMAND");
    help->add_option("COMMAND", topic, "list, backup, restore, check or watch");

    // After the last add_subcommand(), since the loop reaches only commands already there.
    for (CLI::App* command : app.get_subcommands({})) command->group("Commands");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive as exceptions too, with exit code 0; app.exit() prints their
        // text.
        if (e.get_exit_code() == 0) return app.exit(e);
        printError(parseErrorText(app, e));
        return kExitFailed;
    }
    // Answered before the names file is checked or a server is contacted, so help needs neither.
    if (*help) {
        if (topic.empty()) {
            printOut(vurn::helpOf(app));
            return kExitDone;
        }
        for (const CLI::App* command : app.get_subcommands({}))
            if (command->get_name() == topic && command != help) {
                printOut(vurn::helpOf(*command));
                return kExitDone;
            }
        printError("no command " + topic + "; the commands are " + commandNames(app));
        return kExitFailed;
    }
    // The range check above keeps rounding from giving zero: the least value, 0.001, gives 1 ms,
    // and 2.5 gives 2500 ms.
    options.timeout = std::chrono::milliseconds(std::llround(timeoutSeconds * 1000));

    try {
        // Only a file given by name can be checked this early; the default name needs the stem
        // that the server sends.
        if (!options.namesFile.empty()) checkNamesFile(options.namesFile);
        if (*list) return runList(options, json, wide);
        if (*backup) return runBackup(options, file, force);
        // identifiers() runs before runRestore() is entered, so a wrong ID fails here with nothing
        // stored yet.
        if (*restore) return runRestore(options, file, dryRun, force, json, identifiers(only), undoFile);
        if (*check) return runCheck(options, json, wide);
        if (*watch) return runWatch(options, identifiers(watched));
    } catch (const Failure& e) {
        printError(e.what());
        return e.status();
    } catch (const std::exception& e) {
        printError(e.what());
        return kExitFailed;
    }
    // Parsing insists on a command and each one returns above, so this only gives the function a
    // value on its last path.
    return kExitFailed;
}

}  // namespace
