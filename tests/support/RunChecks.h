// Checks for calibration runs: what went over the wire, and the toolkit
// assertions raised meanwhile.
#pragma once

#include <string>
#include <vector>

#include <wx/debug.h>

#include "link/Messages.h"

namespace caltest {

// One line per message ("MsgCalStore len=20 id=... "), for readable failures.
std::vector<std::string> Describe(const std::vector<vurn::Message>& messages);
std::vector<std::string> Describe(const std::vector<vurn::Bytes>& messages);

// Toolkit assertions raised while it lives (they would otherwise show a
// dialog and stall the test).
class AssertRecorder {
public:
    AssertRecorder();
    ~AssertRecorder();
    const std::vector<std::string>& messages() const;

private:
    wxAssertHandler_t m_previous;
};

// Expects the tool to have sent exactly `expected`, byte for byte.
void ExpectWire(const std::vector<vurn::Message>& actual, const std::vector<vurn::Bytes>& expected);

}  // namespace caltest
