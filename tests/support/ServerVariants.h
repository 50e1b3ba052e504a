// The servers a client must work with: vurn-sim as it is and with each of
// the choices the protocol leaves to a server made otherwise (--behave), as
// the rows of the end-to-end tables. A cell a client does not meet yet is
// named in its test's table of open cells, with what is still wrong.
#pragma once

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct ServerVariant {
    const char* name;    // letters and digits, for the test's name
    const char* behave;  // what --behave takes; "" for none
};

inline const std::vector<ServerVariant> kServerVariants = {
    {"Default", ""},
    {"OnChange", "on-change"},
    {"ReversedStemLate", "reversed,stem-late"},
    {"RangeFirst", "range-first"},
    {"FirstZero", "first-zero"},
    {"FirstRange", "first-range"},
    {"Split", "split"},
    {"Batch", "batch"},
    {"NoStore", "no-store"},
};

inline void PrintTo(const ServerVariant& v, std::ostream* os) { *os << v.name; }

// Whether the server keeps what a client stores.
inline bool KeepsStores(const ServerVariant& v) { return !std::strstr(v.behave, "no-store"); }

// A cell of a table that the client does not meet yet.
template <class Scenario>
struct OpenCell {
    const char* variant;
    Scenario scenario;
    const char* why;  // what the client still does wrong there
};

// What is still wrong in the cell, or nullptr when the client meets it.
template <class Scenario, std::size_t N>
const char* OpenWhy(const OpenCell<Scenario> (&open)[N], const ServerVariant& v, Scenario scenario) {
    for (const OpenCell<Scenario>& cell : open)
        if (std::strcmp(cell.variant, v.name) == 0 && cell.scenario == scenario) return cell.why;
    return nullptr;
}

}  // namespace testsupport
