#include "calibration/VURN_AnalogInputCalWizard.h"

#include <limits>

#include <wx/sizer.h>
#include <wx/statbox.h>

#include "calibration/VURN_Gauge.h"
#include "calibration/VURN_RecordQuestion.h"
#include "calibration/VURN_ValueBox.h"
#include "names/ObjectId.h"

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
                                  ID_CENTER_VALUE, m_centerValueText);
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
    valueText = new wxStaticText(box->GetStaticBox(), labelId,
                                 wxString::Format("%d", m_currentValue));
    AddToValueBox(box, valueText);
    if (takenLine) {
        const std::int32_t widest = std::numeric_limits<std::int32_t>::min();
        *takenLine = AddBoxWithTakenLine(page, sizer, box, TakenText(widest, TakenCenter(widest)));
    } else {
        sizer->Add(box, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, FromDIP(10));
    }
    m_gauges.push_back(AddGauge(page, sizer, m_gauge, true));

    page->SetSizer(sizer);
    return page;
}

void CVURN_AnalogInputCalWizard::OnSocketInputEvent(wxCommandEvent& event) {
    m_currentValue = event.GetInt();
    vurn::showLive(*m_gauge, m_currentValue, GaugeNowMs());
    GaugeChanged();
    // One read of the socket can queue thousands of values, and setting a
    // label costs far more than taking a value: the labels are set once,
    // with the latest value, after the values queued so far.
    if (m_labelsOutOfDate) return;
    m_labelsOutOfDate = true;
    CallAfter(&CVURN_AnalogInputCalWizard::ShowCurrentValue);
}

void CVURN_AnalogInputCalWizard::ShowCurrentValue() {
    m_labelsOutOfDate = false;
    const wxString text = wxString::Format("%i", m_currentValue);
    m_minValueText->SetLabel(text);
    m_maxValueText->SetLabel(text);
    if (m_centerValueText) m_centerValueText->SetLabel(text);
}

void CVURN_AnalogInputCalWizard::GaugeChanged() {
    for (CVURN_Gauge* gauge : m_gauges) gauge->StateChanged();
}

void CVURN_AnalogInputCalWizard::OnWizardPageChanged(wxWizardEvent& event) {
    const int newPageId = event.GetPage() ? event.GetPage()->GetId() : 0;
    switch (m_lastPageId) {
    case ID_MIN_PAGE:
        if (newPageId == ID_CENTER_PAGE || newPageId == ID_MAX_PAGE) m_minValue = m_currentValue;
        m_taken.minimum = m_minValue;
        break;
    case ID_CENTER_PAGE:
        if (newPageId == ID_MIN_PAGE || newPageId == ID_MAX_PAGE) m_centerValue = m_currentValue;
        m_taken.center = m_centerValue;
        break;
    case ID_MAX_PAGE:
        if (newPageId == ID_MIN_PAGE || newPageId == ID_CENTER_PAGE) m_maxValue = m_currentValue;
        m_taken.maximum = m_maxValue;
        break;
    default: break;
    }
    m_lastPageId = newPageId;
    vurn::showTaken(*m_gauge, m_taken);
    GaugeChanged();
    if (newPageId == ID_MAX_PAGE) m_takenText->SetLabel(TakenText(m_minValue, TakenCenter(m_centerValue)));
}

std::optional<std::int32_t> CVURN_AnalogInputCalWizard::TakenCenter(std::int32_t center) const {
    if (!vurn::isThreePointInput(m_objectId)) return std::nullopt;
    return center;
}

void CVURN_AnalogInputCalWizard::OnWizardPageChanging(wxWizardEvent& event) {
    // The value taken is the one on screen: labels still waiting for the
    // latest value show it before the page is left.
    if (m_labelsOutOfDate) ShowCurrentValue();
    if (!event.GetDirection() || event.GetPage() != m_maxPage) return;
    m_valueAtFinish = m_currentValue;
    if (!ConfirmRecord(this, m_minValue, m_centerValue, m_valueAtFinish, vurn::recordKind(m_objectId)))
        event.Veto();
}

void CVURN_AnalogInputCalWizard::OnWizardFinished(wxWizardEvent&) { m_maxValue = m_valueAtFinish; }
