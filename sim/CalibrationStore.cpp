#include "sim/CalibrationStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace vurn::sim {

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

std::string formatCalibrations(const Calibrations& calibrations) {
    std::string text = "# vurn-sim calibrations: identifier minimum maximum center\n";
    char line[64];
    for (const auto& [id, c] : calibrations) {
        std::snprintf(line, sizeof line, "0x%08X 0x%08X 0x%08X 0x%08X\n", static_cast<unsigned>(id),
                      static_cast<unsigned>(c.minimum), static_cast<unsigned>(c.maximum),
                      static_cast<unsigned>(c.center));
        text += line;
    }
    return text;
}

Calibrations parseCalibrations(std::istream& in, std::vector<std::string>& errors) {
    Calibrations calibrations;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string fields[5];
        int count = 0;
        while (count < 5 && words >> fields[count]) ++count;
        if (count == 0) continue;
        std::uint32_t id = 0;
        Calibration c;
        if (count != 4 || !parseWord(fields[0], id) || !parseWord(fields[1], c.minimum) ||
            !parseWord(fields[2], c.maximum) || !parseWord(fields[3], c.center)) {
            errors.push_back("line " + std::to_string(number) + ": not a calibration: " + line);
            continue;
        }
        calibrations[id] = c;
    }
    return calibrations;
}

CalibrationStore::CalibrationStore(std::string path) : m_path(std::move(path)) {}

std::vector<std::string> CalibrationStore::load() {
    std::vector<std::string> errors;
    m_calibrations.clear();
    struct stat info;
    if (::stat(m_path.c_str(), &info) != 0 && errno == ENOENT) return errors;  // nothing stored yet
    std::ifstream in(m_path);
    if (!in) {
        errors.push_back("cannot read " + m_path);
        return errors;
    }
    m_calibrations = parseCalibrations(in, errors);
    for (std::string& e : errors) e = m_path + ": " + e;
    return errors;
}

std::optional<std::string> CalibrationStore::record(ObjectId id, const Calibration& calibration) {
    m_calibrations[id] = calibration;
    return replaceFile(m_path, formatCalibrations(m_calibrations));
}

const Calibration* CalibrationStore::find(ObjectId id) const {
    const auto it = m_calibrations.find(id);
    return it == m_calibrations.end() ? nullptr : &it->second;
}

}  // namespace vurn::sim
