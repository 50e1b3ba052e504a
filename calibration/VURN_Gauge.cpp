#include "calibration/VURN_Gauge.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/sizer.h>

namespace {
// Sizes at 96 DPI (FromDIP).
constexpr int kWidth = 280;
constexpr int kBarHeight = 12;
// Above and below the bar, for the marks.
constexpr int kMarkRoom = 6;
constexpr int kTraceHeight = 36;
constexpr int kGap = 3;
enum { kRepaintTimerId = 1, kTraceTimerId };
// The trace moves on at least this often.
constexpr int kTraceStepMs = 100;

// `a` blended towards `b` by `share` (0..1): the gauge's tints follow the
// theme's window and text colours, light or dark alike.
wxColour Mix(const wxColour& a, const wxColour& b, double share) {
    const auto part = [share](unsigned char x, unsigned char y) {
        return static_cast<unsigned char>(x + (y - x) * share);
    };
    return wxColour(part(a.Red(), b.Red()), part(a.Green(), b.Green()), part(a.Blue(), b.Blue()));
}
}  // namespace

CVURN_Gauge* AddGauge(wxWindow* page, wxSizer* sizer, std::shared_ptr<const vurn::GaugeState> state,
                      bool withTrace) {
    auto* gauge = new CVURN_Gauge(page, std::move(state), withTrace);
    sizer->Add(gauge, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, page->FromDIP(10));
    return gauge;
}

long long GaugeNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CVURN_Gauge::CVURN_Gauge(wxWindow* parent, std::shared_ptr<const vurn::GaugeState> state, bool withTrace)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      m_state(std::move(state)),
      m_withTrace(withTrace),
      m_repaintTimer(this, kRepaintTimerId),
      m_traceTimer(this, kTraceTimerId) {
#ifdef __WXMSW__
    // Drawn whole into a buffer on the page's colour: the system erases
    // nothing here, and the last drawing would stay under the new one.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
#else
    // The page's own background shows between the shapes: the colour a
    // themed page reports is not always the one it draws, and a control
    // would fill itself with another.
    SetBackgroundStyle(wxBG_STYLE_SYSTEM);
#endif
    Bind(wxEVT_PAINT, &CVURN_Gauge::OnPaint, this);
    Bind(wxEVT_TIMER, &CVURN_Gauge::OnRepaintTimer, this, kRepaintTimerId);
    if (m_withTrace) {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (IsShownOnScreen()) StateChanged();
        }, kTraceTimerId);
        m_traceTimer.Start(kTraceStepMs);
    }
    SetInitialSize(DoGetBestSize());
}

wxSize CVURN_Gauge::DoGetBestSize() const {
    // The bar with room for its marks, a line for the scale's ends; the
    // trace and a line for the spread.
    int height = FromDIP(2 * kMarkRoom + kBarHeight) + GetCharHeight();
    if (m_withTrace) height += FromDIP(kGap + kTraceHeight) + GetCharHeight();
    return wxSize(FromDIP(kWidth), height);
}

void CVURN_Gauge::StateChanged() {
    // Values can come a thousand a second: they are drawn together, once
    // the timer is up.
    if (m_repaintTimer.IsRunning()) return;
    m_repaintTimer.StartOnce(1000 / kMaxRepaintsPerSecond);
}

void CVURN_Gauge::OnRepaintTimer(wxTimerEvent&) {
    if (IsShownOnScreen()) Refresh(false);
}

void CVURN_Gauge::OnPaint(wxPaintEvent&) {
#ifdef __WXMSW__
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
#else
    wxPaintDC dc(this);
#endif
    ++m_paints;
    if (!m_smallFont.IsOk()) m_smallFont = GetFont().Smaller();
    dc.SetFont(m_smallFont);
    const wxSize size = GetClientSize();
    const int markRoom = FromDIP(kMarkRoom);
    const wxRect bar(markRoom, markRoom, size.x - 2 * markRoom, FromDIP(kBarHeight));
    DrawScale(dc, bar);
    if (!m_withTrace) return;
    const int traceTop = bar.GetBottom() + markRoom + dc.GetCharHeight() + FromDIP(kGap);
    DrawTrace(dc, wxRect(bar.x, traceTop, bar.width, FromDIP(kTraceHeight)), GaugeNowMs());
}

void CVURN_Gauge::DrawScale(wxDC& dc, const wxRect& bar) {
    const vurn::GaugeState& s = *m_state;
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    const auto x = [&](std::int64_t value) { return bar.x + vurn::gaugeX(s.scale, value, bar.width); };

    dc.SetPen(wxPen(Mix(window, text, 0.35)));
    dc.SetBrush(wxBrush(window));
    dc.DrawRectangle(bar);
    // A servo's outputs in a deeper tint than the scale beyond them.
    if (!s.outputs.empty) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(Mix(window, text, 0.12)));
        dc.DrawRectangle(x(s.outputs.low), bar.y + 1, x(s.outputs.high) - x(s.outputs.low) + 1, bar.height - 2);
    }
    if (!s.reached.empty) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(Mix(window, highlight, 0.4)));
        dc.DrawRectangle(x(s.reached.low), bar.y + 1, x(s.reached.high) - x(s.reached.low) + 1, bar.height - 2);
    }
    const int room = FromDIP(kMarkRoom);
    // Stored marks: grey ticks that reach above the bar.
    dc.SetPen(wxPen(grey, FromDIP(2)));
    for (const auto& mark : {s.stored.minimum, s.stored.center, s.stored.maximum})
        if (mark) dc.DrawLine(x(*mark), bar.y - room, x(*mark), bar.GetBottom());
    // Taken marks: triangles under the bar, pointing up at their value.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(highlight));
    for (const auto& mark : {s.taken.minimum, s.taken.center, s.taken.maximum}) {
        if (!mark) continue;
        const wxPoint tip(x(*mark), bar.GetBottom() + 1);
        const wxPoint points[] = {tip, tip + wxPoint(-room, room), tip + wxPoint(room, room)};
        dc.DrawPolygon(3, points);
    }
    if (s.needle) {
        dc.SetPen(wxPen(text, FromDIP(2)));
        dc.DrawLine(x(*s.needle), bar.y - 2, x(*s.needle), bar.GetBottom() + 3);
    }
    if (s.scale.empty) return;
    dc.SetTextForeground(grey);
    const int labelTop = bar.GetBottom() + room + 1;
    const wxString low = wxString::Format("%lld", static_cast<long long>(s.scale.low));
    const wxString high = wxString::Format("%lld", static_cast<long long>(s.scale.high));
    dc.DrawText(low, bar.x, labelTop);
    dc.DrawText(high, bar.GetRight() - dc.GetTextExtent(high).x, labelTop);
}

void CVURN_Gauge::DrawTrace(wxDC& dc, const wxRect& area, long long nowMs) {
    const vurn::GaugeState& s = *m_state;
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    dc.SetPen(wxPen(Mix(window, text, 0.35)));
    dc.SetBrush(wxBrush(window));
    dc.DrawRectangle(area);

    // Up and down: one scale for the input, from its steady limit, around
    // its last second, so that twice the noise draws twice as high; the band
    // of what counts as steady in a lighter tint around the middle.
    const std::int64_t limit = vurn::steadyLimit(vurn::judgedRange(s));
    const std::vector<vurn::GaugeSpan> columns = vurn::traceColumns(s.trace, nowMs, area.width - 2);
    const vurn::GaugeSpan vertical = vurn::traceHeight(s.trace, nowMs - vurn::kSpreadMs, limit);
    m_spreadText.clear();
    if (vertical.empty) return;
    const auto y = [&](std::int64_t value) {
        return area.GetBottom() - 1 - vurn::gaugeX(vertical, value, area.height - 2);
    };
    const std::int64_t middle = vertical.low + (vertical.high - vertical.low) / 2;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(Mix(window, wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 0.15)));
    const int bandTop = y(middle + limit), bandBottom = y(middle - limit);
    dc.DrawRectangle(area.x + 1, bandTop, area.width - 2, bandBottom - bandTop + 1);
    // A column a value held through draws a point; one it changed in, a
    // line from the lowest to the highest value it saw.
    dc.SetPen(wxPen(text));
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].empty) continue;
        const int x = area.x + 1 + static_cast<int>(c);
        dc.DrawLine(x, y(columns[c].high), x, y(columns[c].low) + 1);
    }

    const auto spread = vurn::spreadAt(s, nowMs);
    if (!spread) return;
    m_spreadText = wxString::FromUTF8(vurn::spreadText(spread->spread, spread->noisy));
    dc.SetTextForeground(text);
    dc.DrawText(m_spreadText, area.GetRight() - dc.GetTextExtent(m_spreadText).x, area.GetBottom() + 1);
}
