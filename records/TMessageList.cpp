#include "records/TMessageList.h"

#include "records/TXmlReplyReader.h"

#include <QFileInfo>
#include <QSettings>

namespace Kestrova {

namespace {

const char *const kIniKeys[TMessageList::kMessageCount] = {
    "ResultMessage0",          "ResultMessage1",     "ResultMessage2",
    "ResultMessage3",          "ResultMessage4",     "ResultMessage5",
    "InputInstructionMessage", "PrintHeaderMessage", "FormalPrintHeaderMessage",
    "OutOfServiceMessage",     "ScrollingMessage1",  "ScrollingMessage2",
    "ScrollingMessage3",       "ScrollingMessage4",  "ScrollingMessage5",
};

// The spacing is the kiosk's own: two spaces after most sentences, three in message 4.
const char *const kDefaults[TMessageList::kMessageCount] = {
    "You have no measurable Breath Alcohol in your body.",
    "Your reading is Low range.  You should Monitor Breath Alcohol Concentration (BrAC) if "
    "consuming "
    "additional Alcohol.",
    "Your reading is mid range.  You should retest yourself in 30 minutes.",
    "Warning...  Your BrAC may be increasing.  You are approaching the general BrAC limit for "
    "driving.  "
    "Retest yourself in 15 minutes.",
    "Danger...  You are over the general BrAC limit for driving.   Your Breath Alcohol "
    "Concentration (BrAC) "
    "can rise for 1 hour or more after your last drink.  Retest yourself in 30 minutes.",
    "DANGER!!!  You are in the HIGH range. At this level your Licence will be Suspended "
    "Immediately and you "
    "are more likely to cause death and injury.",
    "",
    "          Test Report",
    "          Formal Test",
    "Periodic service is due.  Please contact Kestrova Service on (02) 5550 1234.",
    "-- Kestrova -- Measures your Breath Alcohol Concentration (BrAC)",
    "Wait 15 minutes after drinking before testing",
    "-- Kestrova -- For a Safe Workplace",
    "",
    "Do you know the current road regulations within your state?",
};

QString Cut(const QString &text)
{
    return TXmlReplyReader::CutText(text, TMessageList::kMaxMessageLength);
}

QString IniKey(int index)
{
    return QString::fromLatin1(kIniKeys[index]);
}

// Files written here quote their texts. A hand-edited file may hold a text with unquoted commas,
// which the INI reader splits into a list; join it back rather than lose the text.
QString MessageFromIni(const QVariant &value)
{
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// An XML reader turns every line end in a text into a plain LF, so a print header's "\r\n"
// would come back changed. Inside the message elements a CR is written as a character
// reference, which reads back as the CR it was; the rest of the body stays as it is.
QByteArray KeepCarriageReturns(const QByteArray &body)
{
    if (!body.contains('\r'))
        return body;
    const QByteArray start("<message");
    const QByteArray end("</message");
    QByteArray kept;
    kept.reserve(body.size() + 64);
    int at = 0;
    for (int open = body.indexOf(start); open >= 0; open = body.indexOf(start, at)) {
        const int nameEnd = open + start.size();
        const char next = nameEnd < body.size() ? body.at(nameEnd) : '\0';
        const int tagEnd = body.indexOf('>', nameEnd);
        if (tagEnd < 0)
            break;
        // Another element whose name begins the same ("messages.cgi"), or an empty one.
        if ((next != '>' && next != '/' && next != ' ' && next != '\t' && next != '\r'
             && next != '\n')
            || body.at(tagEnd - 1) == '/') {
            kept += body.mid(at, tagEnd + 1 - at);
            at = tagEnd + 1;
            continue;
        }
        const int close = body.indexOf(end, tagEnd);
        if (close < 0)
            break;
        kept += body.mid(at, tagEnd + 1 - at);
        kept += body.mid(tagEnd + 1, close - tagEnd - 1).replace("\r", "&#13;");
        at = close;
    }
    kept += body.mid(at);
    return kept;
}

} // namespace

QString TMessageList::Message(int index) const
{
    return index >= 0 && index < kMessageCount ? m_messages[index] : QString();
}

void TMessageList::SetMessage(int index, const QString &text)
{
    if (index >= 0 && index < kMessageCount)
        SetMessageUnchecked(index, text);
}

void TMessageList::SetMessageUnchecked(int index, const QString &text)
{
    m_messages[index] = Cut(text);
}

bool TMessageList::IsEmpty() const
{
    for (const QString &message : m_messages) {
        if (!message.isEmpty())
            return false;
    }
    return true;
}

void TMessageList::SetDefaults()
{
    for (int i = 0; i < kMessageCount; ++i)
        m_messages[i] = Cut(QString::fromLatin1(kDefaults[i]));
}

TMessageList TMessageList::DefaultMessages()
{
    TMessageList list;
    list.SetDefaults();
    return list;
}

bool TMessageList::LoadFromFile(const QString &path)
{
    // A missing file would read as 15 empty texts; refuse it rather than hand those on.
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return false;
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return false;
    for (int i = 0; i < kMessageCount; ++i)
        m_messages[i] = Cut(MessageFromIni(file.value(IniKey(i))));
    return true;
}

bool TMessageList::SaveToFile(const QString &path) const
{
    QSettings file(path, QSettings::IniFormat);
    for (int i = 0; i < kMessageCount; ++i)
        file.setValue(IniKey(i), m_messages[i]);
    // Write now, so that a file that cannot be written is reported instead of lost silently.
    file.sync();
    return file.status() == QSettings::NoError;
}

bool TMessageList::ParseXml(const QByteArray &body)
{
    bool named = false;
    TXmlReplyReader reader(KeepCarriageReturns(body), QStringLiteral("messages.cgi"));
    while (reader.ReadNextElement()) {
        quint32 index = 0;
        if (!reader.IsNamed(QLatin1String("message")) || !reader.IndexValue(index))
            continue;
        QString text;
        if (!reader.ReadText(text))
            break;
        if (index < static_cast<quint32>(kMessageCount))
            m_messages[index] = Cut(text);
        named = true;
    }
    if (reader.HasError())
        return false;
    return named;
}

} // namespace Kestrova
