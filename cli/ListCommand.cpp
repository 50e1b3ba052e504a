// vurn-cal list: every calibratable object with its kind, name and state.
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/BackupFile.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Failure.h"
#include "cli/ObjectCheck.h"
#include "cli/ObjectText.h"
#include "cli/Output.h"
#include "cli/ServerTable.h"
#include "cli/TerminalText.h"
#include "names/NameText.h"

namespace vurn::cli {

namespace {

// One document for scripts. A fact that does not exist is null (name, center, check), while the
// keys that make no sense for an object are left out: the outputs of anything but a servo gauge,
// and the values of an object not calibrated.
std::string listJson(const ServerTable& server, ObjectNames& names) {
    nlohmann::json objects = nlohmann::json::array();
    for (const auto& [key, o] : server.calibratable) {
        const auto id = static_cast<ObjectId>(key);
        nlohmann::json entry = {{"id", displayForm(id)}, {"kind", kindText(id)}};
        // The name as givenName returns it, not through nameText: terminalText is for text that is
        // printed to a terminal.
        const std::string name = givenName(&names, id);
        entry["name"] = name.empty() ? nlohmann::json() : nlohmann::json(name);
        if (objectKind(id) == ObjectKind::ServoGauge) {
            entry["output_min"] = o.outputMin;
            entry["output_max"] = o.outputMax;
        }
        entry["calibrated"] = o.calibrated;
        // The stored record is dereferenced only under this condition, here and in the two text
        // forms.
        if (o.calibrated) {
            entry["minimum"] = jsonValue(id, o.stored->minimum);
            entry["maximum"] = jsonValue(id, o.stored->maximum);
            // kNoCenter is a marker, not a position; as a number a script would take it for a real
            // center.
            entry["center"] = o.stored->center == kNoCenter ? nlohmann::json()
                                                          : jsonValue(id, o.stored->center);
        }
        // What check says of it: null when it is ready for a session.
        const Finding finding = checkObject(id, o);
        entry["check"] = finding.state == Finding::Sound ? nlohmann::json() : nlohmann::json(findingWord(finding));
        if (!finding.reason.empty()) entry["check_reason"] = finding.reason;
        objects.push_back(std::move(entry));
    }
    const nlohmann::json document = {{"server", versionText(server.version)},
                                     {"names_stem", server.namesStem},
                                     {"objects", std::move(objects)}};
    return jsonText(document);
}

// `name` padded to `width`, then `last`; nothing trails when `last` is empty.
std::string lastColumns(const std::string& name, std::size_t width, const std::string& last) {
    if (last.empty()) return name;
    // `width` must be at least the columns of `name`, or the unsigned difference wraps to a huge
    // count. wideText keeps to this by measuring the heading and the same nameText results it
    // prints later.
    return name + std::string(width - textColumns(name), ' ') + "  " + last;
}

// Every column, the names whole.
std::string wideText(const ServerTable& server, ObjectNames& names) {
    // Starts from the heading, so the column holds "NAME" even when no object has a name.
    std::size_t nameWidth = textColumns("NAME");
    for (const auto& entry : server.calibratable)
        nameWidth = std::max(nameWidth, textColumns(nameText(names, static_cast<ObjectId>(entry.first))));
    std::string text;
    char line[160];
    // The same widths as in the rows below; change both together. 22 columns hold a kind with
    // four-digit outputs, such as "servo gauge 1000..2000".
    std::snprintf(line, sizeof line, "%-10s  %-22s  %-14s  %11s  %11s  %11s  ", "IDENTIFIER",
                  "KIND", "STATE", "MINIMUM", "MAXIMUM", "CENTER");
    text += line + lastColumns("NAME", nameWidth, "CHECK") + "\n";
    for (const auto& [key, o] : server.calibratable) {
        const auto id = static_cast<ObjectId>(key);
        const bool c = o.calibrated;
        std::snprintf(line, sizeof line, "%-10s  %-22s  %-14s  %11s  %11s  %11s  ",
                      displayForm(id).c_str(), describeKind(id, o).c_str(),
                      c ? "calibrated" : "not calibrated",
                      c ? formatValue(id, o.stored->minimum).c_str() : "-",
                      c ? formatValue(id, o.stored->maximum).c_str() : "-",
                      c ? formatCenter(id, o.stored->center).c_str() : "-");
        text += line;
        // The name goes in outside the snprintf: its length is not bounded by `line`, and %-*s
        // would pad by bytes where textColumns counts columns.
        text += lastColumns(nameText(names, id), nameWidth, findingWord(checkObject(id, o)));
        text += "\n";
    }
    return text;
}

// What fits 80 columns: the state says what check says, the values as
// restore shows them; the kind and a gauge's outputs are in wideText.
std::string narrowText(const ServerTable& server, ObjectNames& names, bool cut) {
    // With names cut to 24 columns the values begin after 10 + 2 + 24 + 2 + 14 + 2 = 54 columns,
    // which leaves 26 of the 80 for them.
    std::vector<ObjectId> ids;
    for (const auto& entry : server.calibratable) ids.push_back(static_cast<ObjectId>(entry.first));
    NameColumn column = nameColumn(ids, names, cut);
    // At least the 4 columns of the heading: the header row subtracts 4 from this width.
    column.width = std::max(column.width, textColumns("NAME"));
    const auto row = [](const std::string& id, const std::string& name, const std::string& state,
                               const std::string& values) {
        // The min keeps the subtraction from wrapping when a text is longer than its column:
        // "calibrated" gets 4 spaces, "not calibrated" none. The name comes already padded,
        // because its width is counted in columns and not in bytes.
        return id + std::string(10 - std::min<std::size_t>(10, id.size()), ' ') + "  " + name + "  " + state +
               std::string(14 - std::min<std::size_t>(14, state.size()), ' ') + "  " + values + "\n";
    };
    std::string text = row("IDENTIFIER", "NAME" + std::string(column.width - 4, ' '), "STATE", "VALUES");
    for (const auto& [key, o] : server.calibratable) {
        const auto id = static_cast<ObjectId>(key);
        const Finding finding = checkObject(id, o);
        // A bad record still shows its values, next to the word for it; only an object not
        // calibrated has "-".
        text += row(displayForm(id), nameInColumn(id, names, column),
                    finding.state == Finding::Sound ? "calibrated" : findingWord(finding),
                    o.calibrated ? valuesText(id, *o.stored) : "-");
    }
    return text;
}

}  // namespace

int runList(const CommonOptions& options, bool json, bool wide) {
    Session session(options.host, options.port, options.timeout, options.trace);
    const ServerTable server = readServerTable(session);
    // The table is held by value and nothing below uses the session, so it is finished before the
    // names are opened and the text is built.
    session.finish();
    const auto names = openNames(options.namesFile, server.namesStem);
    // `json` wins over `wide` when both are set. Names are cut only on a terminal; in a file or a
    // pipe they stay whole.
    printOut(json   ? listJson(server, *names)
             : wide ? wideText(server, *names)
                    : narrowText(server, *names, outputIsTerminal()));
    return kExitDone;
}

}  // namespace vurn::cli
