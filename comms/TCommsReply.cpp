/*
 * Builds replies that start as not successful, and changes their outcome fields together.
 */
#include "comms/TCommsReply.h"

namespace Kestrova {

TCommsReply::TCommsReply() = default;

TCommsReply::TCommsReply(const TCommsCommand &command) : command(command) {}

TCommsReply::TCommsReply(int errorCode, const QString &errorString)
    : errorString(errorString), errorCode(errorCode)
{
}

// Success falls with the error, so a reply marked good before cannot report both.
void TCommsReply::SetError(int code, const QString &text)
{
    errorCode = code;
    errorString = text;
    success = false;
}

void TCommsReply::Reset()
{
    success = false;
    replyType = ReplyNone;
    encrypted = false;
    errorCode = 0;
}

} // namespace Kestrova
