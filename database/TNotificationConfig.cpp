/*
 * Converts the method and headers of a notification request between their typed and text forms.
 * Method names and indexes share one table, whose order must match the Post, Put and Get values.
 * Reading headers, singly or from the joined text, goes through SplitHeader, and writing them goes
 * through FormatHeader.
 */
#include "database/TNotificationConfig.h"

namespace Kestrova::Database {

namespace {

// A header text is its name, the first ":" and its value; a text without a colon, or with
// nothing before or after it, is no header.
bool SplitHeader(const QString &text, TNotificationConfig::THeader &header)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == text.size() - 1) {
        return false;
    }
    // Only the first colon splits: "Time: 10:30" gives "Time" and "10:30".
    header = {text.left(colon).trimmed(), text.mid(colon + 1).trimmed()};
    return true;
}

} // namespace

const QStringList &NotificationMethods()
{
    static const QStringList methods{QStringLiteral("POST"), QStringLiteral("PUT"),
                                     QStringLiteral("GET")};
    return methods;
}

// Gives the limit a unit from the start, with a value of zero.
TNotificationConfig::TNotificationConfig()
{
    m_resultLimit.InitFromBase(0.0, DefaultLimitUnit);
}

QString TNotificationConfig::MethodName(int method)
{
    const QStringList &methods = NotificationMethods();
    return method >= 0 && method < methods.size() ? methods.at(method) : QString();
}

void TNotificationConfig::SetMethodByName(const QString &name)
{
    const QStringList &methods = NotificationMethods();
    for (int method = 0; method < methods.size(); ++method) {
        if (methods.at(method).compare(name, Qt::CaseInsensitive) == 0) {
            m_method = method;
            return;
        }
    }
}

QString TNotificationConfig::HeaderText(const THeader &header)
{
    return FormatHeader(header.first, header.second);
}

QString TNotificationConfig::FormatHeader(const QString &name, const QString &value)
{
    return name.trimmed() + QStringLiteral(": ") + value.trimmed();
}

TNotificationConfig::THeader TNotificationConfig::ParseHeader(const QString &text)
{
    THeader header;
    // The outcome can be ignored because a refused text leaves the header with both halves empty.
    SplitHeader(text, header);
    return header;
}

QString TNotificationConfig::HeadersText() const
{
    QStringList texts;
    for (const THeader &header : m_headers) {
        texts << HeaderText(header);
    }
    return texts.join(QLatin1Char(','));
}

void TNotificationConfig::SetHeadersFromText(const QString &text)
{
    m_headers.clear();
    // "A: 1,,junk,B: 2" yields A and B: the empty part is dropped by the split, and "junk" has no
    // colon.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        THeader header;
        if (SplitHeader(part, header)) {
            m_headers << header;
        }
    }
}

} // namespace Kestrova::Database
