// The GUI tests run inside the toolkit's main loop.
#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/string.h>
#include <wx/wizard.h>

#include "tests/support/EventLoopRunner.h"
#include "tests/support/GuiTest.h"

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
        // A box that no test answers would wait for a click until the test
        // is killed: fail at once instead, and say which box it was. Asked
        // last, after the tests' own answerers.
        guitest::ModalAnswerer unanswered([&unanswered](wxDialog* dialog) {
            if (dynamic_cast<wxWizard*>(dialog) || guitest::BoxPhotographer::Active())
                return static_cast<int>(wxID_NONE);
            const guitest::ModalAnswerer::Seen& box = unanswered.seen().back();
            ADD_FAILURE() << "unanswered box \"" << box.title << "\": " << box.message;
            return static_cast<int>(wxID_CANCEL);
        });
        return RUN_ALL_TESTS();
    });
}
