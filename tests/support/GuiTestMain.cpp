// The GUI tests run inside the toolkit's main loop.
#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/string.h>

#include "tests/support/EventLoopRunner.h"

namespace {

// A toolkit assertion would open a dialog and stall the test: fail instead.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE() << "toolkit assertion at " << file << ":" << line << " in " << func << ": "
                  << cond << " " << msg;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    return guitest::RunInEventLoop(argc, argv, [] {
        wxSetAssertHandler(FailOnAssert);
        return RUN_ALL_TESTS();
    });
}
