#include "app/VURN_DeviceListCtrl.h"

#include <algorithm>
#include <utility>

namespace {
// Room the list leaves around a cell's text. The generic list (GTK) draws a
// cell's text in its column's width less 8 pixels and cuts it beyond; its
// own autosize adds 10. The native list of Windows pads a cell by some 6
// pixels on either side, more in the first column. At 96 DPI (FromDIP).
#ifdef __WXMSW__
constexpr int kCellMargin = 16;
#else
constexpr int kCellMargin = 10;
#endif
// Summed character widths only rank the texts, as rounding and kerning make
// them a few pixels off: this many of the widest are measured whole.
constexpr std::size_t kMeasuredTexts = 32;
}  // namespace

CVURN_DeviceListCtrl::CVURN_DeviceListCtrl(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VIRTUAL) {
    m_asciiWidths.fill(-1);
    InsertColumn(0, "Device");
    InsertColumn(1, "Status");
    Connect(wxEVT_KEY_DOWN, wxKeyEventHandler(CVURN_DeviceListCtrl::OnKeyDown));
    RowsWindow()->Bind(wxEVT_MOTION, &CVURN_DeviceListCtrl::OnMouseMove, this);
    // An empty list shows its column titles whole.
    SetColumnWidth(0, GetTextExtent("Device").x + FromDIP(kCellMargin));
    SetColumnWidth(1, GetTextExtent("Status").x + FromDIP(kCellMargin));
}

void CVURN_DeviceListCtrl::OnKeyDown(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if ((key != WXK_DOWN && key != WXK_SPACE) || event.HasAnyModifiers() || GetItemCount() == 0 ||
        GetSelectedItemCount() > 0) {
        event.Skip();
        return;
    }
    long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (row < 0)
        row = 0;
    else if (key == WXK_DOWN && m_placeKept)
        row = std::min<long>(row + 1, GetItemCount() - 1);
    SelectRow(row);
}

wxWindow* CVURN_DeviceListCtrl::RowsWindow() {
#ifdef __WXMSW__
    return this;
#else
    // The generic list draws its rows in a child window of its own, the one
    // it scrolls.
    return GetTargetWindow();
#endif
}

void CVURN_DeviceListCtrl::OnMouseMove(wxMouseEvent& event) {
    event.Skip();
    int flags = 0;
    // Both lists take the point in the coordinates of the window that draws
    // the rows.
    const long row = HitTest(event.GetPosition(), flags);
    const wxString tip = (flags & wxLIST_HITTEST_ONITEM) ? RowTip(row) : wxString();
    wxWindow* rows = RowsWindow();
    // Set only when it changes: setting it again restarts the tooltip's delay.
    if (tip == rows->GetToolTipText()) return;
    if (tip.empty())
        rows->UnsetToolTip();
    else
        rows->SetToolTip(tip);
}

wxString CVURN_DeviceListCtrl::RowTip(long row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size() || !m_tipSource) return wxString();
    return m_tipSource(row);
}

void CVURN_DeviceListCtrl::SelectRow(long row) {
    m_placeKept = false;
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(row);
}

void CVURN_DeviceListCtrl::KeepPlaceAt(long row) {
    SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
    EnsureVisible(row);
    m_placeKept = true;
}

void CVURN_DeviceListCtrl::InsertRow(long row, const wxString& deviceText,
                                     const wxString& statusText) {
    const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(std::max(row, 0L)), m_rows.size());
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at), {deviceText, statusText});
    SetItemCount(static_cast<long>(m_rows.size()));
}

void CVURN_DeviceListCtrl::SetRows(std::vector<Row> rows) {
    m_placeKept = false;
    m_rows = std::move(rows);
    SetItemCount(static_cast<long>(m_rows.size()));
}

void CVURN_DeviceListCtrl::DeleteAllRows() {
    m_placeKept = false;
    m_rows.clear();
    DeleteAllItems();
    RowsWindow()->UnsetToolTip();
}

void CVURN_DeviceListCtrl::FitColumns() {
    // The toolkit's own autosize measures only the rows in sight of a list
    // that draws its rows on demand: every row is measured here.
    if (m_rows.empty()) return;
    for (int column = 0; column < 2; ++column) {
        const int width = WidestText(column) + FromDIP(kCellMargin);
        if (GetColumnWidth(column) != width) SetColumnWidth(column, width);
    }
    Refresh();
}

int CVURN_DeviceListCtrl::WidestText(int column) const {
    std::vector<std::pair<int, const wxString*>> ranked;
    ranked.reserve(m_rows.size());
    for (const Row& row : m_rows) {
        const wxString& text = row[static_cast<std::size_t>(column)];
        ranked.emplace_back(TextWidth(text), &text);
    }
    const std::size_t measured = std::min(kMeasuredTexts, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(measured), ranked.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    int widest = 0;
    for (std::size_t i = 0; i < measured; ++i) widest = std::max(widest, GetTextExtent(*ranked[i].second).x);
    return widest;
}

wxString CVURN_DeviceListCtrl::OnGetItemText(long item, long column) const {
    if (item < 0 || static_cast<std::size_t>(item) >= m_rows.size() || column < 0 || column > 1)
        return wxString();
    return m_rows[static_cast<std::size_t>(item)][static_cast<std::size_t>(column)];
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
