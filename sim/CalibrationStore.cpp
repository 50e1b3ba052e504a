#include "sim/CalibrationStore.h"

#include <cerrno>
#include <cstdlib>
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

bool parseWord(const std::string& text, std::uint32_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end != text.c_str() + text.size() || value > 0xFFFFFFFFull) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

std::string formatCalibrations(const Calibrations& calibrations, const std::vector<std::string>& keptLines) {
    std::string text = "# vurn-sim calibrations: identifier minimum maximum center\n";
    for (const auto& [id, c] : calibrations)
        text += displayForm(id) + " " + hex32(c.minimum) + " " + hex32(c.maximum) + " " + hex32(c.center) + "\n";
    if (!keptLines.empty()) text += "# lines that are not calibrations, kept as they came:\n";
    for (const std::string& kept : keptLines) text += kept + "\n";
    return text;
}

Calibrations parseCalibrations(std::istream& in, std::vector<std::string>& errors, std::vector<std::string>* badLines) {
    Calibrations calibrations;
    std::string line;
    std::size_t keptBytes = 0, unreported = 0, dropped = 0;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string fields[5];
        int count = 0;
        while (count < 5 && words >> fields[count]) ++count;
        if (count == 0) continue;
        std::uint32_t id = 0;
        CalRecord c;
        if (count != 4 || !parseWord(fields[0], id) || !parseWord(fields[1], c.minimum) ||
            !parseWord(fields[2], c.maximum) || !parseWord(fields[3], c.center)) {
            const bool keep = badLines && keptBytes + line.size() + 1 <= kMaxKeptBytes;
            if (keep) {
                keptBytes += line.size() + 1;
                badLines->push_back(line);
            } else if (badLines) {
                ++dropped;
            }
            if (errors.size() < kMaxLinesReported)
                errors.push_back("line " + std::to_string(number) + ": not a calibration" +
                                 (keep ? ", kept as it is: " : badLines ? ", dropped (too many to keep): " : ": ") +
                                 excerpt(line));
            else
                ++unreported;
            continue;
        }
        calibrations[id] = c;
    }
    if (unreported > 0)
        errors.push_back("and " + std::to_string(unreported) + " more lines that are not calibrations" +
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
    for (const std::string& e : errors) result.warnings.push_back(m_path + ": " + e);
    return result;
}

void CalibrationStore::record(ObjectId id, const CalRecord& calibration) { m_unsaved[id] = calibration; }

std::string CalibrationStore::beginSave() {
    for (const auto& [id, c] : m_unsaved) m_saving[id] = c;
    m_unsaved.clear();
    ++m_saves;
    Calibrations all = m_calibrations;
    for (const auto& [id, c] : m_saving) all[id] = c;
    return formatCalibrations(all, m_keptLines);
}

void CalibrationStore::endSave(bool written) {
    if (written)
        for (const auto& [id, c] : m_saving) m_calibrations[id] = c;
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
