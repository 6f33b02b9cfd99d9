/*
 * Turns a transport reply into a verdict on the request and sorts failures by what the kiosk may
 * have done. FromReply fills the fields, taking a transport failure as it stands and reading the
 * body of any other reply through ReadVerdict. Outcome, Refusal and Unanswered then work only from
 * those fields, so they describe the last reply read.
 */
#include "comms/TCommsManagerResult.h"

#include "comms/TCommsBase.h"
#include "comms/kioskverdict.h"

namespace Kestrova {

TCommsManagerResult::TCommsManagerResult() = default;

TCommsManagerResult::TCommsManagerResult(bool success, const QString &errorString)
{
    SetResult(success, errorString);
}

TCommsManagerResult::TCommsManagerResult(const TCommsReply &reply)
{
    FromReply(reply);
}

// Leaves reply, refused and deviceErrorString alone, so after a failure set here Outcome() and
// Refusal() still follow the last reply read.
void TCommsManagerResult::SetResult(bool succeeded, const QString &text)
{
    success = succeeded;
    if (success)
        errorString.clear();
    else
        errorString = text.isEmpty() ? QStringLiteral("Unknown Error") : text;
}

bool TCommsManagerResult::Unanswered() const
{
    if (success)
        return false;
    switch (reply.ErrorCode()) {
    case TCommsBase::ErrorLostConnection:
    case TCommsBase::ErrorIncompleteReply:
    case TCommsBase::ErrorSendFailed:
    case TCommsBase::ErrorNotAKiosk:
        return true;
    default:
        return false;
    }
}

TCommsManagerResult::tOutcome TCommsManagerResult::Outcome() const
{
    if (success)
        return Done;
    // Must come before the reply.Success() test: a refusal arrives in a reply the transport
    // delivered successfully, and would otherwise come out as NoAnswer.
    if (KioskRefused())
        return Refused;
    // A whole answer that did not say yes or no, or that the catalogue could not parse.
    if (reply.Success())
        return NoAnswer;
    switch (reply.ErrorCode()) {
    // No code: the manager's or the catalogue's own failure, before anything was sent.
    case 0:
    case TCommsBase::ErrorInProgress:
    case TCommsBase::ErrorNotConnected:
    case TCommsBase::ErrorInvalidCommand:
    // Cut short, a request is never carried out: the kiosk acts on none but whole ones.
    case TCommsBase::ErrorWriteFailed:
    // Given up while it waited for the link to re-align, before it went out.
    case TCommsBase::ErrorCancelled:
        return NotSent;
    case TCommsBase::ErrorLostConnection:
    case TCommsBase::ErrorLoginFailed:
    case TCommsBase::ErrorLinkLost:
        return LinkLost;
    // ErrorIncompleteReply, ErrorSendFailed and any code not listed above end here, so an
    // unfamiliar failure counts as possibly carried out.
    default:
        return NoAnswer;
    }
}

bool TCommsManagerResult::OutcomeUnknown() const
{
    const tOutcome outcome = Outcome();
    return outcome == NoAnswer || outcome == LinkLost;
}

QString TCommsManagerResult::AccessDeniedText()
{
    return Kestrova::AccessDeniedText();
}

TCommsManagerResult::tRefusal TCommsManagerResult::Refusal() const
{
    if (!KioskRefused())
        return NotRefused;
    return deviceErrorString == AccessDeniedText() ? RefusedAccess : RefusedOther;
}

void TCommsManagerResult::FromReply(const TCommsReply &transportReply)
{
    reply = transportReply;
    // Cleared before the early return below; a refusal left from an earlier reply would make a
    // transport failure look like the kiosk's own no.
    refused = false;
    piecesAccepted = 0;
    skipped.clear();
    errorString.clear();
    deviceErrorString.clear();
    if (!reply.Success()) {
        success = false;
        errorString = reply.ErrorString();
        return;
    }

    const TKioskVerdict verdict = ReadVerdict(reply);
    errorString = verdict.error;
    switch (verdict.kind) {
    case TKioskVerdict::Malformed:
        errorString = QStringLiteral("Badly Formed XML");
        success = false;
        break;
    case TKioskVerdict::Unstated:
        errorString = QStringLiteral("Success value not found, unknown error");
        success = false;
        break;
    case TKioskVerdict::Succeeded:
        success = true;
        break;
    case TKioskVerdict::Refused:
        success = false;
        refused = true;
        if (errorString.isEmpty())
            errorString = QStringLiteral("Unknown Error");
        break;
    case TKioskVerdict::FileData:
        success = true;
        break;
    case TKioskVerdict::NoReply:
    case TKioskVerdict::Unknown:
        success = false;
        break;
    }
    // Copied after the switch, so it includes substitutes such as "Badly Formed XML"; after a
    // transport failure it stays empty.
    deviceErrorString = errorString;
}

} // namespace Kestrova
