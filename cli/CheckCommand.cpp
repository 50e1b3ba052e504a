// vurn-cal check: every calibratable object that is not ready for a session,
// not calibrated or with a stored record the wizards would question.
#include <utility>
#include <vector>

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

// The width of the finding's column: "not calibrated".
constexpr std::size_t kFindingWidth = 14;
// A reason on a line of its own starts under the finding.
constexpr std::size_t kReasonIndent = 12;
constexpr std::size_t kTerminalColumns = 80;

struct Counts {
    std::size_t notCalibrated = 0, badRecord = 0, notes = 0;
};

std::string summary(const Counts& n, std::size_t objects) {
    const std::size_t both = n.notCalibrated + n.badRecord;
    const std::string notes =
        n.notes == 0 ? "" : "; " + std::to_string(n.notes) + (n.notes == 1 ? " note" : " notes");
    if (both == 0) return "all " + std::to_string(objects) + " objects calibrated and sound" + notes + "\n";
    return std::to_string(both) + " of " + std::to_string(objects) + " objects need calibration: " +
           std::to_string(n.notCalibrated) + " not calibrated, " + std::to_string(n.badRecord) +
           (n.badRecord == 1 ? " bad record" : " bad records") + notes + "\n";
}

}  // namespace

int runCheck(const CommonOptions& options, bool json, bool wide) {
    Session session(options.host, options.port, options.timeout, options.trace);
    const ServerTable server = readServerTable(session);
    session.finish();
    const auto names = openNames(options.namesFile, server.namesStem);

    // On a terminal a line fits 80 columns: the name cut, the reason below.
    const bool fit = !wide && outputIsTerminal();
    // Each object is judged once: the findings worth a line, in identifier order.
    std::vector<std::pair<ObjectId, Finding>> said;
    for (const auto& [key, o] : server.calibratable) {
        const auto id = static_cast<ObjectId>(key);
        Finding finding = checkObject(id, o);
        if (finding.state != Finding::Sound || !finding.notes.empty()) said.emplace_back(id, std::move(finding));
    }
    std::vector<ObjectId> ids;
    for (const auto& entry : said) ids.push_back(entry.first);
    const NameColumn column = nameColumn(ids, *names, fit);

    Counts counts;
    std::string text;
    nlohmann::json objects = nlohmann::json::array();
    nlohmann::json notes = nlohmann::json::array();
    // One line an object and its reason or note, which a terminal gets below it.
    const auto addLine = [&](ObjectId id, const std::string& word, const std::string& reason) {
        std::string line = lineStart(id, word, *names, kFindingWidth, column);
        if (!fit) line += reason;
        // No trailing blanks when there is neither name nor reason.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
        if (fit) text += wrapText(reason, kReasonIndent, kTerminalColumns);
    };
    for (const auto& [id, finding] : said) {
        const std::string name = givenName(names.get(), id);
        // What every JSON entry about the object starts with.
        const nlohmann::json object = {{"id", displayForm(id)},
                                       {"name", name.empty() ? nlohmann::json() : nlohmann::json(name)},
                                       {"kind", kindText(id)}};
        for (const std::string& note : finding.notes) {
            ++counts.notes;
            addLine(id, "note", note);
            nlohmann::json entry = object;
            entry["note"] = note;
            notes.push_back(std::move(entry));
        }
        if (finding.state == Finding::Sound) continue;
        ++(finding.state == Finding::NotCalibrated ? counts.notCalibrated : counts.badRecord);
        addLine(id, findingWord(finding), finding.reason);
        nlohmann::json entry = object;
        entry["finding"] = findingWord(finding);
        entry["reason"] = finding.reason.empty() ? nlohmann::json() : nlohmann::json(finding.reason);
        objects.push_back(std::move(entry));
    }
    if (json) {
        const nlohmann::json document = {{"server", versionText(server.version)},
                                         {"checked", server.calibratable.size()},
                                         {"not_calibrated", counts.notCalibrated},
                                         {"bad_records", counts.badRecord},
                                         {"objects", std::move(objects)},
                                         {"notes", std::move(notes)}};
        printOut(jsonText(document));
    } else {
        printOut(text + summary(counts, server.calibratable.size()));
    }
    return counts.notCalibrated + counts.badRecord == 0 ? kExitDone : kExitPartly;
}

}  // namespace vurn::cli
