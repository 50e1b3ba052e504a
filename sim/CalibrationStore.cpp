/*
 * Keeps calibrations in memory and in a text file, and saves them in three steps. record() puts a
 * store into m_unsaved; beginSave() moves those to m_saving and hands out a copy; writeSave()
 * works on that copy alone and merges edits found in the file; endSave() takes the outcome into
 * m_calibrations, which find() reads. load() fills the store first. The file's stamp shows whether
 * something else changed it, and lines that cannot be used are carried along, up to a byte limit,
 * so that a save keeps them.
 */
#include "sim/CalibrationStore.h"

#include <cstdint>
#include <sstream>

#include "sim/Excerpt.h"
#include "files/FileStamp.h"
#include "files/TextFile.h"

namespace vurn::sim {

std::string calibrationText(const CalRecord& c) {
    // Words are shown signed: 0xFFFFFE0C prints as -500.
    const auto value = [](std::uint32_t v) { return std::to_string(static_cast<std::int32_t>(v)); };
    return "min=" + value(c.minimum) + " max=" + value(c.maximum) +
           " center=" + (c.center == kNoCenter ? std::string("none") : value(c.center));
}

namespace {

// One value of a calibration line: a word, also as the console prints it
// ("min=-500", "center=none").
bool parseValue(std::string text, const std::string& label, std::uint32_t& out) {
    // For "min" this compares and cuts the first 4 characters, "min="; a bare word passes through
    // unchanged.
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
    // Kept lines follow the calibrations, so a kept second line for an object is again read after
    // the one used and again set apart. This heading starts with '#' and is skipped when read.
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
        // Cut at '#', so the headings formatCalibrations() writes count as blank and do not pile
        // up among the kept lines.
        std::istringstream words(line.substr(0, line.find('#')));
        // The fifth place catches excess: a line of five or more words gives count 5 and is
        // refused, where four places would hide the surplus.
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
        // A failed parse may leave c partly filled, so it is stored only when there is no problem.
        if (problem.empty()) {
            calibrations[id] = c;
            lineOf[id] = number;
            continue;
        }
        // The 1 is for the line break formatCalibrations() adds. A shorter line can still fit
        // after a longer one was dropped.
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
    // One closing entry stands for the rest, so a list that started empty can end with
    // kMaxLinesReported + 1 entries.
    if (unreported > 0)
        errors.push_back("and " + std::to_string(unreported) + " more lines not used" +
                         (dropped > 0 ? ", " + std::to_string(dropped) + " dropped in all" : ""));
    return calibrations;
}

namespace {

// Whether the file is still the one that `known` describes.
bool unchanged(const FileStamp& now, const FileStamp& known) {
    // Two missing files count as the same; a file that appeared or went away counts as changed.
    if (!now.exists || !known.exists) return now.exists == known.exists;
    return now.device == known.device && now.inode == known.inode && now.size == known.size &&
           now.modifiedSeconds == known.modifiedSeconds && now.modifiedNanoseconds == known.modifiedNanoseconds;
}

// A store file read: its calibrations and the lines set apart, or why it
// could not be read.
struct StoreFile {
    bool missing = false;
    std::optional<std::string> failure;
    Calibrations calibrations;
    std::vector<std::string> keptLines;
    std::vector<std::string> warnings;  // lines not used
};

StoreFile readStoreFile(const std::string& path) {
    StoreFile result;
    const FileText file = readTextFile(path, kMaxStoreBytes);
    result.missing = file.missing;
    // A missing file is no failure: the result has missing set and no calibrations.
    if (!file.error.empty() && !file.missing) result.failure = "cannot read calibration store " + path + ": " + file.error;
    if (!file.error.empty()) return result;
    std::istringstream in(file.text);
    std::vector<std::string> errors;
    result.calibrations = parseCalibrations(in, errors, &result.keptLines);
    for (const std::string& e : errors) result.warnings.push_back(path + ": " + e);
    return result;
}

}  // namespace

CalibrationStore::CalibrationStore(std::string path) : m_path(std::move(path)) {}

CalibrationStore::LoadResult CalibrationStore::load() {
    LoadResult result;
    m_calibrations.clear();
    m_unsaved.clear();
    m_saving.clear();
    m_keptLines.clear();
    m_newObjects = 0;
    m_fixedBytes = formatCalibrations({}).size();
    // Taken before the read: a change made while it reads is read at the next save.
    m_stamp = fileStamp(m_path);
    StoreFile file = readStoreFile(m_path);
    if (file.failure) {
        result.failure = file.failure;
        return result;
    }
    if (auto problem = removeLeftoverTemporary(m_path)) result.warnings.push_back(*problem);
    if (file.missing) return result;  // nothing stored yet
    m_calibrations = std::move(file.calibrations);
    m_keptLines = std::move(file.keptLines);
    m_fixedBytes = formatCalibrations({}, m_keptLines).size();
    result.warnings.insert(result.warnings.end(), file.warnings.begin(), file.warnings.end());
    return result;
}

namespace {

// Every calibration line is as long as any other.
const std::size_t kLineBytes = formatCalibrations({{0, CalRecord{}}}).size() - formatCalibrations({}).size();

}  // namespace

// Looking in all three maps keeps a second store of one object, even one made during a save, from
// being counted twice in m_newObjects.
bool CalibrationStore::isNew(ObjectId id) const {
    return m_calibrations.count(id) == 0 && m_saving.count(id) == 0 && m_unsaved.count(id) == 0;
}

// Between saves: what was recorded since and is not in the file.
void CalibrationStore::countNewObjects() {
    m_newObjects = 0;
    for (const auto& [id, c] : m_unsaved)
        if (m_calibrations.count(id) == 0) ++m_newObjects;
}

// With 10 calibrations in the file and 2 new ones waiting, another new identifier gives 13 lines
// and one already known gives 12.
std::size_t CalibrationStore::bytesWith(ObjectId id) const {
    const std::size_t objects = m_calibrations.size() + m_newObjects + (isNew(id) ? 1 : 0);
    return m_fixedBytes + objects * kLineBytes;
}

void CalibrationStore::record(ObjectId id, const CalRecord& calibration) {
    if (isNew(id)) ++m_newObjects;
    m_unsaved[id] = calibration;
}

StoreSave CalibrationStore::beginSave() {
    for (const auto& [id, c] : m_unsaved) m_saving[id] = c;
    // m_newObjects stays as it is: the records moved are still not in m_calibrations.
    m_unsaved.clear();
    ++m_saves;
    StoreSave save;
    save.path = m_path;
    save.known = m_stamp;
    save.calibrations = m_calibrations;
    save.keptLines = m_keptLines;
    save.saving = m_saving;
    return save;
}

void writeSave(StoreSave& save) {
    const FileStamp now = fileStamp(save.path);
    Calibrations all;
    const std::vector<std::string>* kept = &save.keptLines;
    StoreFile edited;
    // A file that was there and is gone is written again from memory; one that never existed is
    // simply created.
    save.recreated = !now.exists && save.known.exists;
    if (!unchanged(now, save.known) && now.exists) {
        // Changed by hand (or by another program) since: read in, never overwritten.
        edited = readStoreFile(save.path);
        if (edited.failure) {
            save.problem = *edited.failure + " (changed since it was read; not overwritten)";
            return;
        }
        save.readIn = true;
        save.readWarnings = edited.warnings;
        // Set before the write, so that endSave() has a stamp for the text read in even when the
        // write fails.
        save.written = now;
        for (const auto& [id, c] : save.saving) {
            const auto before = save.calibrations.find(id);
            const auto after = edited.calibrations.find(id);
            // An edit is a difference between what the store held and what the file holds now:
            // added, removed or changed. Held minimum 100, file 120, client 90: the object is
            // listed and 90 is written. When the second part is reached with after present, before
            // is present too, so both can be read.
            const bool editedThere = (before == save.calibrations.end()) != (after == edited.calibrations.end()) ||
                                     (after != edited.calibrations.end() && !(after->second == before->second));
            if (editedThere) save.replacedEdits.push_back(id);
        }
        // Only after the loop, which needs the old values. The file's version is now the base, so
        // edits to objects no client stored survive.
        save.calibrations = edited.calibrations;
        kept = &edited.keptLines;
    }
    all = save.calibrations;
    for (const auto& [id, c] : save.saving) all[id] = c;
    const std::string text = formatCalibrations(all, *kept);
    // Checked before the write, because readStoreFile() reads with the same limit; the file on
    // disk stays as it is.
    if (text.size() > kMaxStoreBytes) {
        save.problem = "it would make " + save.path + " larger than " + sizeText(kMaxStoreBytes);
    } else {
        save.problem = replaceFile(save.path, text);
        if (!save.problem) save.written = fileStamp(save.path);
    }
    // Done last, because kept points into edited until the text is made.
    if (save.readIn) save.keptLines = std::move(edited.keptLines);
}

std::vector<std::string> CalibrationStore::endSave(const StoreSave& save) {
    std::vector<std::string> notes;
    if (save.readIn) {
        // What the file holds now, whether or not the stores went on top.
        m_calibrations = save.calibrations;
        m_keptLines = save.keptLines;
        m_fixedBytes = formatCalibrations({}, m_keptLines).size();
        m_stamp = save.written;
        notes.push_back(m_path + " was changed while the server ran: read in, " +
                        std::to_string(m_calibrations.size()) + " calibrations");
        notes.insert(notes.end(), save.readWarnings.begin(), save.readWarnings.end());
        for (ObjectId id : save.replacedEdits)
            notes.push_back(m_path + ": " + displayForm(id) +
                            " was also stored by a client since; the client's newer store replaces the edit");
    }
    if (save.recreated)
        notes.push_back(m_path + " was removed while the server ran: written again with the " +
                        std::to_string(m_calibrations.size()) + " calibrations it held");
    // Merged after the notes, whose counts leave out the stores of this save. When the write
    // failed, neither the stores nor a new stamp are taken over here.
    if (!save.problem) {
        for (const auto& [id, c] : save.saving) m_calibrations[id] = c;
        m_stamp = save.written;
    }
    // Cleared before the count, which looks only at m_unsaved: that holds what was recorded since
    // beginSave().
    m_saving.clear();
    countNewObjects();
    return notes;
}

// The notes are handed over on failure too; nullopt means the file was written.
std::optional<std::string> CalibrationStore::save(std::vector<std::string>* notes) {
    StoreSave pending = beginSave();
    writeSave(pending);
    std::vector<std::string> lines = endSave(pending);
    if (notes) notes->insert(notes->end(), lines.begin(), lines.end());
    return pending.problem;
}

// A recorded value is found only once endSave() has taken it over. The pointer lasts until load()
// or a save that read the file in replaces the map.
const CalRecord* CalibrationStore::find(ObjectId id) const {
    const auto it = m_calibrations.find(id);
    return it == m_calibrations.end() ? nullptr : &it->second;
}

}  // namespace vurn::sim
