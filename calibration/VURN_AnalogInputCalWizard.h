// The wizard for an analog input (an axis): the user moves the axis to its
// minimum, for three-point inputs to its center, and to its maximum, while
// the wizard shows the live value the server reports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <wx/stattext.h>
#include <wx/timer.h>

#include "calibration/GaugeState.h"
#include "calibration/TakingRule.h"
#include "calibration/VURN_CalWizard.h"

class CVURN_Gauge;

class CVURN_AnalogInputCalWizard : public CVURN_CalWizard {
public:
    // The pages and the labels that show the live value on them.
    enum {
        ID_MIN_PAGE = 6000,
        ID_CENTER_PAGE = 6001,
        ID_MAX_PAGE = 6002,
        ID_MIN_VALUE = 6003,
        ID_MAX_VALUE = 6004,
        ID_CENTER_VALUE = 6005,
    };

    // `stored` is what the server reports as stored for the object, shown
    // on the first page; none for an object never calibrated.
    CVURN_AnalogInputCalWizard(wxWindow* parent, int id, unsigned long objectId, wxString title,
                               std::optional<vurn::CalRecord> stored = std::nullopt);
    virtual ~CVURN_AnalogInputCalWizard();

    // A live value from the server, queued by the main window.
    void OnSocketInputEvent(wxCommandEvent& event);
    void OnWizardPageChanged(wxWizardEvent& event);
    // Takes the value for the page being left, as it was when the user
    // pressed the key or the button: nothing before the first value came,
    // and the page stays. Finish asks before a record that cannot work is
    // stored; No keeps the last page open.
    void OnWizardPageChanging(wxWizardEvent& event);
    void OnWizardFinished(wxWizardEvent& event);

    // The value box's words until the first value comes, and after a page
    // could not be left for want of one.
    static const char* const kWaitingText;
    static const char* const kNothingTakenText;
    // The labels follow the live value at most this often: a screen shows
    // no more, and a label costs far more to set than a value to take.
    static constexpr int kLabelStepMs = 16;
    // A press counts for the page change that follows it within this time
    // (the toolkit may show a button pressed for a while before it acts).
    static constexpr int kPressMs = 1000;

private:
    // A page asking for one position, with its "Current value:" box; the
    // box's label is stored in `valueText`.
    // With `takenLine`, a line under the box shows the results taken before.
    wxWizardPageSimple* CreatePage(int pageId, const wxString& instruction, int labelId,
                                   wxStaticText*& valueText, wxStaticText** takenLine = nullptr);
    // The center taken, for an input that has a center, else none.
    std::optional<vurn::TakenValue> TakenCenter() const;
    // Sets every value label to the live value.
    void ShowCurrentValue();
    void SetValueLabels(const wxString& text);
    // The user pressed a key that may act on a button, or a button of the
    // wizard's: what is taken is what the input gave until now.
    void OnPress();
    void OnCharHook(wxKeyEvent& event);
    // Tells every page's gauge that what it shows changed.
    void GaugeChanged();

    int m_lastPageId = 0;
    wxStaticText* m_minValueText = nullptr;
    wxStaticText* m_centerValueText = nullptr;
    wxStaticText* m_maxValueText = nullptr;
    wxWizardPageSimple* m_maxPage = nullptr;
    wxWizardPageSimple* m_centerPage = nullptr;
    // Under the maximum page's box: the minimum (and center) taken; under
    // the center page's: the minimum.
    wxStaticText* m_takenText = nullptr;
    wxStaticText* m_centerTakenText = nullptr;
    // The labels wait for ShowCurrentValue, which is queued or timed.
    bool m_labelsOutOfDate = false;
    // When the labels were last due to show the live value.
    long long m_labelsDueMs = 0;
    wxTimer m_labelTimer;
    // What the last press took and when (-1: no press waiting).
    std::optional<vurn::TakenValue> m_pressTake;
    long long m_pressMs = -1;
    // What the page being left takes, from PageChanging to PageChanged.
    vurn::TakenValue m_leaveTake;
    // The values taken, as the next pages name them.
    std::optional<vurn::TakenValue> m_minTaken, m_centerTaken;
    // The live value when Finish was pressed: values that arrive while the
    // user answers a question about the record do not count.
    std::int32_t m_valueAtFinish = 0;
    // What the gauges of all pages show, and the values taken so far.
    std::shared_ptr<vurn::GaugeState> m_gauge = std::make_shared<vurn::GaugeState>();
    vurn::GaugeMarks m_taken;
    std::vector<CVURN_Gauge*> m_gauges;
};
