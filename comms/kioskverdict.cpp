/*
 * Sorts a reply into one kind of verdict, first by whether it came back and by its type, then, for
 * XML, by a single walk over its elements.
 */
#include "comms/kioskverdict.h"

#include <QXmlStreamReader>

namespace Kestrova {

TKioskVerdict ReadVerdict(const TCommsReply &reply)
{
    TKioskVerdict verdict;
    if (!reply.Success())
        return verdict;
    if (reply.ReplyType() == TCommsReply::ReplyChunked) {
        verdict.kind = TKioskVerdict::FileData;
        return verdict;
    }
    if (reply.ReplyType() != TCommsReply::ReplyXml) {
        verdict.kind = TKioskVerdict::Unknown;
        return verdict;
    }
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
            // Only the number 1 counts as success; 0, 2 or text that is no number does not. A
            // later element replaces the value of an earlier one.
            value = attributes.value(QLatin1String("value")).toInt(&number) == 1 && number;
        } else if (xml.name() == QLatin1String("error")) {
            verdict.error = attributes.value(QLatin1String("value")).toString();
        }
    }
    // The parse error is tested first, as elements read before it may already have set a value. An
    // error text without a success element counts as a refusal.
    if (xml.hasError())
        verdict.kind = TKioskVerdict::Malformed;
    else if (!seen && verdict.error.isEmpty())
        verdict.kind = TKioskVerdict::Unstated;
    else
        verdict.kind = value ? TKioskVerdict::Succeeded : TKioskVerdict::Refused;
    return verdict;
}

QString AccessDeniedText()
{
    return QStringLiteral("Access Denied");
}

} // namespace Kestrova
