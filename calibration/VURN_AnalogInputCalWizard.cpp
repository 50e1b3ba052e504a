#include "calibration/VURN_AnalogInputCalWizard.h"

#include <limits>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "calibration/VURN_Gauge.h"
#include "calibration/VURN_RecordQuestion.h"
#include "calibration/VURN_ValueBox.h"
#include "names/ObjectId.h"

const char* const CVURN_AnalogInputCalWizard::kWaitingText = "Waiting for the axis: move it a little.";
const char* const CVURN_AnalogInputCalWizard::kNothingTakenText = "Nothing to take yet: move the axis a little.";

namespace {
// The widest value a taken line may show: the most negative value, taken by
// its middle with the widest spread.
const vurn::TakenValue kWidestTaken{std::numeric_limits<std::int32_t>::min(),
                                    std::int64_t{std::numeric_limits<std::uint32_t>::max()}};
}  // namespace

CVURN_AnalogInputCalWizard::CVURN_AnalogInputCalWizard(wxWindow* parent, int id,
                                                       unsigned long objectId, wxString title,
                                                       std::optional<vurn::CalRecord> stored)
    : CVURN_CalWizard(parent, id, objectId, title) {
    if (stored) vurn::showStored(*m_gauge, vurn::recordMarks(*stored, vurn::recordKind(m_objectId)));
    Connect(m_wizardId, wxEVT_WIZARD_PAGE_CHANGED,
            wxWizardEventHandler(CVURN_AnalogInputCalWizard::OnWizardPageChanged));
    Connect(m_wizardId, wxEVT_WIZARD_PAGE_CHANGING,
            wxWizardEventHandler(CVURN_AnalogInputCalWizard::OnWizardPageChanging));
    Connect(m_wizardId, wxEVT_WIZARD_FINISHED,
            wxWizardEventHandler(CVURN_AnalogInputCalWizard::OnWizardFinished));
    Bind(wxEVT_CHAR_HOOK, &CVURN_AnalogInputCalWizard::OnCharHook, this);
    m_labelTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowCurrentValue(); });

    wxWizardPageSimple* minPage =
        CreatePage(ID_MIN_PAGE, "Please move axis to its minimum position.", ID_MIN_VALUE,
                   m_minValueText);
    AddStoredLine(minPage, minPage->GetSizer(), stored, vurn::recordKind(m_objectId));
    m_firstPage = minPage;

    m_maxPage = CreatePage(ID_MAX_PAGE, "Please move axis to its maximum position.", ID_MAX_VALUE,
                           m_maxValueText, &m_takenText);
    m_maxPage->GetSizer()->Add(
        new wxStaticText(m_maxPage, wxID_ANY, "Click Finish to save or Cancel to discard changes."),
        1, wxALL | wxALIGN_CENTER_HORIZONTAL, 0);

    if (vurn::isThreePointInput(m_objectId)) {
        m_centerPage = CreatePage(ID_CENTER_PAGE,
                                  "Please move axis to its center position and click Next.",
                                  ID_CENTER_VALUE, m_centerValueText, &m_centerTakenText);
        wxWizardPageSimple::Chain(minPage, m_centerPage);
        wxWizardPageSimple::Chain(m_centerPage, m_maxPage);
    } else {
        wxWizardPageSimple::Chain(minPage, m_maxPage);
    }
    // The toolkit's default page is narrower than the texts: without this
    // they are cut off or wrapped out of sight.
    FitToPage(m_firstPage);
}

CVURN_AnalogInputCalWizard::~CVURN_AnalogInputCalWizard() {
    m_labelTimer.Stop();
    Disconnect(m_wizardId, wxEVT_WIZARD_PAGE_CHANGED,
               wxWizardEventHandler(CVURN_AnalogInputCalWizard::OnWizardPageChanged));
    Disconnect(m_wizardId, wxEVT_WIZARD_PAGE_CHANGING,
               wxWizardEventHandler(CVURN_AnalogInputCalWizard::OnWizardPageChanging));
    Disconnect(m_wizardId, wxEVT_WIZARD_FINISHED,
               wxWizardEventHandler(CVURN_AnalogInputCalWizard::OnWizardFinished));
    delete m_minValueText;
    delete m_maxValueText;
    delete m_centerValueText;
    delete m_maxPage;
    delete m_centerPage;
}

wxWizardPageSimple* CVURN_AnalogInputCalWizard::CreatePage(int pageId, const wxString& instruction,
                                                           int labelId, wxStaticText*& valueText,
                                                           wxStaticText** takenLine) {
    wxWizardPageSimple* page = new wxWizardPageSimple(this);
    page->SetId(pageId);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(page, wxID_ANY, instruction), 0, 0, 0);

    wxStaticBoxSizer* box = CreateValueBox(page);
    // No number until the input gives one: a 0 would read as a value. Sized
    // for the longer of the two texts the box may hold instead.
    valueText = new wxStaticText(box->GetStaticBox(), labelId, kNothingTakenText);
    valueText->SetMinSize(valueText->GetBestSize());
    valueText->SetLabel(kWaitingText);
    AddToValueBox(box, valueText);
    if (takenLine) {
        std::optional<vurn::TakenValue> widestCenter;
        if (pageId == ID_MAX_PAGE && vurn::isThreePointInput(m_objectId)) widestCenter = kWidestTaken;
        *takenLine = AddBoxWithTakenLine(page, sizer, box, TakenText(kWidestTaken, widestCenter));
    } else {
        sizer->Add(box, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, FromDIP(10));
    }
    m_gauges.push_back(AddGauge(page, sizer, m_gauge, true));

    page->SetSizer(sizer);
    return page;
}

void CVURN_AnalogInputCalWizard::OnSocketInputEvent(wxCommandEvent& event) {
    m_currentValue = event.GetInt();
    const long long now = GaugeNowMs();
    vurn::showLive(*m_gauge, m_currentValue, now);
    GaugeChanged();
    // One read of the socket can queue thousands of values: the labels are
    // set once, with the latest value, after the values queued so far, and
    // no more often than a screen shows them.
    // Counted from when the values came, not from when the labels were set:
    // values that come 60 a second are each shown at once.
    if (m_labelsOutOfDate) return;
    m_labelsOutOfDate = true;
    const long long wait = m_labelsDueMs + kLabelStepMs - now;
    if (wait > 0) {
        m_labelsDueMs = now + wait;
        m_labelTimer.StartOnce(static_cast<int>(wait));
    } else {
        m_labelsDueMs = now;
        CallAfter(&CVURN_AnalogInputCalWizard::ShowCurrentValue);
    }
}

void CVURN_AnalogInputCalWizard::ShowCurrentValue() {
    if (!m_labelsOutOfDate) return;
    m_labelsOutOfDate = false;
    SetValueLabels(wxString::Format("%i", m_currentValue));
}

void CVURN_AnalogInputCalWizard::SetValueLabels(const wxString& text) {
    m_minValueText->SetLabel(text);
    m_maxValueText->SetLabel(text);
    if (m_centerValueText) m_centerValueText->SetLabel(text);
}

void CVURN_AnalogInputCalWizard::GaugeChanged() {
    for (CVURN_Gauge* gauge : m_gauges) gauge->StateChanged();
}

void CVURN_AnalogInputCalWizard::OnCharHook(wxKeyEvent& event) {
    // The keys that press a button: Enter the default one, Space the focused
    // one, Alt with a letter the one it names.
    const int key = event.GetKeyCode();
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_SPACE || event.AltDown()) OnPress();
    event.Skip();
}

void CVURN_AnalogInputCalWizard::OnPress() {
    // The labels show what the press takes, should the input be steady.
    ShowCurrentValue();
    m_pressMs = GaugeNowMs();
    m_pressTake = vurn::takeValue(*m_gauge, m_pressMs);
}

void CVURN_AnalogInputCalWizard::OnWizardPageChanged(wxWizardEvent& event) {
    const int newPageId = event.GetPage() ? event.GetPage()->GetId() : 0;
    if (m_lastPageId == 0) {
        // The buttons exist once the first page shows. A press on them
        // takes the value, not the click that follows when it is let go.
        for (const int id : {wxID_FORWARD, wxID_BACKWARD})
            if (wxWindow* button = FindWindow(id))
                button->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& press) {
                    OnPress();
                    press.Skip();
                });
    }
    const std::int32_t taken = static_cast<std::int32_t>(m_leaveTake.value);
    switch (m_lastPageId) {
    case ID_MIN_PAGE:
        if (newPageId == ID_CENTER_PAGE || newPageId == ID_MAX_PAGE) {
            m_minValue = taken;
            m_minTaken = m_leaveTake;
        }
        m_taken.minimum = m_minValue;
        break;
    case ID_CENTER_PAGE:
        if (newPageId == ID_MIN_PAGE || newPageId == ID_MAX_PAGE) {
            m_centerValue = taken;
            m_centerTaken = m_leaveTake;
        }
        m_taken.center = m_centerValue;
        break;
    case ID_MAX_PAGE:
        if (newPageId == ID_MIN_PAGE || newPageId == ID_CENTER_PAGE) m_maxValue = taken;
        m_taken.maximum = m_maxValue;
        break;
    default: break;
    }
    m_lastPageId = newPageId;
    vurn::showPage(*m_gauge, GaugeNowMs());
    vurn::showTaken(*m_gauge, m_taken);
    GaugeChanged();
    if (m_minTaken) {
        if (newPageId == ID_MAX_PAGE) m_takenText->SetLabel(TakenText(*m_minTaken, TakenCenter()));
        if (newPageId == ID_CENTER_PAGE) m_centerTakenText->SetLabel(TakenText(*m_minTaken, std::nullopt));
    }
}

std::optional<vurn::TakenValue> CVURN_AnalogInputCalWizard::TakenCenter() const {
    if (!vurn::isThreePointInput(m_objectId)) return std::nullopt;
    if (m_centerTaken) return m_centerTaken;
    return vurn::TakenValue{m_centerValue, std::nullopt};
}

void CVURN_AnalogInputCalWizard::OnWizardPageChanging(wxWizardEvent& event) {
    // A press a moment ago took the value; without one (the button's own
    // event, from a program) the value is taken now.
    const long long now = GaugeNowMs();
    const bool pressed = m_pressMs >= 0 && now - m_pressMs <= kPressMs;
    const std::optional<vurn::TakenValue> take = pressed ? m_pressTake : vurn::takeValue(*m_gauge, now);
    m_pressMs = -1;
    m_pressTake.reset();
    if (!take) {
        // No value has come: none is made up, and the page says why it stays.
        event.Veto();
        SetValueLabels(kNothingTakenText);
        return;
    }
    // The labels show the live value before the page is left.
    ShowCurrentValue();
    m_leaveTake = *take;
    if (!event.GetDirection() || event.GetPage() != m_maxPage) return;
    m_valueAtFinish = static_cast<std::int32_t>(take->value);
    if (!ConfirmRecord(this, m_minValue, m_centerValue, m_valueAtFinish, vurn::recordKind(m_objectId)))
        event.Veto();
}

void CVURN_AnalogInputCalWizard::OnWizardFinished(wxWizardEvent&) { m_maxValue = m_valueAtFinish; }
