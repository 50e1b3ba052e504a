/*
 * Reads an installation file into a sorted list of objects, writes such a list back as text, and
 * supplies a built-in list. Text goes through one path: loadInstallationFile() reads the file and
 * hands it to parseInstallation(), which gives each line to parseInstallationLine() and gathers
 * either an object or a numbered error. Bad lines do not end the parse, so one run reports several
 * problems. Which settings a line may carry follows from the kind encoded in its identifier, and
 * formatInstallation() applies the same rule when writing.
 */
#include "sim/Installation.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <set>
#include <sstream>

#include "sim/Excerpt.h"
#include "files/TextFile.h"

namespace vurn::sim {

namespace {

// A whole decimal number within [lo, hi].
bool parseNumber(const std::string& text, long long lo, long long hi, long long& out) {
    if (text.empty()) return false;
    // strtoll sets errno on overflow but leaves it alone on success, so an old value would make a
    // good number look bad.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The end pointer must reach the end of the text: "12x" stops at the x and is refused, though
    // strtoll returns 12.
    if (errno != 0 || end != text.c_str() + text.size() || value < lo || value > hi) return false;
    out = value;
    return true;
}

// "MIN..MAX" with MIN <= MAX, both within [lo, hi].
bool parseRange(const std::string& text, long long lo, long long hi, long long& min,
                long long& max) {
    // The split is at the first "..", so "-512..511" gives "-512" and "511". With an empty side,
    // as in "..5", parseNumber() refuses it.
    const auto dots = text.find("..");
    if (dots == std::string::npos) return false;
    return parseNumber(text.substr(0, dots), lo, hi, min) &&
           parseNumber(text.substr(dots + 2), lo, hi, max) && min <= max;
}

}  // namespace

// Compares all five fields, including ranges that mean nothing for the object's kind. A field
// added to SimObject has to be added here too, or a change in it goes unnoticed.
bool SimObject::operator==(const SimObject& o) const {
    return id == o.id && servo == o.servo &&
           inputMin == o.inputMin && inputMax == o.inputMax && pluggedAtStart == o.pluggedAtStart;
}

// Takes the identifier first, then the settings in whatever order they come. The first problem
// ends the line, and the object is put into the result only at the very end, so a result never
// holds both an object and an error.
LineResult parseInstallationLine(const std::string& rawLine) {
    LineResult result;
    // Without a '#', find() gives npos and substr() keeps the whole line.
    std::string line = rawLine.substr(0, rawLine.find('#'));
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) return result;  // blank or comment only

    SimObject object;
    const auto id = readObjectId(word);
    if (!id) {
        result.error = "bad object identifier \"" + excerpt(word) + "\" (expected 0x and 1 to 8 hex digits)";
        return result;
    }
    object.id = *id;
    const ObjectKind kind = objectKind(object.id);
    // A repeated setting is an error rather than the last one winning; these flags remember what
    // has been seen.
    bool haveServo = false, haveInput = false, haveUnplugged = false;
    while (words >> word) {
        long long min = 0, max = 0;
        if (word.rfind("servo=", 0) == 0) {
            if (kind != ObjectKind::ServoGauge) {
                result.error = "servo= on " + displayForm(object.id) + ", which is not a servo gauge";
                return result;
            }
            // The servo bounds are unsigned 32-bit, 0 to 4294967295. They are parsed as long long,
            // so a negative or larger number is refused here instead of wrapping in the casts
            // below.
            if (haveServo || !parseRange(word.substr(6), 0, 0xFFFFFFFFll, min, max)) {
                result.error = "bad or repeated servo range \"" + excerpt(word) + "\"";
                return result;
            }
            object.servo = {static_cast<std::uint32_t>(min), static_cast<std::uint32_t>(max)};
            haveServo = true;
        } else if (word.rfind("input=", 0) == 0) {
            if (kind != ObjectKind::AnalogInput) {
                result.error = "input= on " + displayForm(object.id) + ", which is not an analog input";
                return result;
            }
            if (haveInput || !parseRange(word.substr(6), std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max(), min, max)) {
                result.error = "bad or repeated input range \"" + excerpt(word) + "\"";
                return result;
            }
            object.inputMin = static_cast<std::int32_t>(min);
            object.inputMax = static_cast<std::int32_t>(max);
            haveInput = true;
        } else if (word == "unplugged" && !haveUnplugged) {
            object.pluggedAtStart = false;
            haveUnplugged = true;
        } else {
            // A second "unplugged" ends up here too, since the branch above takes only the first.
            result.error = "unexpected \"" + excerpt(word) + "\"";
            return result;
        }
    }
    result.object = object;
    return result;
}

InstallationResult parseInstallation(std::istream& in) {
    InstallationResult result;
    std::set<ObjectId> seen;
    std::string line;
    std::size_t unreported = 0;
    // Past the bound, problems are only counted, so a file of another sort gives a short list and
    // a total. With two beyond it, the last entry reads "and 2 more bad lines".
    auto report = [&](int number, const std::string& problem) {
        if (result.errors.size() < kMaxLinesReported)
            result.errors.push_back("line " + std::to_string(number) + ": " + problem);
        else
            ++unreported;
    };
    for (int number = 1; std::getline(in, line); ++number) {
        // getline() strips only the '\n'; a file with Windows line ends would otherwise keep a
        // '\r' on each line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        LineResult parsed = parseInstallationLine(line);
        if (!parsed.error.empty()) {
            report(number, parsed.error);
        } else if (parsed.object) {
            // The set compares identifier values, so 0x1 and 0x00000001 count as the same object.
            // The first listing stays in the list, but the error still marks the whole result as
            // unusable.
            if (!seen.insert(parsed.object->id).second)
                report(number, displayForm(parsed.object->id) + " is listed twice");
            else
                result.installation.push_back(*parsed.object);
        }
    }
    if (unreported > 0) result.errors.push_back("and " + std::to_string(unreported) + " more bad lines");
    // Gives the ascending order that Installation promises, whatever the order in the file.
    std::sort(result.installation.begin(), result.installation.end(),
              [](const SimObject& a, const SimObject& b) { return a.id < b.id; });
    return result;
}

InstallationResult loadInstallationFile(const std::string& path) {
    const FileText file = readTextFile(path, kMaxInstallationBytes);
    if (!file.error.empty()) {
        // A file that cannot be read is reported through the same error list as bad lines, so
        // callers have one thing to check.
        InstallationResult result;
        result.errors.push_back("cannot read the installation file: " + file.error);
        return result;
    }
    std::istringstream in(file.text);
    return parseInstallation(in);
}

std::string formatInstallation(const Installation& installation) {
    std::string text;
    for (const SimObject& o : installation) {
        text += displayForm(o.id);
        // Only the range that fits the kind is written, because parseInstallationLine() refuses
        // servo= or input= on other kinds. Ranges are written even when they equal the defaults.
        switch (objectKind(o.id)) {
        case ObjectKind::AnalogInput:
            text += " input=" + std::to_string(o.inputMin) + ".." + std::to_string(o.inputMax);
            break;
        case ObjectKind::ServoGauge:
            text += " servo=" + std::to_string(o.servo.outputMin) + ".." + std::to_string(o.servo.outputMax);
            break;
        default: break;
        }
        if (!o.pluggedAtStart) text += " unplugged";
        text += '\n';
    }
    return text;
}

// The entries are written in ascending identifier order and returned as they stand, with no sort;
// a new one must go in its place. The helpers set only the range their kind uses, and all objects
// start plugged in.
Installation demoInstallation() {
    auto input = [](ObjectId id, std::int32_t min, std::int32_t max) {
        SimObject o;
        o.id = id;
        o.inputMin = min;
        o.inputMax = max;
        return o;
    };
    auto servo = [](ObjectId id, std::uint32_t min, std::uint32_t max) {
        SimObject o;
        o.id = id;
        o.servo = {min, max};
        return o;
    };
    auto plain = [](ObjectId id) {
        SimObject o;
        o.id = id;
        return o;
    };
    return {
        // Left panel: both kinds of analog input, a powered servo with two
        // power objects of its own
        input(0x12305300, 0, 1023),
        input(0x12305400, -512, 511),
        plain(0x12305500),  // class 0x05 subclass 0x5: not an axis
        servo(0x12384200, 1000, 2000),
        plain(0x12389000),
        plain(0x12389001),
        // Center panel: a servo of class 0x81, and the power object of another panel
        servo(0x12481000, 0, 255),
        plain(0x12484300),  // class 0x84 subclass 0x3: not a servo gauge
        plain(0x12489000),
        // Right panel: a powered servo without a power object on its panel
        plain(0x12502000),
        input(0x12505401, 0, 4095),
        servo(0x12584200, 500, 2500),
    };
}

}  // namespace vurn::sim
