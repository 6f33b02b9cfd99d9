/*
 * Walks the XML of a reply as a stream and hands the caller one start element at a time. The
 * caller loops on ReadNextElement, then asks about the current element by name, by its "value"
 * attribute or through ReadText, which moves the reader on to that element's end. Both reading
 * methods share m_depth, so nesting is counted across them. The verdict of IsSuccessful is final
 * only after the loop has run to the end of the body.
 */
#include "records/TXmlReplyReader.h"

#include <QDebug>
#include <QXmlStreamAttributes>

#include <limits>

namespace Kestrova {

namespace {
const QLatin1String kValueAttribute("value");
const QLatin1String kSuccessElement("success");
} // namespace

TXmlReplyReader::TXmlReplyReader(const QByteArray &body, const QString &replyName)
    : m_reader(body.size() > kMaxBodyBytes ? QByteArray() : body), m_replyName(replyName)
{
    // The reader was given an empty body in this case; the raised error makes the reply count as
    // malformed and not merely empty.
    if (body.size() > kMaxBodyBytes)
        m_reader.raiseError(QStringLiteral("Reply too large"));
}

bool TXmlReplyReader::ReadNextElement()
{
    while (!m_reader.atEnd()) {
        const QXmlStreamReader::TokenType token = m_reader.readNext();
        if (token == QXmlStreamReader::Invalid) {
            NoteError();
            return false;
        }
        // ReadText consumes the end of its own element and lowers the depth itself, so no end is
        // counted twice.
        if (token == QXmlStreamReader::EndElement)
            --m_depth;
        if (token == QXmlStreamReader::StartElement) {
            m_elementName = m_reader.name().toString();
            if (!EnterElement())
                return false;
            // A "success" element without the attribute keeps the earlier verdict; a later value
            // replaces it, so 1 followed by 0 ends as false.
            if (IsNamed(kSuccessElement) && HasValue())
                m_success = IntValue() == 1;
            return true;
        }
    }
    // An error raised before the first read, as for an oversized body, ends the loop without
    // passing the Invalid branch, so it is noted here.
    if (m_reader.hasError())
        NoteError();
    return false;
}

bool TXmlReplyReader::IsNamed(QLatin1String name) const
{
    return m_reader.isStartElement() && m_reader.name() == name;
}

bool TXmlReplyReader::HasValue() const
{
    return m_reader.isStartElement() && m_reader.attributes().hasAttribute(kValueAttribute);
}

QString TXmlReplyReader::Value() const
{
    if (!m_reader.isStartElement())
        return QString();
    return m_reader.attributes().value(kValueAttribute).toString();
}

qint32 TXmlReplyReader::IntValue() const
{
    return ParseInt(Value());
}

quint32 TXmlReplyReader::UnsignedValue() const
{
    return ParseUnsigned(Value());
}

bool TXmlReplyReader::FlagValue() const
{
    return ParseFlag(Value());
}

bool TXmlReplyReader::IndexValue(quint32 &index) const
{
    if (!HasValue())
        return false;
    bool ok = false;
    const qlonglong parsed = Value().toLongLong(&ok, 10);
    // Negative indexes are taken as their unsigned 32-bit form, which lies above every list.
    if (!ok || parsed < std::numeric_limits<qint32>::min()
        || parsed > std::numeric_limits<quint32>::max())
        return false;
    // For example, -1 becomes 4294967295.
    index = static_cast<quint32>(parsed);
    return true;
}

bool TXmlReplyReader::ReadText(QString &text)
{
    text.clear();
    // After a completed ReadText the reader stands on the end element, so a second call gives an
    // empty text and true.
    if (!m_reader.isStartElement())
        return !m_reader.hasError();
    // A loop rather than QXmlStreamReader::readElementText, which descends once per nested
    // element: a reply nested deep enough would overflow the stack.
    for (int open = 1; open > 0;) {
        // The count starts at 1 for the element already entered. With text x, a child holding y
        // and then z, it runs 1, 2, 1, 0 and the text is "xyz".
        switch (m_reader.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += m_reader.text();
            break;
        case QXmlStreamReader::StartElement:
            ++open;
            if (!EnterElement())
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --open;
            --m_depth;
            break;
        case QXmlStreamReader::Invalid:
            NoteError();
            return false;
        default:
            if (m_reader.atEnd()) {
                NoteError();
                return false;
            }
            break;
        }
    }
    return true;
}

bool TXmlReplyReader::HasError() const
{
    return m_reader.hasError();
}

QString TXmlReplyReader::ErrorString() const
{
    return m_reader.errorString();
}

bool TXmlReplyReader::IsSuccessful() const
{
    return m_success && !m_reader.hasError();
}

qint32 TXmlReplyReader::ParseInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

quint32 TXmlReplyReader::ParseUnsigned(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok ? value : 0u;
}

bool TXmlReplyReader::ParseFlag(const QString &text)
{
    return ParseInt(text) == 1;
}

QString TXmlReplyReader::CutText(const QString &text, int maxLength)
{
    if (maxLength <= 0)
        return QString();
    if (text.size() <= maxLength)
        return text;
    int length = maxLength;
    // With a limit of 5 and a pair in units 5 and 6, the cut moves back to 4 units.
    if (text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate())
        --length;
    return text.left(length);
}

bool TXmlReplyReader::EnterElement()
{
    // The 64th level is accepted and the 65th refused.
    if (++m_depth <= kMaxDepth)
        return true;
    m_reader.raiseError(QStringLiteral("Elements nested too deeply"));
    NoteError();
    return false;
}

void TXmlReplyReader::NoteError()
{
    // Logs once per reply, however often the failed reader is asked again. The element named is
    // the last one ReadNextElement reached, not a child met inside ReadText.
    if (m_errorNoted)
        return;
    m_errorNoted = true;
    if (m_replyName.isEmpty())
        return;
    qDebug().noquote() << QStringLiteral("Error Reading element: ") + m_elementName;
    qDebug().noquote() << QStringLiteral("Error Reading ") + m_replyName;
}

} // namespace Kestrova
