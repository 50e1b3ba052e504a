// The wizard for a servo gauge: a remote control for the servo. The spin
// controls drive the servo's output, and for servos powered through a power
// object of their panel, toggle buttons switch those power objects. Every
// change is posted at once as an output request to the output handler.
#pragma once

#include <list>
#include <memory>
#include <optional>
#include <vector>

#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "calibration/GaugeState.h"
#include "calibration/VURN_CalWizard.h"

class CVURN_Gauge;
class ObjectNames;

class CVURN_ServoGaugeCalWizard : public CVURN_CalWizard {
public:
    // The pages, their spin controls and the power buttons (the k-th power
    // object's button is ID_FIRST_TOGGLE + k).
    enum {
        ID_MIN_PAGE = 6000,
        ID_MAX_PAGE = 6001,
        ID_MIN_SPIN = 6002,
        ID_MAX_SPIN = 6003,
        ID_FIRST_TOGGLE = 6004,
    };

    // The output range is what the server reported; a range that a spin
    // control cannot hold (values above the signed 32-bit maximum, minimum
    // above maximum) is clamped and ordered first. A power button shows the
    // name that `names` gives its object as its tooltip. `stored` is what the
    // server reports as stored for the gauge, shown on the first page; none
    // for a gauge never calibrated.
    CVURN_ServoGaugeCalWizard(wxWindow* parent, int id, unsigned long objectId, wxString title,
                              wxEvtHandler* outputHandler, unsigned long outputMin,
                              unsigned long outputMax, std::list<unsigned long> powerObjects,
                              ObjectNames* names = nullptr,
                              std::optional<vurn::CalRecord> stored = std::nullopt);
    virtual ~CVURN_ServoGaugeCalWizard();

    void OnWizardPageChanged(wxWizardEvent& event);
    // Finish asks before a record that cannot work is stored; No keeps the
    // last page open.
    void OnWizardPageChanging(wxWizardEvent& event);
    void OnWizardFinished(wxWizardEvent& event);
    void OnWizardCancled(wxWizardEvent& event);
    void OnSpinCtrlEvt(wxSpinEvent& event);
    void OnToggleButtonClicked(wxCommandEvent& event);

private:
    // Adds the "Current value:" box with a spin control over the output range;
    // with `takenLine`, the line under it that shows the minimum taken.
    wxSpinCtrl* AddValueBox(wxWizardPageSimple* page, wxSizer* sizer, int spinId,
                            wxStaticText** takenLine = nullptr);
    // `value` is the servo's value now, set in `from`: the other control
    // follows it and the servo is driven to it, unless it is the value held.
    void TakeValue(wxSpinCtrl* from, int value);
    // Takes what the shown page's control shows, text typed into it included.
    void TakeTypedValue();
    // Makes `spin` take its typed text now and show the value it took.
    void TakeShownValue(wxSpinCtrl* spin);
    // Queues one output request for the output handler.
    void PostOutput(int value, unsigned long objectId);
    void SwitchAllPowerOff();
    static unsigned long PowerObjectOf(const wxToggleButton* button);
    // Tells both pages' gauges that what they show changed.
    void GaugeChanged();
    // Notes a press of the Cancel button, during which no value is taken.
    void WatchCancelButton();

    int m_lastPageId = -1;
    // Cancelled, closed or finished: no more servo values go out.
    bool m_ended = false;
    // The mouse button is down on Cancel.
    bool m_cancelPressed = false;
    wxSpinCtrl* m_minSpinCtrl = nullptr;
    wxSpinCtrl* m_maxSpinCtrl = nullptr;
    wxWizardPageSimple* m_maxPage = nullptr;
    // Under the maximum page's box: the minimum taken.
    wxStaticText* m_minTakenText = nullptr;
    std::list<unsigned long> m_powerObjects;
    unsigned long m_outputMin;
    unsigned long m_outputMax;
    wxEvtHandler* m_outputHandler;
    std::vector<wxToggleButton*> m_toggleButtons;
    // What the gauges of both pages show, and the values taken so far.
    std::shared_ptr<vurn::GaugeState> m_gauge = std::make_shared<vurn::GaugeState>();
    vurn::GaugeMarks m_taken;
    std::vector<CVURN_Gauge*> m_gauges;
};
