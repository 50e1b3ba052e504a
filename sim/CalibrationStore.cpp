#include "sim/CalibrationStore.h"

#include <cstdint>
#include <sstream>

#include "sim/Excerpt.h"
#include "files/TextFile.h"

namespace vurn::sim {

std::string calibrationText(const CalRecord& c) {
    const auto value = [](std::uint32_t v) { return std::to_string(static_cast<std::int32_t>(v)); };
    return "min=" + value(c.minimum) + " max=" + value(c.maximum) +
           " center=" + (c.center == kNoCenter ? std::string("none") : value(c.center));
}

namespace {

// One value of a calibration line: a word, also as the console prints it
// ("min=-500", "center=none").
bool parseValue(std::string text, const std::string& label, std::uint32_t& out) {
    if (text.compare(0, label.size() + 1, label + "=") == 0) text.erase(0, label.size() + 1);
    if (label == "center" && text == "none") {
        out = kNoCenter;
        return true;
    }
    const auto word = readWord(text);
    if (word) out = *word;
    return word.has_value();
}

}  // namespace

std::string formatCalibrations(const Calibrations& calibrations, const std::vector<std::string>& keptLines) {
    std::string text = "# vurn-sim calibrations: identifier minimum maximum center\n";
    for (const auto& [id, c] : calibrations)
        text += displayForm(id) + " " + hex32(c.minimum) + " " + hex32(c.maximum) + " " + hex32(c.center) + "\n";
    if (!keptLines.empty()) text += "# lines not used, kept as they came:\n";
    for (const std::string& kept : keptLines) text += kept + "\n";
    return text;
}

Calibrations parseCalibrations(std::istream& in, std::vector<std::string>& errors, std::vector<std::string>* badLines) {
    Calibrations calibrations;
    // The line each calibration came from: a second line for one object is
    // set apart, so that it neither wins nor is lost at the next save.
    std::map<ObjectId, int> lineOf;
    std::string line;
    std::size_t keptBytes = 0, unreported = 0, dropped = 0;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string fields[5];
        int count = 0;
        while (count < 5 && words >> fields[count]) ++count;
        if (count == 0) continue;
        const auto read = count == 4 ? readObjectId(fields[0]) : std::nullopt;
        const ObjectId id = read.value_or(0);
        CalRecord c;
        std::string problem;
        if (!read || !parseValue(fields[1], "min", c.minimum) ||
            !parseValue(fields[2], "max", c.maximum) || !parseValue(fields[3], "center", c.center))
            problem = "not a calibration";
        else if (const auto first = lineOf.find(id); first != lineOf.end())
            problem = "a second calibration for " + displayForm(id) + ", ignored (line " +
                      std::to_string(first->second) + " holds the one used)";
        if (problem.empty()) {
            calibrations[id] = c;
            lineOf[id] = number;
            continue;
        }
        const bool keep = badLines && keptBytes + line.size() + 1 <= kMaxKeptBytes;
        if (keep) {
            keptBytes += line.size() + 1;
            badLines->push_back(line);
        } else if (badLines) {
            ++dropped;
        }
        if (errors.size() < kMaxLinesReported)
            errors.push_back("line " + std::to_string(number) + ": " + problem +
                             (keep ? ", kept as it is: " : badLines ? ", dropped (too many to keep): " : ": ") +
                             excerpt(line));
        else
            ++unreported;
    }
    if (unreported > 0)
        errors.push_back("and " + std::to_string(unreported) + " more lines not used" +
                         (dropped > 0 ? ", " + std::to_string(dropped) + " dropped in all" : ""));
    return calibrations;
}

CalibrationStore::CalibrationStore(std::string path) : m_path(std::move(path)) {}

CalibrationStore::LoadResult CalibrationStore::load() {
    LoadResult result;
    m_calibrations.clear();
    m_unsaved.clear();
    m_saving.clear();
    m_keptLines.clear();
    m_newObjects = 0;
    m_fixedBytes = formatCalibrations({}).size();
    const FileText file = readTextFile(m_path, kMaxStoreBytes);
    if (!file.error.empty() && !file.missing) {
        result.failure = "cannot read calibration store " + m_path + ": " + file.error;
        return result;
    }
    if (auto problem = removeLeftoverTemporary(m_path)) result.warnings.push_back(*problem);
    if (file.missing) return result;  // nothing stored yet
    std::istringstream in(file.text);
    std::vector<std::string> errors;
    m_calibrations = parseCalibrations(in, errors, &m_keptLines);
    m_fixedBytes = formatCalibrations({}, m_keptLines).size();
    for (const std::string& e : errors) result.warnings.push_back(m_path + ": " + e);
    return result;
}

namespace {

// Every calibration line is as long as any other.
const std::size_t kLineBytes = formatCalibrations({{0, CalRecord{}}}).size() - formatCalibrations({}).size();

}  // namespace

bool CalibrationStore::isNew(ObjectId id) const {
    return m_calibrations.count(id) == 0 && m_saving.count(id) == 0 && m_unsaved.count(id) == 0;
}

std::size_t CalibrationStore::bytesWith(ObjectId id) const {
    const std::size_t objects = m_calibrations.size() + m_newObjects + (isNew(id) ? 1 : 0);
    return m_fixedBytes + objects * kLineBytes;
}

void CalibrationStore::record(ObjectId id, const CalRecord& calibration) {
    if (isNew(id)) ++m_newObjects;
    m_unsaved[id] = calibration;
}

std::string CalibrationStore::beginSave() {
    for (const auto& [id, c] : m_unsaved) m_saving[id] = c;
    m_unsaved.clear();
    ++m_saves;
    Calibrations all = m_calibrations;
    for (const auto& [id, c] : m_saving) all[id] = c;
    return formatCalibrations(all, m_keptLines);
}

void CalibrationStore::endSave(bool written) {
    for (const auto& [id, c] : m_saving) {
        const bool wasNew = m_calibrations.count(id) == 0;
        // Written: it is in the file now. Dropped: new still if recorded again since.
        if (wasNew && (written || m_unsaved.count(id) == 0)) --m_newObjects;
        if (written) m_calibrations[id] = c;
    }
    m_saving.clear();
}

std::optional<std::string> CalibrationStore::save() {
    auto problem = replaceFile(m_path, beginSave());
    endSave(!problem);
    return problem;
}

const CalRecord* CalibrationStore::find(ObjectId id) const {
    const auto it = m_calibrations.find(id);
    return it == m_calibrations.end() ? nullptr : &it->second;
}

}  // namespace vurn::sim
