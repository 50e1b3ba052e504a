// The device list control. It keeps its rows' texts itself and the list draws
// them on demand, so that filling thousands of rows lays out no text per row.
#pragma once

#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

#include <wx/listctrl.h>

class CVURN_DeviceListCtrl : public wxListCtrl {
public:
    // Report view with at most one selected row, and the two columns
    // "Device" and "Status".
    CVURN_DeviceListCtrl(wxWindow* parent, wxWindowID id);

    // A row's texts: device and status.
    using Row = std::array<wxString, 2>;
    // The tooltip a row shows under the pointer (empty for none), asked for
    // when the pointer comes: what it says can change after the row is made.
    using TipSource = std::function<wxString(long row)>;

    // Inserts a row in front of row `row` (at the end when past it).
    void InsertRow(long row, const wxString& deviceText, const wxString& statusText);
    // Replaces all rows at once.
    void SetRows(std::vector<Row> rows);
    void DeleteAllRows();
    // Selects `row` and gives it the focus, in sight.
    void SelectRow(long row);
    // Gives `row` the focus, in sight, and selects nothing: the first Down
    // then selects the row after it.
    void KeepPlaceAt(long row);
    void SetTipSource(TipSource source) { m_tipSource = std::move(source); }
    // The tooltip of `row`, empty for none or past the rows.
    wxString RowTip(long row) const;
    // Each column as wide as its widest cell, with the room the list leaves
    // around a cell's text; a list narrower than both scrolls sideways.
    void FitColumns();

protected:
    wxString OnGetItemText(long item, long column) const override;

private:
    // The width of the widest text in `column`.
    int WidestText(int column) const;
    int TextWidth(const wxString& text) const;
    int CharWidth(wxUniChar::value_type c) const;
    // With nothing selected, Down selects the row after a kept place, or
    // else the row that has the focus (the first one) instead of passing
    // over it; Space selects the row that has the focus, as the native list
    // of Windows does (the generic one would activate it).
    void OnKeyDown(wxKeyEvent& event);
    // The window that draws the rows and gets the pointer's moves over them.
    wxWindow* RowsWindow();
    // Shows the tooltip of the row under the pointer, or none.
    void OnMouseMove(wxMouseEvent& event);

    std::vector<Row> m_rows;
    TipSource m_tipSource;
    // KeepPlaceAt gave the focused row; cleared by a new list.
    bool m_placeKept = false;
    // Width of each character in the list's font: summing these measures a
    // text without laying it out. ASCII, which most texts are made of, is
    // looked up by index (-1 until measured).
    mutable std::array<int, 128> m_asciiWidths;
    mutable std::unordered_map<wxUniChar::value_type, int> m_charWidths;
};
