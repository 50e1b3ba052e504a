/*
 * Turns messages into text and bytes for comparison, and collects toolkit assertions in one list
 * for the whole process. Both forms of Describe end in the same formatting, so sent and expected
 * messages can be compared line by line.
 */
#include "tests/support/RunChecks.h"

#include <gtest/gtest.h>
#include <wx/string.h>

#include "tests/support/LoopbackPeer.h"

namespace caltest {

std::vector<std::string> Describe(const std::vector<vurn::Message>& messages) {
    std::vector<std::string> lines;
    for (const vurn::Message& m : messages) lines.push_back(vurn::describeMessage(m));
    return lines;
}

std::vector<std::string> Describe(const std::vector<vurn::Bytes>& messages) {
    vurn::Bytes all;
    for (const vurn::Bytes& m : messages) all.insert(all.end(), m.begin(), m.end());
    // Joined and framed again, so expected bytes pass through the same parsing as received ones;
    // an incomplete tail yields no line.
    return Describe(testsupport::Frame(all));
}

namespace {
std::vector<std::string>& RecordedAsserts() {
    // The assert handler is a plain function with no object to write to, hence the static list.
    static std::vector<std::string> messages;
    return messages;
}

void RecordAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    RecordedAsserts().push_back(wxString::Format("%s:%d %s: %s %s", file, line, func, cond, msg)
                                    .ToStdString());
}
}  // namespace

AssertRecorder::AssertRecorder() {
    // The list is shared, so recorders must not overlap: a second one would erase what the first
    // has collected.
    RecordedAsserts().clear();
    m_previous = wxSetAssertHandler(RecordAssert);
}

AssertRecorder::~AssertRecorder() { wxSetAssertHandler(m_previous); }

const std::vector<std::string>& AssertRecorder::messages() const { return RecordedAsserts(); }

void ExpectWire(const std::vector<vurn::Message>& actual, const std::vector<vurn::Bytes>& expected) {
    // Shows a readable difference first; being an EXPECT, it lets the byte comparison below run as
    // well.
    EXPECT_EQ(Describe(actual), Describe(expected));
    vurn::Bytes actualBytes;
    for (const vurn::Message& m : actual) {
        const vurn::Bytes bytes = vurn::buildMessage(m.type, m.payload);
        actualBytes.insert(actualBytes.end(), bytes.begin(), bytes.end());
    }
    vurn::Bytes expectedBytes;
    for (const vurn::Bytes& m : expected) expectedBytes.insert(expectedBytes.end(), m.begin(), m.end());
    EXPECT_EQ(actualBytes, expectedBytes);
}

}  // namespace caltest
