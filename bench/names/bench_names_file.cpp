// How long building an ObjectNames table takes for the largest names files:
// the biggest real installation with every name as long as is kept, and
// files that fill the whole size bound with entries as short or as long as
// they come, in order and shuffled. The median of the runs is printed, with
// the file's size and the names the table ended up with.
//
//   bench_names_file [--reps R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "names/NameText.h"
#include "names/ObjectId.h"
#include "names/ObjectNames.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// One object list carries this many identifiers: the largest installation.
constexpr unsigned kLargestInstallation = 16382;

std::string hexId(unsigned id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

// `count` characters of three UTF-8 bytes each ("€").
std::string wideName(std::size_t count) {
    std::string name;
    for (std::size_t i = 0; i < count; ++i) name += "\xE2\x82\xAC";
    return name;
}

// The largest real file: a comment line before each panel, the panel's name
// and its objects, each named with `name`.
std::string largestInstallation(const std::string& name) {
    std::string text = "// names of the largest installation one object list can carry\n";
    for (unsigned i = 0; i < kLargestInstallation; ++i) {
        const unsigned id = 0x10000000u + (i / 64) * 0x00100000u + (i % 64) * 0x100u;
        if (i % 64 == 0) text += "// panel " + std::to_string(i / 64) + "\n" + hexId(id & 0xFFF00000u) + " " + name + "\n";
        text += hexId(id) + " " + name + "\n";
    }
    return text;
}

// Lines `line(i)` up to the size bound, in order or shuffled.
template <class Line>
std::string fillBound(Line line, bool shuffled) {
    std::vector<std::string> lines;
    std::size_t size = 0;
    for (unsigned i = 0;; ++i) {
        std::string l = line(i);
        if (size + l.size() > ObjectNames::kMaxFileBytes) break;
        size += l.size();
        lines.push_back(std::move(l));
    }
    if (shuffled) std::shuffle(lines.begin(), lines.end(), std::mt19937(7));
    std::string text;
    text.reserve(size);
    for (const std::string& l : lines) text += l;
    return text;
}

std::size_t namedCount(ObjectNames& names, const std::vector<unsigned>& probe) {
    std::size_t n = 0;
    for (unsigned id : probe) n += names.getName(id) != vurn::unnamedForm(id);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--reps") reps = std::max(1, std::atoi(argv[i + 1]));

    const testsupport::TempDir tempDir;
    const std::string dir = tempDir.path().string();
    struct Case {
        const char* what;
        std::string text;
    };
    const std::string longName(vurn::kMaxNameLength, 'N');
    const Case cases[] = {
        {"largest installation, names of 256 one-byte characters", largestInstallation(longName)},
        {"largest installation, names of 256 three-byte characters", largestInstallation(wideName(vurn::kMaxNameLength))},
        {"bound filled with short entries, in order", fillBound([](unsigned i) { return hexId(i) + "\n"; }, false)},
        {"bound filled with short entries, shuffled", fillBound([](unsigned i) { return hexId(i) + "\n"; }, true)},
        {"bound filled with entries of 256-character names, shuffled",
         fillBound([&](unsigned i) { return hexId(i) + " " + longName + "\n"; }, true)},
        {"bound filled with 65535 entries over and over, shuffled",
         fillBound([](unsigned i) { return hexId(i % 65535) + " x\n"; }, true)},
        {"bound filled with comment lines", fillBound([](unsigned) { return "// " + std::string(60, '-') + "\n"; }, false)},
    };
    std::printf("names file bound: %zu bytes\n", ObjectNames::kMaxFileBytes);
    for (const Case& c : cases) {
        std::ofstream(dir + "/bench_ObjectNames.txt", std::ios::binary) << c.text;
        std::vector<double> ms;
        std::size_t named = 0;
        for (int r = 0; r < reps; ++r) {
            const auto start = Clock::now();
            ObjectNames names(dir, "bench", 0);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (r == 0) {
                std::vector<unsigned> probe;
                for (unsigned i = 0; i < kLargestInstallation; ++i)
                    probe.push_back(0x10000000u + (i / 64) * 0x00100000u + (i % 64) * 0x100u);
                named = namedCount(names, probe);
            }
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%-62s %9zu bytes  %8.1f ms  (%zu of the largest installation's objects named)\n", c.what,
                    c.text.size(), ms[ms.size() / 2], named);
    }
    return 0;
}
