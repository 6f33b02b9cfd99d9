#include "comms/TCommsManagerResult.h"

#include "comms/TCommsBase.h"

#include <QXmlStreamReader>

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

QString TCommsManagerResult::AccessDeniedText()
{
    return QStringLiteral("Access Denied");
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
    refused = false;
    errorString.clear();
    deviceErrorString.clear();
    if (!reply.Success()) {
        success = false;
        errorString = reply.ErrorString();
        return;
    }

    if (reply.ReplyType() == TCommsReply::ReplyXml) {
        bool seen = false;
        bool value = false;
        QXmlStreamReader xml(reply.Data());
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes attributes = xml.attributes();
            if (!attributes.hasAttribute(QLatin1String("value")))
                continue;
            if (xml.name() == QLatin1String("success")) {
                seen = true;
                bool number = false;
                value = attributes.value(QLatin1String("value")).toInt(&number) == 1 && number;
            } else if (xml.name() == QLatin1String("error")) {
                errorString = attributes.value(QLatin1String("value")).toString();
            }
        }
        if (xml.hasError()) {
            errorString = QStringLiteral("Badly Formed XML");
            success = false;
        } else if (!seen && errorString.isEmpty()) {
            errorString = QStringLiteral("Success value not found, unknown error");
            success = false;
        } else {
            success = value;
            refused = !success;
            if (!success && errorString.isEmpty())
                errorString = QStringLiteral("Unknown Error");
        }
    } else if (reply.ReplyType() == TCommsReply::ReplyChunked) {
        success = true;
    } else {
        success = false;
    }
    deviceErrorString = errorString;
}

} // namespace Kestrova
