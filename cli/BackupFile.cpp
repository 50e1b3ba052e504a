/*
 * Converts between the text of a backup and its entries, in both directions. Reading goes line by
 * line: the comment is cut off, the rest is split into fields, and these become an identifier and
 * three 32-bit words. A bad line yields an error with its number, and reading goes on until the
 * caller's limit is passed. Writing puts whatever is not a plain record behind "#", so reading
 * yields no entry for it; only the not-calibrated comment is recognised again, by its exact
 * wording and column.
 */
#include "cli/BackupFile.h"

#include <cstdio>
#include <map>

#include "cli/TerminalText.h"

namespace vurn::cli {

namespace {

// An identifier in the file's column: all 8 digits, as formatBackup writes it.
std::optional<ObjectId> fileIdentifier(const std::string& text) {
    // The length test refuses shortened identifiers such as "0x123" before they are converted.
    return text.size() == 10 ? readObjectId(text) : std::nullopt;
}

// A field as the error message quotes it: printable, and not too long.
std::string quoted(const std::string& field) {
    std::string out = "\"";
    // Works on bytes, so a two-byte UTF-8 character shows as two question marks.
    for (std::size_t i = 0; i < field.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    if (field.size() > 40) out += "...";
    return out + "\"";
}

// The fields of `line`, the first few kept and all counted: a line of junk
// may hold millions.
struct Fields {
    std::vector<std::string> kept;
    std::size_t count = 0;
};
Fields fields(const std::string& line) {
    constexpr std::size_t kKept = 5;
    Fields out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        // The last field has no blank after it: the search gives npos, which the minimum turns
        // into the end of the line.
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        if (++out.count <= kKept) out.kept.push_back(line.substr(start, end - start));
        at = end;
    }
    return out;
}

// The entry of one line without its comment; the error text, or empty.
std::string parseEntry(const Fields& line, BackupEntry& entry) {
    // Must come first: the indexes 0 to 3 below exist only when exactly four fields were counted.
    if (line.count != 4)
        return "expected an identifier and three values, found " + std::to_string(line.count) +
               (line.count == 1 ? " field" : " fields");
    const std::vector<std::string>& f = line.kept;
    const auto id = fileIdentifier(f[0]);
    if (!id) return "not an identifier (0x and 8 hexadecimal digits): " + quoted(f[0]);
    entry.id = *id;
    const auto minimum = readWord(f[1]);
    if (!minimum) return "minimum is not a number: " + quoted(f[1]);
    const auto maximum = readWord(f[2]);
    if (!maximum) return "maximum is not a number: " + quoted(f[2]);
    // A number equal to kNoCenter ends up as the same value as "-", and is written back as "-".
    const auto center = f[3] == "-" ? std::optional<std::uint32_t>(kNoCenter) : readWord(f[3]);
    if (!center) return "center is not a number or -: " + quoted(f[3]);
    entry.values = CalRecord{*minimum, *maximum, *center};
    return {};
}

// The object of a NoCalibration comment as formatBackup writes it.
std::optional<ObjectId> noCalibrationComment(const std::string& line) {
    const std::string note = std::string("  ") + kNoCalibrationNote;
    // The identifier takes columns 2 to 11, so the note starts at 12. Text after the note, such as
    // a name, is allowed.
    if (line.size() < 12 + note.size() || line.compare(0, 2, "# ") != 0 || line.compare(12, note.size(), note) != 0)
        return std::nullopt;
    return fileIdentifier(line.substr(2, 10));
}

}  // namespace

ParsedBackup parseBackup(const std::string& text, std::size_t maxErrors) {
    ParsedBackup result;
    std::map<ObjectId, int> seen;
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // With Windows line ends the last field would otherwise read "-\r" and be refused.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const Fields f = fields(line.substr(0, line.find('#')));
        if (f.count == 0) {
            if (const auto id = noCalibrationComment(line)) result.noCalibration.push_back(*id);
            continue;
        }
        BackupEntry entry;
        entry.line = number;
        std::string error = parseEntry(f, entry);
        if (error.empty()) {
            // emplace leaves an existing key alone, so a third occurrence also names the first
            // line. Lines that failed to parse are not remembered here.
            const auto [first, added] = seen.emplace(entry.id, number);
            if (!added)
                error = displayForm(entry.id) + " is already on line " + std::to_string(first->second);
        }
        if (error.empty()) {
            result.entries.push_back(std::move(entry));
        } else if (result.errors.size() < maxErrors) {
            result.errors.push_back({number, std::move(error)});
        } else {
            // With maxErrors 0 the first bad line lands here while errors is still empty, which is
            // why usable() tests stoppedAt too.
            result.stoppedAt = number;
            break;
        }
    }
    return result;
}

std::string formatValue(ObjectId id, std::uint32_t value) {
    // The word 0xFFFFFE0C is written as -500 for an analog input and as 4294966796 for other
    // kinds.
    if (objectKind(id) == ObjectKind::AnalogInput)
        return std::to_string(static_cast<std::int32_t>(value));
    return std::to_string(value);
}

std::string formatCenter(ObjectId id, std::uint32_t center) {
    return center == kNoCenter ? "-" : formatValue(id, center);
}

std::string formatBackup(const std::string& header, const std::vector<BackupEntry>& entries) {
    std::string text = "# " + header + "\n# " + kFirstValueNote + "\n# identifier     minimum     maximum      center  # name\n";
    for (const BackupEntry& e : entries) {
        char line[160];
        switch (e.form) {
        case BackupEntry::Record:
            // Eleven columns hold the longest value, -2147483648.
            std::snprintf(line, sizeof line, "%s %11s %11s %11s", displayForm(e.id).c_str(),
                          formatValue(e.id, e.values.minimum).c_str(),
                          formatValue(e.id, e.values.maximum).c_str(),
                          formatCenter(e.id, e.values.center).c_str());
            break;
        case BackupEntry::RawValues:
            std::snprintf(line, sizeof line, "# %s 0x%08X 0x%08X 0x%08X  # %s", displayForm(e.id).c_str(),
                          static_cast<unsigned>(e.values.minimum), static_cast<unsigned>(e.values.maximum),
                          static_cast<unsigned>(e.values.center), kRawValuesNote);
            break;
        case BackupEntry::NoCalibration:
            std::snprintf(line, sizeof line, "# %s  %s", displayForm(e.id).c_str(), kNoCalibrationNote);
            break;
        }
        text += line;
        // Escaped: a line break inside a name would make the rest of it a
        // line of its own, and the file may be shown on a terminal.
        const std::string name = terminalText(e.name);
        // Appended to the string, not printed into the fixed buffer, so a long name is not cut.
        if (!name.empty()) text += "  # " + name;
        text += "\n";
    }
    return text;
}


}  // namespace vurn::cli
