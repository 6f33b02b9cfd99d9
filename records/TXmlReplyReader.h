#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QXmlStreamReader>

namespace Kestrova {

// Streams the XML body of a kiosk reply, one start element at a time, for every record reader.
// Element names match exactly (case-sensitive) at any depth and under any root. Values come from
// the attribute "value"; the item and message lists carry their index there and their content in
// the element text. A "success" element is noted on the way: the reply counts as successful only
// when its last "success" value is 1 and the XML has no error. A body above kMaxBodyBytes, or
// elements nested deeper than kMaxDepth, make the reply malformed: nothing of it is read.
class TXmlReplyReader
{
public:
    // Real replies are a few kilobytes and three or four elements deep.
    static constexpr int kMaxBodyBytes = 1024 * 1024;
    static constexpr int kMaxDepth = 64;

    // With a reply name (such as "config.cgi"), an XML error writes the debug log lines
    // "Error Reading element: <element>" and "Error Reading <reply name>".
    explicit TXmlReplyReader(const QByteArray &body, const QString &replyName = QString());

    TXmlReplyReader(const TXmlReplyReader &) = delete;
    TXmlReplyReader &operator=(const TXmlReplyReader &) = delete;

    // Moves to the next start element; false at the end of the body or on an XML error.
    bool ReadNextElement();

    bool IsNamed(QLatin1String name) const;

    bool HasValue() const;
    QString Value() const;
    // The attribute "value" as a signed 32-bit decimal; 0 when it does not parse.
    qint32 IntValue() const;
    // The attribute "value" as an unsigned 32-bit decimal; 0 when it does not parse.
    quint32 UnsignedValue() const;
    // True only when the attribute "value" is the decimal 1.
    bool FlagValue() const;
    // The attribute "value" as a 32-bit decimal index, a negative one taken as unsigned; false
    // when it is missing or does not parse, so a garbled index never lands on entry 0.
    bool IndexValue(quint32 &index) const;

    // The text of the current element, child elements' text included. False when the XML broke
    // off inside the element: the text may then be cut short and must not be stored.
    bool ReadText(QString &text);

    bool HasError() const;
    QString ErrorString() const;
    bool IsSuccessful() const;

    static qint32 ParseInt(const QString &text);
    static quint32 ParseUnsigned(const QString &text);
    static bool ParseFlag(const QString &text);
    // Cuts a text to at most maxLength UTF-16 units without splitting a surrogate pair.
    static QString CutText(const QString &text, int maxLength);

private:
    void NoteError();
    // Counts an element opened; false, with the reply marked malformed, beyond kMaxDepth.
    bool EnterElement();

    QXmlStreamReader m_reader;
    QString m_replyName;
    QString m_elementName;
    int m_depth = 0;
    bool m_success = false;
    bool m_errorNoted = false;
};

} // namespace Kestrova
