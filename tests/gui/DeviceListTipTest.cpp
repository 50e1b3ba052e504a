// The device list's tooltips: a row whose stored record the record check
// questions says why under the pointer; other rows show none.
#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include "tests/support/ConnectedWindow.h"

using guitest::ConnectedWindow;
using guitest::WaitFor;

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

struct TipCase {
    std::uint32_t id;
    // Nothing stored when absent.
    std::optional<vurn::CalRecord> stored;
    const char* status;
    const char* tip;
};

// In the list's order; a row without a tip follows one with a tip, so that
// the tip must go again.
const TipCase kRows[] = {
    {0x12305300, vurn::CalRecord{900, 900, kNone}, "Calibrated",
     "The minimum and the maximum are both 900, so the axis would not respond."},
    {0x12305301, vurn::CalRecord{12, 1000, kNone}, "Calibrated", ""},
    {0x12305400, vurn::CalRecord{0, 100, 500}, "Calibrated",
     "The center 500 is not between the minimum 0 and the maximum 100."},
    {0x12305401, std::nullopt, "Not yet calibrated", ""},
    {0x12381001, vurn::CalRecord{500, 2500, kNone}, "Calibrated",
     "The range 500..2500 goes beyond the gauge's output range 1000..2000."},
};

}  // namespace

TEST(DeviceListTip, QuestionedRowsSayWhyUnderThePointer) {
    guitest::ServerSetup setup{{}, {{0x12381001, {1000, 2000}}}, "", nullptr};
    for (const TipCase& c : kRows) {
        setup.objects.push_back(c.id);
        if (c.stored) setup.calibrations.emplace_back(c.id, *c.stored);
    }
    ConnectedWindow l(setup);
    ASSERT_TRUE(l.ready());
    wxListCtrl* list = l.list();
    // The window the generic list draws its rows in.
    wxWindow* rows = list->GetTargetWindow();
    l.dialog->Raise();
    for (long row = 0; row < static_cast<long>(std::size(kRows)); ++row) {
        const TipCase& c = kRows[row];
        SCOPED_TRACE(wxString::Format("row %ld", row).ToStdString());
        EXPECT_EQ(list->GetItemText(row, 1), c.status) << "the status text stays as it is";
        wxRect rect;
        ASSERT_TRUE(list->GetItemRect(row, rect));
        wxUIActionSimulator pointer;
        const wxPoint at = list->ClientToScreen(rect.GetPosition()) + wxPoint(rect.width / 4, rect.height / 2);
        pointer.MouseMove(at);
        int flags = 0;
        ASSERT_TRUE(WaitFor([&] { return list->HitTest(rows->ScreenToClient(wxGetMousePosition()), flags) == row; }))
            << "the pointer is over the row";
        EXPECT_TRUE(WaitFor([&] { return rows->GetToolTipText() == c.tip; }))
            << "tip: \"" << rows->GetToolTipText() << "\"";
    }
}
