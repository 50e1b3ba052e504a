#include "app/VURN_DeviceListCtrl.h"

#include <algorithm>
#include <utility>

namespace {
// Room the list leaves around a cell's text.
constexpr int kCellMargin = 12;
}  // namespace

CVURN_DeviceListCtrl::CVURN_DeviceListCtrl(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VIRTUAL) {
    m_asciiWidths.fill(-1);
    InsertColumn(0, "Device");
    InsertColumn(1, "Status");
    Connect(wxEVT_KEY_DOWN, wxKeyEventHandler(CVURN_DeviceListCtrl::OnKeyDown));
    // The rows' window changes its width also when its scroll bar comes or
    // goes, without the list changing size.
    Connect(wxEVT_SIZE, wxSizeEventHandler(CVURN_DeviceListCtrl::OnSize));
    if (RowsWindow() != this)
        RowsWindow()->Connect(wxEVT_SIZE, wxSizeEventHandler(CVURN_DeviceListCtrl::OnSize), nullptr, this);
    FitColumns();
}

void CVURN_DeviceListCtrl::OnSize(wxSizeEvent& event) {
    event.Skip();
    // After the list has laid out its own windows.
    CallAfter(&CVURN_DeviceListCtrl::LayOutColumns);
}

void CVURN_DeviceListCtrl::OnKeyDown(wxKeyEvent& event) {
    if (event.GetKeyCode() != WXK_DOWN || event.HasAnyModifiers() || GetItemCount() == 0 ||
        GetSelectedItemCount() > 0) {
        event.Skip();
        return;
    }
    long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (row < 0) row = 0;
    SelectRow(row);
}

void CVURN_DeviceListCtrl::SelectRow(long row) {
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(row);
}

void CVURN_DeviceListCtrl::InsertRow(long row, const wxString& deviceText,
                                     const wxString& statusText) {
    const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(std::max(row, 0L)), m_rows.size());
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at), {deviceText, statusText});
    SetItemCount(static_cast<long>(m_rows.size()));
}

void CVURN_DeviceListCtrl::SetRows(std::vector<Row> rows) {
    m_rows = std::move(rows);
    SetItemCount(static_cast<long>(m_rows.size()));
}

void CVURN_DeviceListCtrl::DeleteAllRows() {
    m_rows.clear();
    DeleteAllItems();
}

void CVURN_DeviceListCtrl::FitColumns() {
    // The column title and both states count even before any row shows
    // them, so that the column does not change width from one list to the
    // next.
    int widest = std::max({TextWidth("Status"), TextWidth("Calibrated"), TextWidth("Not yet calibrated")});
    for (const auto& row : m_rows) widest = std::max(widest, TextWidth(row[1]));
    m_statusWidth = widest + kCellMargin;
    LayOutColumns();
}

wxWindow* CVURN_DeviceListCtrl::RowsWindow() {
#ifdef __WXMSW__
    return this;
#else
    return GetTargetWindow();
#endif
}

void CVURN_DeviceListCtrl::LayOutColumns() {
    const int width = RowsWindow()->GetClientSize().x;
    if (GetColumnWidth(1) != m_statusWidth) SetColumnWidth(1, m_statusWidth);
    const int rest = std::max(width - m_statusWidth, 0);
    if (GetColumnWidth(0) != rest) SetColumnWidth(0, rest);
    Refresh();
}

wxString CVURN_DeviceListCtrl::OnGetItemText(long item, long column) const {
    if (item < 0 || static_cast<std::size_t>(item) >= m_rows.size() || column < 0 || column > 1)
        return wxString();
    const wxString& text = m_rows[static_cast<std::size_t>(item)][static_cast<std::size_t>(column)];
    if (column == 0) return FittedDeviceText(text, GetColumnWidth(0) - kCellMargin);
    return text;
}

wxString CVURN_DeviceListCtrl::FittedDeviceText(const wxString& text, int width) const {
    if (TextWidth(text) <= width) return text;
    // The list would cut the end, and with it the identifier that tells
    // objects of the same long name apart: the name is cut instead.
    const size_t open = text.rfind(" (");
    if (open == wxString::npos || open == 0) return text;
    const wxString ellipsis = wxString::FromUTF8("\xE2\x80\xA6");
    const wxString rest = ellipsis + text.substr(open);
    const int room = width - TextWidth(rest);
    // The longest start of the name that fits in the room left.
    size_t low = 0, high = open;
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (TextWidth(text.substr(0, middle)) <= room)
            low = middle;
        else
            high = middle - 1;
    }
    return text.substr(0, low) + rest;
}

int CVURN_DeviceListCtrl::TextWidth(const wxString& text) const {
    int width = 0;
    for (const wxUniChar c : text) width += CharWidth(c.GetValue());
    return width;
}

int CVURN_DeviceListCtrl::CharWidth(wxUniChar::value_type c) const {
    const auto measure = [this, c] { return GetTextExtent(wxString(wxUniChar(c))).x; };
    if (c < m_asciiWidths.size()) {
        int& width = m_asciiWidths[c];
        if (width < 0) width = measure();
        return width;
    }
    auto found = m_charWidths.find(c);
    if (found == m_charWidths.end()) found = m_charWidths.emplace(c, measure()).first;
    return found->second;
}
