#include "calibration/VURN_ServoGaugeCalWizard.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "calibration/VURN_CalEvents.h"
#include "calibration/VURN_Gauge.h"
#include "calibration/VURN_RecordQuestion.h"
#include "calibration/VURN_ValueBox.h"
#include "names/NameText.h"
#include "names/ObjectId.h"

namespace {
constexpr int kPowerOn = 255;
// A panel has a few power objects; a server that names thousands would get a
// page far taller than any screen, built for many seconds while the window
// stands still. The first ones are offered, the rest counted.
constexpr std::size_t kMaxPowerButtons = 32;
constexpr int kPowerOff = 0;

// Spin controls hold signed 32-bit values.
unsigned long SpinBound(unsigned long value) {
    return std::min<unsigned long>(value, std::numeric_limits<std::int32_t>::max());
}
}  // namespace

CVURN_ServoGaugeCalWizard::CVURN_ServoGaugeCalWizard(wxWindow* parent, int id,
                                                     unsigned long objectId, wxString title,
                                                     wxEvtHandler* outputHandler,
                                                     unsigned long outputMin,
                                                     unsigned long outputMax,
                                                     std::list<unsigned long> powerObjects,
                                                     ObjectNames* names,
                                                     std::optional<vurn::CalRecord> stored)
    : CVURN_CalWizard(parent, id, objectId, title),
      m_powerObjects(std::move(powerObjects)),
      m_outputMin(std::min(SpinBound(outputMin), SpinBound(outputMax))),
      m_outputMax(std::max(SpinBound(outputMin), SpinBound(outputMax))),
      m_outputHandler(outputHandler) {
    m_currentValue = static_cast<std::int32_t>(m_outputMin + (m_outputMax - m_outputMin) / 2);
    vurn::showOutputs(*m_gauge, static_cast<std::int64_t>(m_outputMin), static_cast<std::int64_t>(m_outputMax));
    vurn::showSent(*m_gauge, m_currentValue);
    if (stored) vurn::showStored(*m_gauge, vurn::recordMarks(*stored, vurn::RecordKind::ServoGauge));

    Connect(m_wizardId, wxEVT_WIZARD_PAGE_CHANGED,
            wxWizardEventHandler(CVURN_ServoGaugeCalWizard::OnWizardPageChanged));
    Connect(m_wizardId, wxEVT_WIZARD_PAGE_CHANGING,
            wxWizardEventHandler(CVURN_ServoGaugeCalWizard::OnWizardPageChanging));
    Connect(m_wizardId, wxEVT_WIZARD_FINISHED,
            wxWizardEventHandler(CVURN_ServoGaugeCalWizard::OnWizardFinished));
    Connect(m_wizardId, wxEVT_WIZARD_CANCEL,
            wxWizardEventHandler(CVURN_ServoGaugeCalWizard::OnWizardCancled));

    wxWizardPageSimple* minPage = new wxWizardPageSimple(this);
    m_firstPage = minPage;
    minPage->SetId(ID_MIN_PAGE);
    wxBoxSizer* minSizer = new wxBoxSizer(wxVERTICAL);

    int textHeight = 0;
    int buttonHeight = 0;
    int noteHeight = 0;
    if (vurn::needsPowerObject(m_objectId)) {
        wxStaticText* powerText = new wxStaticText(
            minPage, wxID_ANY,
            "To calibrate the servo you have to enable it's power.\n\n"
            "The following power objects are available.\n"
            "You may have to try all of them, to find the right one.");
        textHeight = powerText->GetSize().y;
        minSizer->Add(powerText, 0, 0, 0);
        minSizer->Add(FromDIP(10), FromDIP(10));
        // The table keeps a power object once per list that named it, and a
        // server may name one many times: it gets one button.
        std::unordered_set<unsigned long> offered;
        std::size_t notOffered = 0;
        for (const unsigned long powerObject : m_powerObjects) {
            if (!vurn::samePanel(powerObject, m_objectId)) continue;
            if (!offered.insert(powerObject).second) continue;
            if (m_toggleButtons.size() == kMaxPowerButtons) {
                ++notOffered;
                continue;
            }
            const int buttonId = ID_FIRST_TOGGLE + static_cast<int>(m_toggleButtons.size());
            wxToggleButton* button =
                new wxToggleButton(minPage, buttonId, wxString::Format("%lX", powerObject),
                                   wxDefaultPosition, wxDefaultSize, 0);
            const std::string name =
                vurn::shownName(vurn::givenName(names, static_cast<vurn::ObjectId>(powerObject)));
            if (!name.empty()) button->SetToolTip(wxString::FromUTF8(name));
            minSizer->Add(button, 0, wxALIGN_CENTER_HORIZONTAL, 0);
            m_toggleButtons.push_back(button);
            Connect(buttonId, wxEVT_COMMAND_TOGGLEBUTTON_CLICKED,
                    wxCommandEventHandler(CVURN_ServoGaugeCalWizard::OnToggleButtonClicked));
            buttonHeight = button->GetSize().y;
        }
        // A line under the buttons says what the buttons cannot: that none
        // are there, or that not all are.
        wxString noteText;
        if (m_toggleButtons.empty())
            noteText = "(No power objects are available on this panel.)";
        else if (notOffered > 0)
            noteText = wxString::Format("(%zu more power objects of this panel are not offered.)", notOffered);
        if (!noteText.empty()) {
            wxStaticText* note = new wxStaticText(minPage, wxID_ANY, noteText);
            noteHeight = note->GetSize().y;
            minSizer->Add(note, 0, wxALIGN_CENTER_HORIZONTAL, 0);
        }
        minSizer->Add(FromDIP(10), FromDIP(10));
    }

    minSizer->Add(new wxStaticText(minPage, wxID_ANY,
                                   "Please move the servo to it's minimum position\n"
                                   " with the control below."),
                  0, 0, 0);
    m_minSpinCtrl = AddValueBox(minPage, minSizer, ID_MIN_SPIN);
    AddOutputsLine(minPage, minSizer, m_outputMin, m_outputMax);
    AddStoredLine(minPage, minSizer, stored, vurn::RecordKind::ServoGauge,
                  {static_cast<std::uint32_t>(m_outputMin), static_cast<std::uint32_t>(m_outputMax)});
    minPage->SetSizer(minSizer);

    m_maxPage = new wxWizardPageSimple(this);
    m_maxPage->SetId(ID_MAX_PAGE);
    wxBoxSizer* maxSizer = new wxBoxSizer(wxVERTICAL);
    if (vurn::needsPowerObject(m_objectId)) {
        // The same height as the power section, so that the text and the
        // control do not jump when the page changes.
        const int buttonsHeight = static_cast<int>(m_toggleButtons.size()) * buttonHeight;
        maxSizer->Add(FromDIP(10), FromDIP(10));
        maxSizer->Add(textHeight, textHeight);
        maxSizer->Add(buttonsHeight, buttonsHeight);
        if (noteHeight > 0) maxSizer->Add(noteHeight, noteHeight);
        maxSizer->Add(FromDIP(10), FromDIP(10));
    }
    maxSizer->Add(new wxStaticText(m_maxPage, wxID_ANY,
                                   "Please move the servo to it's maximum position\n"
                                   " with the control below."),
                  0, 0, 0);
    m_maxSpinCtrl = AddValueBox(m_maxPage, maxSizer, ID_MAX_SPIN, &m_minTakenText);
    AddOutputsLine(m_maxPage, maxSizer, m_outputMin, m_outputMax);
    m_maxPage->SetSizer(maxSizer);

    wxWizardPageSimple::Chain(minPage, m_maxPage);
    FitToPage(m_firstPage);
    WatchCancelButton();
}

CVURN_ServoGaugeCalWizard::~CVURN_ServoGaugeCalWizard() {
    Disconnect(m_wizardId, wxEVT_WIZARD_PAGE_CHANGED,
               wxWizardEventHandler(CVURN_ServoGaugeCalWizard::OnWizardPageChanged));
    Disconnect(m_wizardId, wxEVT_WIZARD_PAGE_CHANGING,
               wxWizardEventHandler(CVURN_ServoGaugeCalWizard::OnWizardPageChanging));
    Disconnect(m_wizardId, wxEVT_WIZARD_FINISHED,
               wxWizardEventHandler(CVURN_ServoGaugeCalWizard::OnWizardFinished));
    Disconnect(m_wizardId, wxEVT_WIZARD_CANCEL,
               wxWizardEventHandler(CVURN_ServoGaugeCalWizard::OnWizardCancled));
    Disconnect(ID_MIN_SPIN, wxEVT_COMMAND_SPINCTRL_UPDATED,
               wxSpinEventHandler(CVURN_ServoGaugeCalWizard::OnSpinCtrlEvt));
    Disconnect(ID_MAX_SPIN, wxEVT_COMMAND_SPINCTRL_UPDATED,
               wxSpinEventHandler(CVURN_ServoGaugeCalWizard::OnSpinCtrlEvt));
    for (std::size_t k = 0; k < m_toggleButtons.size(); ++k)
        Disconnect(ID_FIRST_TOGGLE + static_cast<int>(k), wxEVT_COMMAND_TOGGLEBUTTON_CLICKED,
                   wxCommandEventHandler(CVURN_ServoGaugeCalWizard::OnToggleButtonClicked));
    delete m_minSpinCtrl;
    delete m_firstPage;
    delete m_maxPage;
}

wxSpinCtrl* CVURN_ServoGaugeCalWizard::AddValueBox(wxWizardPageSimple* page, wxSizer* sizer,
                                                   int spinId, wxStaticText** takenLine) {
    wxStaticBoxSizer* box = CreateValueBox(page);
    wxSpinCtrl* spin = new wxSpinCtrl(box->GetStaticBox(), spinId, wxEmptyString, wxDefaultPosition,
                                      wxDefaultSize, wxSP_ARROW_KEYS, static_cast<int>(m_outputMin),
                                      static_cast<int>(m_outputMax), m_currentValue);
    AddToValueBox(box, spin);
    if (takenLine) {
        const wxString low = TakenText(static_cast<std::int32_t>(m_outputMin));
        const wxString high = TakenText(static_cast<std::int32_t>(m_outputMax));
        *takenLine = AddBoxWithTakenLine(page, sizer, box, low.length() > high.length() ? low : high);
    } else {
        sizer->Add(box, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, FromDIP(10));
    }
    m_gauges.push_back(AddGauge(page, sizer, m_gauge, false));
    Connect(spinId, wxEVT_COMMAND_SPINCTRL_UPDATED,
            wxSpinEventHandler(CVURN_ServoGaugeCalWizard::OnSpinCtrlEvt));
    // Tab or a click elsewhere leaves typed text in the control untaken and
    // tells no change: it is taken as the focus goes. Later, not here, so
    // that the toolkit has finished with the control first. Tab is caught as
    // a key too: a window that never had the keyboard's focus from the
    // desktop (no window manager) tells no focus change. Once the wizard
    // has ended (Cancel, the close box) nothing more is sent.
    auto takeLater = [this, spin] {
        CallAfter([this, spin] {
            if (IsModal()) TakeShownValue(spin);
        });
    };
    spin->Bind(wxEVT_KILL_FOCUS, [takeLater](wxFocusEvent& event) {
        event.Skip();
        takeLater();
    });
    spin->Bind(wxEVT_KEY_DOWN, [takeLater](wxKeyEvent& event) {
        event.Skip();
        if (event.GetKeyCode() == WXK_TAB) takeLater();
    });
    return spin;
}

void CVURN_ServoGaugeCalWizard::PostOutput(int value, unsigned long objectId) {
    if (!m_outputHandler) return;
    wxCommandEvent event(wxEVT_VURN_OUTPUT_EVENT, 0);
    event.SetInt(value);
    event.SetExtraLong(static_cast<long>(objectId));
    m_outputHandler->AddPendingEvent(event);
}

unsigned long CVURN_ServoGaugeCalWizard::PowerObjectOf(const wxToggleButton* button) {
    unsigned long objectId = 0;
    button->GetLabel().ToULong(&objectId, 16);
    return objectId;
}

void CVURN_ServoGaugeCalWizard::SwitchAllPowerOff() {
    for (const wxToggleButton* button : m_toggleButtons) PostOutput(kPowerOff, PowerObjectOf(button));
}

void CVURN_ServoGaugeCalWizard::OnSpinCtrlEvt(wxSpinEvent& event) {
    TakeValue(event.GetId() == ID_MIN_SPIN ? m_minSpinCtrl : m_maxSpinCtrl, event.GetPosition());
}

void CVURN_ServoGaugeCalWizard::TakeValue(wxSpinCtrl* from, int value) {
    // Once cancelled or finished nothing moves the servo, and nothing while
    // Cancel is pressed: the control takes typed text as the wizard closes
    // or the button takes the focus, and tells it.
    if (m_ended) return;
    if (m_cancelPressed) {
        from->SetValue(m_currentValue);
        return;
    }
    // The control takes typed text beyond the outputs as the range's end but
    // may go on showing the text: it shows what is sent.
    const wxString shown = wxString::Format("%d", value);
    if (from->GetTextValue() != shown) from->SetValue(value);
    // The toolkit may tell a change twice (typed text is taken when the page
    // is left and again when the control loses the focus): the servo is
    // driven once per value.
    if (value == m_currentValue) return;
    m_currentValue = value;
    (from == m_minSpinCtrl ? m_maxSpinCtrl : m_minSpinCtrl)->SetValue(m_currentValue);
    PostOutput(m_currentValue, m_objectId);
    vurn::showSent(*m_gauge, m_currentValue);
    GaugeChanged();
}

void CVURN_ServoGaugeCalWizard::GaugeChanged() {
    for (CVURN_Gauge* gauge : m_gauges) gauge->StateChanged();
}

void CVURN_ServoGaugeCalWizard::TakeTypedValue() {
    wxWizardPage* page = GetCurrentPage();
    wxSpinCtrl* spin = page == m_firstPage ? m_minSpinCtrl : page == m_maxPage ? m_maxSpinCtrl : nullptr;
    if (spin) TakeShownValue(spin);
}

void CVURN_ServoGaugeCalWizard::TakeShownValue(wxSpinCtrl* spin) {
    // Text typed into the control counts only once the control takes it,
    // which Enter (the default button) and the buttons' mnemonics do not
    // wait for. Reading the value makes the control take it now, clamped to
    // the range or, when it is no number, put back as the control does it,
    // and tells no change: it is taken here.
    const int value = spin->GetValue();
    // The control may still show text it did not take as it stands (a lone
    // sign): it shows the value now.
    spin->SetValue(value);
    TakeValue(spin, value);
}

void CVURN_ServoGaugeCalWizard::OnWizardPageChanged(wxWizardEvent& event) {
    const int newPageId = event.GetPage() ? event.GetPage()->GetId() : -1;
    if (m_lastPageId == -1)
        PostOutput(m_currentValue, m_objectId);
    else if (m_lastPageId == ID_MIN_PAGE && newPageId == ID_MAX_PAGE) {
        m_minValue = m_currentValue;
        m_minTakenText->SetLabel(TakenText(m_minValue));
        m_taken.minimum = m_minValue;
    }
    else if (m_lastPageId == ID_MAX_PAGE) {
        m_maxValue = m_currentValue;
        m_taken.maximum = m_maxValue;
    }
    m_lastPageId = newPageId;
    vurn::showTaken(*m_gauge, m_taken);
    GaugeChanged();
}

void CVURN_ServoGaugeCalWizard::OnWizardPageChanging(wxWizardEvent& event) {
    // Whichever way the page is left, what the control shows is the value.
    TakeTypedValue();
    if (!event.GetDirection() || event.GetPage() != m_maxPage) return;
    // The maximum is taken at Finish, from the value set now.
    const vurn::OutputRange outputs{static_cast<std::uint32_t>(m_outputMin), static_cast<std::uint32_t>(m_outputMax)};
    if (!ConfirmRecord(this, m_minValue, m_centerValue, m_currentValue, vurn::RecordKind::ServoGauge, outputs))
        event.Veto();
}

void CVURN_ServoGaugeCalWizard::OnWizardFinished(wxWizardEvent&) {
    m_maxValue = m_currentValue;
    m_ended = true;
    SwitchAllPowerOff();
}

void CVURN_ServoGaugeCalWizard::OnWizardCancled(wxWizardEvent&) {
    m_ended = true;
    SwitchAllPowerOff();
}

void CVURN_ServoGaugeCalWizard::WatchCancelButton() {
    wxWindow* cancel = FindWindow(wxID_CANCEL);
    if (!cancel) return;
    // The press comes before the button takes the focus from a spin control.
    cancel->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        event.Skip();
        m_cancelPressed = true;
    });
    // Released off the button, it cancels nothing: the controls show the
    // servo's value again.
    cancel->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        event.Skip();
        CallAfter([this] {
            m_cancelPressed = false;
            if (m_ended) return;
            m_minSpinCtrl->SetValue(m_currentValue);
            m_maxSpinCtrl->SetValue(m_currentValue);
        });
    });
}

void CVURN_ServoGaugeCalWizard::OnToggleButtonClicked(wxCommandEvent& event) {
    const std::size_t k = static_cast<std::size_t>(event.GetId() - ID_FIRST_TOGGLE);
    if (k >= m_toggleButtons.size()) return;
    wxToggleButton* pressed = m_toggleButtons[k];
    if (pressed->GetValue()) {
        for (wxToggleButton* button : m_toggleButtons) {
            if (button == pressed || !button->GetValue()) continue;
            button->SetValue(false);
            PostOutput(kPowerOff, PowerObjectOf(button));
        }
        PostOutput(kPowerOn, PowerObjectOf(pressed));
    } else {
        PostOutput(kPowerOff, PowerObjectOf(pressed));
    }
}
