#include "calibration/VURN_ValueBox.h"

#include <algorithm>

#include <wx/sizer.h>
#include <wx/statbox.h>

namespace {
constexpr int kMinBoxWidth = 100;
const char kValueBoxLabel[] = "Current value:";
}  // namespace

wxStaticBoxSizer* CreateValueBox(wxWindow* page) {
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxHORIZONTAL, page, kValueBoxLabel);
    wxStaticBox* frame = box->GetStaticBox();
    // The frame draws its label from its left edge: the label and a margin
    // on either side must fit, or the label runs over the frame's corner.
    const int labelWidth = frame->GetTextExtent(kValueBoxLabel).x + 2 * wxSizerFlags::GetDefaultBorder();
    box->SetMinSize(std::max(kMinBoxWidth, labelWidth), -1);
    return box;
}

void AddToValueBox(wxStaticBoxSizer* box, wxWindow* value) {
    box->Add(value, wxSizerFlags().Border(wxALL));
}
