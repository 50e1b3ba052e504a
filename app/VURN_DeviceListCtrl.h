// The device list control. It keeps its rows' texts itself and the list draws
// them on demand, so that filling thousands of rows lays out no text per row.
#pragma once

#include <array>
#include <unordered_map>
#include <vector>

#include <wx/listctrl.h>

class CVURN_DeviceListCtrl : public wxListCtrl {
public:
    // Report view with at most one selected row, and the two columns
    // "Device" and "Status".
    CVURN_DeviceListCtrl(wxWindow* parent, wxWindowID id);

    // A row's texts: device, status.
    using Row = std::array<wxString, 2>;

    // Inserts a row in front of row `row` (at the end when past it).
    void InsertRow(long row, const wxString& deviceText, const wxString& statusText);
    // Replaces all rows at once.
    void SetRows(std::vector<Row> rows);
    void DeleteAllRows();
    // Selects `row` and gives it the focus, in sight.
    void SelectRow(long row);
    // The Status column as wide as its widest text, the Device column the
    // rest of the list's width: a long name is cut, never the status. Kept
    // so as the list is resized.
    void FitColumns();

protected:
    wxString OnGetItemText(long item, long column) const override;

private:
    int TextWidth(const wxString& text) const;
    int CharWidth(wxUniChar::value_type c) const;
    // A device text cut in its name, so that it fits `width` with its
    // identifier in brackets still whole.
    wxString FittedDeviceText(const wxString& text, int width) const;
    // The first Down in a list with nothing selected selects the row that
    // has the focus (the first one) instead of passing over it.
    void OnKeyDown(wxKeyEvent& event);
    void OnSize(wxSizeEvent& event);
    // Gives the Device column what the Status column leaves.
    void LayOutColumns();
    // The window that shows the rows: the generic list's inner window; the
    // native list of Windows is its own.
    wxWindow* RowsWindow();

    std::vector<Row> m_rows;
    int m_statusWidth = 0;
    // Width of each character in the list's font: summing these measures a
    // text without laying it out. ASCII, which most texts are made of, is
    // looked up by index (-1 until measured).
    mutable std::array<int, 128> m_asciiWidths;
    mutable std::unordered_map<wxUniChar::value_type, int> m_charWidths;
};
