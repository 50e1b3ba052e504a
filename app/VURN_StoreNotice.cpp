/*
 * Turns the report on a sent record into the user's message: StoreNotice picks the sentence by
 * verdict and has RecordText write the values in it. Both only build strings; showing them is left
 * to the caller.
 */
#include "app/VURN_StoreNotice.h"

wxString RecordText(const vurn::CalRecord& record) {
    wxString text = wxString::Format("%d to %d", vurn::signedWord(record.minimum), vurn::signedWord(record.maximum));
    // Compared before conversion, so the marker for no center is never printed as a number.
    if (record.center != vurn::kNoCenter) text += wxString::Format(", center %d", vurn::signedWord(record.center));
    return text;
}

wxString StoreNotice(const vurn::StoreReport& report, const wxString& object, bool closedByUser) {
    const wxString sent = "(" + RecordText(report.sent) + ")";
    switch (report.verdict) {
    case vurn::StoreVerdict::Stored: return wxString();
    case vurn::StoreVerdict::MinimumNotReported:
        // `reported` must hold a record here; NotStored below also accepts it empty.
        return "The server reports " + object + " as calibrated with " + RecordText(*report.reported) + " after " +
               RecordText(report.sent) +
               " was sent: it does not report stored minimums. Stored values are not shown while connected to it.";
    case vurn::StoreVerdict::NotStored:
        // The explicit wxString gives both branches of the conditional one type.
        return "The server reports " + object + " as " +
               (report.reported ? "calibrated with " + RecordText(*report.reported) : wxString("not calibrated")) +
               ". The calibration sent " + sent + " was not stored.";
    case vurn::StoreVerdict::ObjectGone:
        return object + " is no longer connected. The calibration sent " + sent +
               " may not be stored: the server did not report it.";
    case vurn::StoreVerdict::NoAnswer:
        // Only here does `closedByUser` change the wording: a user who closed the connection is
        // not told it was lost.
        if (closedByUser)
            return "The calibration of " + object + " " + sent +
                   " was sent but not confirmed: the connection was closed before the server reported it.";
        return "The connection to the server was lost. The calibration sent to " + object + " " + sent +
               " may not be stored: the server did not report it.";
    }
    return wxString();
}
