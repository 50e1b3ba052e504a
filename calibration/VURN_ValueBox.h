// The "Current value:" box of both wizards, the line under it on the last
// page that shows what the earlier pages took, and the line under it on the
// first page that shows what the server has stored now.
#pragma once

#include <cstdint>
#include <optional>

#include <wx/string.h>

#include "link/CalRecord.h"
#include "link/CalRecordCheck.h"
#include "calibration/TakingRule.h"

class wxSizer;
class wxStaticBoxSizer;
class wxStaticText;
class wxWindow;

// A horizontal box labelled "Current value:" on `page`: at least 100 pixels
// wide at 96 DPI (more on a denser screen), and wider where the theme's label needs more.
wxStaticBoxSizer* CreateValueBox(wxWindow* page);
// Puts `value` (a child of the box's static box) into the box with no
// border, at the left edge of the box's interior.
void AddToValueBox(wxStaticBoxSizer* box, wxWindow* value);

// "Minimum: 1200", or "Minimum: 100, center: 512" where there is a center.
wxString TakenText(std::int32_t minimum, std::optional<std::int32_t> center = std::nullopt);
// The same for an input's values; a value taken by its middle says so, each
// value then on a line of its own.
wxString TakenText(const vurn::TakenValue& minimum, const std::optional<vurn::TakenValue>& center);
// Adds `box` to `sizer` as the pages add it, with a line under it for
// TakenText, wide enough for `widest` and empty until set.
wxStaticText* AddBoxWithTakenLine(wxWindow* page, wxSizer* sizer, wxStaticBoxSizer* box,
                                  const wxString& widest);

// "Outputs 0 to 255": the range a servo gauge's values are kept within.
wxString OutputsText(unsigned long minimum, unsigned long maximum);
// Adds the line for OutputsText under the box just added to `sizer`.
void AddOutputsLine(wxWindow* page, wxSizer* sizer, unsigned long minimum, unsigned long maximum);

// "Stored now: 12 to 1000", with ", center 500" for a three-point input; the
// words read as signed numbers, as the inputs report them. A record the
// record check questions shows as it is (the user may have stored it so),
// with what the check says of it on a line of its own.
wxString StoredText(const vurn::CalRecord& stored, vurn::RecordKind kind,
                    const vurn::OutputRange& outputs = {});
// Adds the line for StoredText under the box just added to `sizer`, when
// there is a stored record; nothing at all when there is none, so that the
// page of an object never calibrated looks as it always did.
void AddStoredLine(wxWindow* page, wxSizer* sizer, const std::optional<vurn::CalRecord>& stored,
                   vurn::RecordKind kind, const vurn::OutputRange& outputs = {});
