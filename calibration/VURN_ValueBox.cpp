#include "calibration/VURN_ValueBox.h"

#include <algorithm>

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {
// Sizes in pixels at 96 DPI, scaled with the screen's (FromDIP).
constexpr int kMinBoxWidth = 100;
// Around a value box.
constexpr int kBoxBorder = 10;
const char kValueBoxLabel[] = "Current value:";
}  // namespace

wxStaticBoxSizer* CreateValueBox(wxWindow* page) {
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxHORIZONTAL, page, kValueBoxLabel);
    wxStaticBox* frame = box->GetStaticBox();
    // The frame draws its label from its left edge: the label and a margin
    // on either side must fit, or the label runs over the frame's corner.
    const int labelWidth = frame->GetTextExtent(kValueBoxLabel).x + 2 * wxSizerFlags::GetDefaultBorder();
    box->SetMinSize(std::max(frame->FromDIP(kMinBoxWidth), labelWidth), -1);
    return box;
}

void AddToValueBox(wxStaticBoxSizer* box, wxWindow* value) {
    box->Add(value, wxSizerFlags().Border(wxALL, 0));
}

wxString TakenText(std::int32_t minimum, std::optional<std::int32_t> center) {
    wxString text = wxString::Format("Minimum: %d", minimum);
    if (center) text += wxString::Format(", center: %d", *center);
    return text;
}

wxString TakenText(const vurn::TakenValue& minimum, const std::optional<vurn::TakenValue>& center) {
    if (!minimum.noisy && !(center && center->noisy)) {
        std::optional<std::int32_t> centerValue;
        if (center) centerValue = static_cast<std::int32_t>(center->value);
        return TakenText(static_cast<std::int32_t>(minimum.value), centerValue);
    }
    wxString text = wxString::FromUTF8(vurn::takenWords("Minimum", minimum));
    if (center) text += "\n" + wxString::FromUTF8(vurn::takenWords("Center", *center));
    return text;
}

wxStaticText* AddBoxWithTakenLine(wxWindow* page, wxSizer* sizer, wxStaticBoxSizer* box,
                                  const wxString& widest) {
    sizer->Add(box, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, page->FromDIP(kBoxBorder));
    // Under the box, not beside it: beside it, as much room again would be
    // kept on the other side to keep the box where the other pages have it,
    // and the page would be twice as wide as the line. Sized once for the
    // widest text, so that the page does not change its layout when the
    // numbers come.
    wxStaticText* taken = new wxStaticText(page, wxID_ANY, widest, wxDefaultPosition, wxDefaultSize,
                                           wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    taken->SetMinSize(taken->GetBestSize());
    taken->SetLabel(wxEmptyString);
    sizer->Add(taken, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, page->FromDIP(kBoxBorder));
    return taken;
}

wxString OutputsText(unsigned long minimum, unsigned long maximum) {
    return wxString::Format("Outputs %lu to %lu", minimum, maximum);
}

namespace {
// A line under the value box; no border on top: the box's own keeps the
// line apart from it.
void AddLineUnderBox(wxWindow* page, wxSizer* sizer, const wxString& text) {
    sizer->Add(new wxStaticText(page, wxID_ANY, text), 0,
               wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, page->FromDIP(kBoxBorder));
}
}  // namespace

void AddOutputsLine(wxWindow* page, wxSizer* sizer, unsigned long minimum, unsigned long maximum) {
    AddLineUnderBox(page, sizer, OutputsText(minimum, maximum));
}

wxString StoredText(const vurn::CalRecord& stored, vurn::RecordKind kind,
                    const vurn::OutputRange& outputs) {
    const bool withCenter = kind == vurn::RecordKind::ThreePointInput;
    wxString text = wxString::Format("Stored now: %d to %d", vurn::signedWord(stored.minimum),
                                     vurn::signedWord(stored.maximum));
    if (withCenter) text += wxString::Format(", center %d", vurn::signedWord(stored.center));
    const std::string reason = vurn::storedRecordReason(stored, kind, outputs);
    if (!reason.empty()) text += "\n" + wxString::FromUTF8(reason);
    return text;
}

void AddStoredLine(wxWindow* page, wxSizer* sizer, const std::optional<vurn::CalRecord>& stored,
                   vurn::RecordKind kind, const vurn::OutputRange& outputs) {
    if (!stored) return;
    AddLineUnderBox(page, sizer, StoredText(*stored, kind, outputs));
}
