// vurn-cal list: every calibratable object with its kind, name and state.
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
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
            entry["output_min"] = o.outputMin;
            entry["output_max"] = o.outputMax;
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

// Characters of UTF-8 text, for the columns after a name.
std::size_t columns(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// `name` padded to `width`, then `last`; nothing trails when `last` is empty.
std::string lastColumns(const std::string& name, std::size_t width, const std::string& last) {
    if (last.empty()) return name;
    return name + std::string(width - columns(name), ' ') + "  " + last;
}

std::string listText(const ServerTable& server, ObjectNames& names) {
    std::size_t nameWidth = columns("NAME");
    for (const ServerObject& o : server.calibratable)
        nameWidth = std::max(nameWidth, columns(nameText(names, o.id)));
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

}  // namespace

int runList(const CommonOptions& options, bool json) {
    Session session(options.host, options.port, options.timeout, options.trace);
    const ServerTable server = readServerTable(session);
    session.finish();
    const auto names = openNames(options.namesFile, server.namesStem);
    printOut(json ? listJson(server, *names) : listText(server, *names));
    return kExitDone;
}

}  // namespace vurn::cli
