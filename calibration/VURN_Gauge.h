// The gauge under a wizard's value box: a horizontal scale with the needle,
// the stored record's marks, the values taken in this run, for an input the
// span reached and a trace of its last seconds with how far it spreads. It
// draws a GaugeState that its wizard keeps up to date, in the system's
// colours, and takes no focus.
#pragma once

#include <memory>

#include <wx/window.h>
#include <wx/font.h>
#include <wx/timer.h>

#include "calibration/GaugeState.h"

class wxDC;
class wxSizer;

class CVURN_Gauge : public wxWindow {
public:
    // With `withTrace`, the trace and the spread under the scale (inputs).
    CVURN_Gauge(wxWindow* parent, std::shared_ptr<const vurn::GaugeState> state, bool withTrace);

    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    // The state changed: the gauge is drawn again, at most kMaxRepaintsPerSecond
    // times a second however often this is called.
    void StateChanged();
    // The spread's text as drawn last, empty while there is none.
    const wxString& SpreadText() const { return m_spreadText; }
    // How many times the gauge has been drawn.
    long Paints() const { return m_paints; }

    // Half the 60 a screen shows: the needle still moves smoothly, and a
    // gauge drawn in software costs half as much under a flood of values.
    static constexpr int kMaxRepaintsPerSecond = 30;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnRepaintTimer(wxTimerEvent& event);
    void DrawScale(wxDC& dc, const wxRect& bar);
    void DrawTrace(wxDC& dc, const wxRect& area, long long nowMs);

    std::shared_ptr<const vurn::GaugeState> m_state;
    bool m_withTrace;
    wxTimer m_repaintTimer;
    // Moves the trace on while no value comes: a server may send a value
    // held still only once.
    wxTimer m_traceTimer;
    wxString m_spreadText;
    wxFont m_smallFont;
    long m_paints = 0;
};

// Adds a gauge to `sizer` under what the page has so far, as the lines
// under a value box are added.
CVURN_Gauge* AddGauge(wxWindow* page, wxSizer* sizer, std::shared_ptr<const vurn::GaugeState> state,
                      bool withTrace);

// Milliseconds on a clock that only goes forward: the times of live values.
long long GaugeNowMs();
