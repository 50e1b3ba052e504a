// Calibrations the simulated server keeps for its objects, in a text file.
//
// Store file: one calibration per line, '#' starts a comment:
//
//     0x12305300 0x00000064 0x00000384 0xFFFFFFFF
//
// identifier, minimum, maximum and center, each the 32-bit word exactly as
// the tool sent it (kNoCenter, 0xFFFFFFFF, for no center). The file is always replaced
// whole (see replaceFile), so a reader or a crash never sees half of it.
// The values may also be given as the console prints them ("-500",
// "min=-500 max=480 center=none"). Lines that are not calibrations, and a
// second line for an object (the first is used), are reported at load and
// written back as they came, after the calibrations, up to kMaxKeptBytes.
//
// The file may be edited by hand while the server runs: a save finds the
// change, reads the file in and writes the stores on top of it, so that a
// hand edit is never overwritten; where both name an object, the store,
// which came after the file was last read, wins.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/FileStamp.h"
#include "link/CalRecord.h"
#include "names/ObjectId.h"

namespace vurn::sim {

using Calibrations = std::map<ObjectId, CalRecord>;

// "min=-500 max=480 center=3", "center=none" for no center: the values as
// the wire's signed numbers, for the console.
std::string calibrationText(const CalRecord& c);

// A store holds some fifty bytes per calibrated object: this is room for
// over a hundred thousand, and a larger file is refused rather than read.
constexpr std::size_t kMaxStoreBytes = 8u << 20;
// Lines that are not calibrations are kept up to this many bytes in all;
// beyond it they are dropped (and said to be), so that junk in the file
// does not grow every save.
constexpr std::size_t kMaxKeptBytes = 256u << 10;

// The file text; `keptLines` follow the calibrations under a comment.
std::string formatCalibrations(const Calibrations& calibrations, const std::vector<std::string>& keptLines = {});
// Lines not used (not calibrations, or a second calibration for an object:
// the first one counts) are described in `errors` (with their line
// number; the first kMaxLinesReported, then how many more) and, if asked
// for, given as they came in `badLines`, up to kMaxKeptBytes.
Calibrations parseCalibrations(std::istream& in, std::vector<std::string>& errors,
                               std::vector<std::string>* badLines = nullptr);

// One save: made by CalibrationStore::beginSave() on the server's thread,
// written by writeSave() on any thread, taken back by endSave().
struct StoreSave {
    std::string path;
    FileStamp known;            // the file as the store last read or wrote it
    Calibrations calibrations;  // what the store holds the file to hold
    std::vector<std::string> keptLines;
    Calibrations saving;        // the stores this save writes
    // Set by writeSave(): why nothing was written, if so.
    std::optional<std::string> problem;
    FileStamp written;          // the file as written, or as read in
    // The file had changed since `known`: what it held, its lines not used,
    // and the objects it changed that a store of this save replaces.
    bool readIn = false;
    bool recreated = false;     // the file had been removed
    std::vector<std::string> readWarnings;
    std::vector<ObjectId> replacedEdits;
};

// Writes `save` (see StoreSave): the file, read in first if it changed
// since it was last read or written, with the stores on top.
void writeSave(StoreSave& save);

class CalibrationStore {
public:
    explicit CalibrationStore(std::string path);

    struct LoadResult {
        // The file is there but could not be read, or is larger than
        // kMaxStoreBytes; the store is then never saved.
        std::optional<std::string> failure;
        std::vector<std::string> warnings;  // lines not used
    };
    // Reads the file, following a symbolic link, and removes a temporary
    // left by an interrupted save. A missing file is an empty store.
    LoadResult load();

    // Takes the calibration for the next save; find() reports it once that
    // save is on disk.
    void record(ObjectId id, const CalRecord& calibration);
    bool hasUnsaved() const { return !m_unsaved.empty(); }
    // The size the file would have with everything recorded and a
    // calibration for `id` too: what tells a store that would make the file
    // too large to load.
    std::size_t bytesWith(ObjectId id) const;

    // A save in three steps, so that the file can be written elsewhere:
    // beginSave() takes everything recorded, writeSave() writes it, and
    // endSave() takes the outcome, giving the lines to log (a hand edit
    // read in). A save that failed is dropped: what find() reports stays
    // what the file holds, and the next save is tried with what is
    // recorded after it.
    StoreSave beginSave();
    std::vector<std::string> endSave(const StoreSave& save);
    // The three steps; the error text, if any. The lines to log go to `notes`.
    std::optional<std::string> save(std::vector<std::string>* notes = nullptr);
    // How many saves have begun; the server numbers its saves by it.
    std::size_t saves() const { return m_saves; }

    const CalRecord* find(ObjectId id) const;
    const Calibrations& all() const { return m_calibrations; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    Calibrations m_calibrations;
    Calibrations m_saving;   // between beginSave() and endSave()
    Calibrations m_unsaved;  // recorded since
    std::vector<std::string> m_keptLines;
    std::size_t m_saves = 0;
    FileStamp m_stamp;  // the file as last read or written
    // Objects recorded or being saved that the file does not hold yet.
    std::size_t m_newObjects = 0;
    // The file's bytes besides the calibrations: its heading and kept lines.
    std::size_t m_fixedBytes = formatCalibrations({}).size();

    bool isNew(ObjectId id) const;
    void countNewObjects();
};

}  // namespace vurn::sim
