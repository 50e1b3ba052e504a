/*
 * Turns identifiers, kinds and values into the text and JSON that the commands show, and finds the
 * names for them. openNames supplies the ObjectNames that the other functions look names up in.
 * For aligned lines nameColumn measures a whole set of objects first, and nameInColumn and
 * lineStart then lay out each one with that column.
 */
#include "cli/ObjectText.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "cli/BackupFile.h"
#include "cli/Failure.h"
#include "cli/Output.h"
#include "cli/TerminalText.h"
#include "files/RegularFile.h"
#include "names/NameText.h"

namespace vurn::cli {

std::unique_ptr<ObjectNames> openNames(const std::string& namesFile, const std::string& stem) {
    // Names only: an object without one shows its identifier once, not twice.
    if (!namesFile.empty()) return std::make_unique<ObjectNames>(ObjectNames::FilePath{namesFile}, 1);
    std::error_code ec;
    // UTF-8, as paths are kept (string() would give Windows' code page).
    const std::string cwd = std::filesystem::current_path(ec).u8string();
    // The error_code form does not throw; when the working directory cannot be told, the relative
    // "." serves instead.
    const std::string directory = ec ? "." : cwd;
    // A server without a stem names no file, and a stem with a separator
    // names none that ObjectNames would open: nothing is missing then.
    if (!stem.empty() && stem.find_first_of("/\\") == std::string::npos) {
        const std::string fileName = stem + "_ObjectNames.txt";
        const std::string shownFile = terminalText(fileName);
        // The limit of 0 bytes makes this a probe for the error and the file type, not for the
        // contents. It only decides on a message: the ObjectNames below is made either way.
        const RegularFile probe = readRegularFile(directory + "/" + fileName, 0);
        if (probe.error == ENOENT)
            printError("no names: " + shownFile + " not found in " + directory);
        else if (probe.error != 0 || !probe.regular)
            printError("no names: cannot read " + shownFile + " in " + directory + ": " +
                       (probe.error != 0 ? probe.reason : "not a regular file"));
    }
    return std::make_unique<ObjectNames>(directory, stem, 1);
}

// `whole` is not looked at, since the probe asks for no bytes of the file.
void checkNamesFile(const std::string& namesFile) {
    const RegularFile probe = readRegularFile(namesFile, 0);
    if (probe.error != 0) throw Failure("cannot read names file " + namesFile + ": " + probe.reason);
    if (!probe.regular) throw Failure("cannot read names file " + namesFile + ": not a regular file");
}

nlohmann::json jsonValue(ObjectId id, std::uint32_t value) {
    // The table keeps values unsigned: 0xFFFFFE0C of an analog input becomes -500 here, while for
    // other kinds it stays 4294966796.
    if (objectKind(id) == ObjectKind::AnalogInput) return static_cast<std::int32_t>(value);
    return value;
}

NameColumn nameColumn(const std::vector<ObjectId>& ids, ObjectNames& names, bool cut) {
    NameColumn column;
    column.cut = cut;
    // Measured on the text as printed. With a widest name of 30 columns the width is 24 when `cut`
    // and 30 otherwise.
    for (const ObjectId id : ids) column.width = std::max(column.width, textColumns(nameText(names, id)));
    if (cut) column.width = std::min(column.width, kNameColumns);
    return column;
}

std::string nameInColumn(ObjectId id, ObjectNames& names, const NameColumn& column) {
    std::string name = nameText(names, id);
    if (column.cut) name = cutText(name, column.width);
    const std::size_t used = textColumns(name);
    // A name wider than the column, as with the default width of 0, is left whole and gets no
    // padding; the unsigned difference would wrap.
    return name + std::string(used < column.width ? column.width - used : 0, ' ');
}

std::string lineStart(ObjectId id, const std::string& word, ObjectNames& names, std::size_t width,
                      const NameColumn& column) {
    // "changed" in a width of 10 gets 3 spaces and then the 2 that separate columns; a longer word
    // pushes the rest to the right.
    std::string text = displayForm(id) + "  " + word + std::string(word.size() < width ? width - word.size() : 0, ' ') + "  ";
    const std::string name = nameInColumn(id, names, column);
    // Empty only when the column has no width either. In a column with a width, an object without
    // a name gives blanks, so what follows stays aligned.
    if (!name.empty()) text += name + "  ";
    return text;
}

std::string valuesText(ObjectId id, const CalRecord& values) {
    std::string text = formatValue(id, values.minimum) + ".." + formatValue(id, values.maximum);
    if (values.center != kNoCenter) text += " center " + formatCenter(id, values.center);
    return text;
}

std::string nameText(ObjectNames& names, ObjectId id) { return terminalText(givenName(&names, id)); }

std::string kindText(ObjectId id) {
    switch (objectKind(id)) {
    case ObjectKind::AnalogInput: return isThreePointInput(id) ? "three-point input" : "two-point input";
    case ObjectKind::ServoGauge: return "servo gauge";
    case ObjectKind::Power: return "power object";
    case ObjectKind::Other: break;
    }
    return "other";
}

std::string describeKind(ObjectId id, const CVURN_CalObject& object) {
    std::string text = kindText(id);
    if (objectKind(id) == ObjectKind::ServoGauge)
        text += " " + std::to_string(object.outputMin) + ".." + std::to_string(object.outputMax);
    return text;
}

}  // namespace vurn::cli
