// How vurn-cal names and describes an object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/ServerTable.h"
#include "names/ObjectNames.h"

namespace vurn::cli {

// The names file the options name, or the stem's file in the working
// directory as the window reads it. When that one is not there (or cannot be
// read), says so on standard error and goes on without names.
std::unique_ptr<ObjectNames> openNames(const std::string& namesFile, const std::string& stem);

// Throws Failure when the names file a user named cannot be read: a name
// given on the command line that reads as no names would pass unnoticed.
void checkNamesFile(const std::string& namesFile);

// A value as a JSON number, signed where the text shows it signed.
nlohmann::json jsonValue(ObjectId id, std::uint32_t value);

// The name the names file gives `id`, safe to print (see terminalText);
// empty when there is none.
std::string nameText(ObjectNames& names, ObjectId id);

// Names up to this many columns fit an 80-column terminal whole.
constexpr std::size_t kNameColumns = 24;

// How names line up: in a column `width` wide (none when 0), cut to it with
// "…" when `cut`.
struct NameColumn {
    std::size_t width = 0;
    bool cut = false;
};

// The column for the names of `ids`: as wide as the widest, and, when `cut`
// (on a terminal), no wider than kNameColumns; 0 when none has a name.
NameColumn nameColumn(const std::vector<ObjectId>& ids, ObjectNames& names, bool cut);

// The name of `id` in `column`: cut when the column says so, then padded.
std::string nameInColumn(ObjectId id, ObjectNames& names, const NameColumn& column);

// "0x12384200  changed     Left throttle  ": identifier, `word` in a column
// of `width`, and the name where the names file gives one, in `column`.
std::string lineStart(ObjectId id, const std::string& word, ObjectNames& names, std::size_t width = 10,
                      const NameColumn& column = {});

// "100..900", "-500..480 center 3": the values with what they are.
std::string valuesText(ObjectId id, const CalRecord& values);

// "two-point input", "three-point input", "servo gauge"
std::string kindText(ObjectId id);
// The kind, for a servo gauge with its output range: "servo gauge 1000..2000".
std::string describeKind(ObjectId id, const CVURN_CalObject& object);

}  // namespace vurn::cli
