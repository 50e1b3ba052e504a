// vurn-cal list: every calibratable object with its kind, name and state.
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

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

std::string listJson(const ServerTable& server, ObjectNames& names) {
    nlohmann::json objects = nlohmann::json::array();
    for (const ServerObject& o : server.calibratable) {
        nlohmann::json entry = {{"id", displayForm(o.id)}, {"kind", kindText(o.id)}};
        const std::string name = givenName(&names, o.id);
        entry["name"] = name.empty() ? nlohmann::json() : nlohmann::json(name);
        if (objectKind(o.id) == ObjectKind::ServoGauge) {
            entry["output_min"] = o.outputs.outputMin;
            entry["output_max"] = o.outputs.outputMax;
        }
        entry["calibrated"] = o.calibrated;
        if (o.calibrated) {
            entry["minimum"] = jsonValue(o.id, o.values.minimum);
            entry["maximum"] = jsonValue(o.id, o.values.maximum);
            entry["center"] = o.values.center == kNoCenter ? nlohmann::json()
                                                          : jsonValue(o.id, o.values.center);
        }
        // What check says of it: null when it is ready for a session.
        const Finding finding = checkObject(o);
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
    return name + std::string(width - textColumns(name), ' ') + "  " + last;
}

// Every column, the names whole.
std::string wideText(const ServerTable& server, ObjectNames& names) {
    std::size_t nameWidth = textColumns("NAME");
    for (const ServerObject& o : server.calibratable)
        nameWidth = std::max(nameWidth, textColumns(nameText(names, o.id)));
    std::string text;
    char line[160];
    std::snprintf(line, sizeof line, "%-10s  %-22s  %-14s  %11s  %11s  %11s  ", "IDENTIFIER",
                  "KIND", "STATE", "MINIMUM", "MAXIMUM", "CENTER");
    text += line + lastColumns("NAME", nameWidth, "CHECK") + "\n";
    for (const ServerObject& o : server.calibratable) {
        const bool c = o.calibrated;
        std::snprintf(line, sizeof line, "%-10s  %-22s  %-14s  %11s  %11s  %11s  ",
                      displayForm(o.id).c_str(), describeKind(o).c_str(),
                      c ? "calibrated" : "not calibrated",
                      c ? formatValue(o.id, o.values.minimum).c_str() : "-",
                      c ? formatValue(o.id, o.values.maximum).c_str() : "-",
                      c ? formatCenter(o.id, o.values.center).c_str() : "-");
        text += line;
        text += lastColumns(nameText(names, o.id), nameWidth, findingWord(checkObject(o)));
        text += "\n";
    }
    return text;
}

// What fits 80 columns: the state says what check says, the values as
// restore shows them; the kind and a gauge's outputs are in wideText.
std::string narrowText(const ServerTable& server, ObjectNames& names, bool cut) {
    std::vector<ObjectId> ids;
    for (const ServerObject& o : server.calibratable) ids.push_back(o.id);
    NameColumn column = nameColumn(ids, names, cut);
    column.width = std::max(column.width, textColumns("NAME"));
    const auto row = [](const std::string& id, const std::string& name, const std::string& state,
                               const std::string& values) {
        return id + std::string(10 - std::min<std::size_t>(10, id.size()), ' ') + "  " + name + "  " + state +
               std::string(14 - std::min<std::size_t>(14, state.size()), ' ') + "  " + values + "\n";
    };
    std::string text = row("IDENTIFIER", "NAME" + std::string(column.width - 4, ' '), "STATE", "VALUES");
    for (const ServerObject& o : server.calibratable) {
        const Finding finding = checkObject(o);
        text += row(displayForm(o.id), nameInColumn(o.id, names, column),
                    finding.state == Finding::Sound ? "calibrated" : findingWord(finding),
                    o.calibrated ? valuesText(o.id, o.values) : "-");
    }
    return text;
}

}  // namespace

int runList(const CommonOptions& options, bool json, bool wide) {
    Session session(options.host, options.port, options.timeout, options.trace);
    const ServerTable server = readServerTable(session);
    session.finish();
    const auto names = openNames(options.namesFile, server.namesStem);
    printOut(json   ? listJson(server, *names)
             : wide ? wideText(server, *names)
                    : narrowText(server, *names, outputIsTerminal()));
    return kExitDone;
}

}  // namespace vurn::cli
