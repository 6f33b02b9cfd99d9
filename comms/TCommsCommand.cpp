/*
 * Builds the text of one kiosk request under a length limit and produces a masked copy of it for
 * the log. Setting the text decides whether the command is valid, and the argument methods append
 * nothing to an invalid one, so the text comes first. Each argument method writes the separator
 * and key, then fits the value into the room that remains: one cuts it, another hands back the
 * remainder, and another invalidates the command.
 */
#include "comms/TCommsCommand.h"

#include "records/kioskitems.h"

#include <QStringList>

namespace Kestrova {

TCommsCommand::TCommsCommand() = default;

void TCommsCommand::SetText(const QString &newText)
{
    if (boundToTransport)
        ApplyValidityRule(newText);
}

void TCommsCommand::ApplyValidityRule(const QString &newText)
{
    // Only the first ".cgi" counts, and at position 0 it has no name before it. For "status.cgi",
    // at is 6 and end is 10, which equals the size, so "?" is added.
    valid = false;
    text = newText;
    const int at = text.toUpper().indexOf(QLatin1String(".CGI"));
    if (at <= 0)
        return;
    const int end = at + 4;
    if (text.size() == end) {
        text.append(QLatin1Char('?'));
        valid = true;
    } else if (text.at(end) == QLatin1Char('?')) {
        valid = true;
    }
    // Runs after the "?" is added, since that character can itself exceed the limit.
    if (valid && text.size() > maxLength)
        text.truncate(maxLength);
}

QString TCommsCommand::PercentEncode(const QString &value)
{
    // QByteArray's encoder leaves exactly the unreserved characters of RFC 3986 as they are.
    return QString::fromLatin1(value.toUtf8().toPercentEncoding());
}

int TCommsCommand::AppendKey(const QString &key)
{
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('?')))
        text.append(QLatin1Char('&'));
    if (!key.isEmpty())
        text.append(key).append(QLatin1Char('='));
    // With a limit of 63, "status.cgi?" and key "a" give 13 characters, leaving 50. The key is not
    // cut, so the result can be zero or negative.
    return maxLength - text.size();
}

int TCommsCommand::SafeCut(const QString &value, int room)
{
    // The value must be longer than room. "ab%20" is cut at 2 for a room of 3 or 4.
    int cut = room;
    if (cut >= 1 && value.at(cut - 1) == QLatin1Char('%'))
        cut -= 1;
    else if (cut >= 2 && value.at(cut - 2) == QLatin1Char('%'))
        cut -= 2;
    return cut;
}

int TCommsCommand::CharacterCut(const QString &encoded, int cut)
{
    // The escape right after the cut holding a UTF-8 continuation byte (10xxxxxx) means the cut
    // lies inside a character; its lead byte and any continuation bytes before are escapes too.
    const auto continuesCharacter = [&encoded](int at) {
        if (at + 2 >= encoded.size() || encoded.at(at) != QLatin1Char('%'))
            return false;
        bool ok = false;
        const int byte = encoded.mid(at + 1, 2).toInt(&ok, 16);
        return ok && (byte & 0xC0) == 0x80;
    };
    // "%C3%A9" is one character: a cut at 3 finds the continuation byte A9 and moves back to 0.
    while (cut >= 3 && continuesCharacter(cut))
        cut -= 3;
    return cut;
}

void TCommsCommand::AddArgument(const QString &key, const QString &value, bool percentEncode)
{
    // The split method rewrites its value parameter, so it gets a copy.
    QString appended = value;
    AddArgumentSplit(key, appended, nullptr, percentEncode);
}

void TCommsCommand::AddWholeArgument(const QString &key, const QString &value, bool percentEncode)
{
    if (!valid)
        return;
    const int room = AppendKey(key);
    const QString encoded = percentEncode ? PercentEncode(value) : value;
    mustGoWhole = true;
    if (encoded.size() > room) {
        valid = false;
        return;
    }
    text.append(encoded);
}

void TCommsCommand::AddArgumentSplit(const QString &key, QString &value, QString *rest,
                                     bool percentEncode)
{
    if (!valid)
        return;
    const int room = AppendKey(key);
    if (room <= 0)
        return;
    if (percentEncode)
        value = PercentEncode(value);
    if (value.size() <= room) {
        text.append(value);
        if (rest)
            rest->clear();
        return;
    }
    // Escapes are kept whole first, because CharacterCut steps back in units of three and needs to
    // start on an escape boundary.
    int cut = SafeCut(value, room);
    if (percentEncode)
        cut = CharacterCut(value, cut);
    const QString remainder = value.mid(cut);
    value.truncate(cut);
    text.append(value);
    // Decoded so that passing the rest to a further call does not encode it twice.
    if (rest)
        *rest = percentEncode
                    ? QString::fromUtf8(QByteArray::fromPercentEncoding(remainder.toLatin1()))
                    : remainder;
}

QString TCommsCommand::LoggableText() const
{
    return LoggableText(text);
}

QString TCommsCommand::LoggableText(const QString &text)
{
    const int query = text.indexOf(QLatin1Char('?'));
    if (query < 0)
        return text;
    const QString cgi = text.left(query);
    QStringList arguments = text.mid(query + 1).split(QLatin1Char('&'));
    // Stays true when config.cgi carries no setItem, so its value is masked.
    bool secretItem = true;
    if (cgi.compare(QLatin1String("config.cgi"), Qt::CaseInsensitive) == 0) {
        // A separate pass, because setItem may stand after the value it describes.
        for (const QString &argument : qAsConst(arguments)) {
            if (argument.startsWith(QLatin1String("setItem="))) {
                bool number = false;
                const uint item = argument.mid(8).toUInt(&number);
                secretItem = !number || IsSecretItem(item);
            }
        }
    }
    // "FW.cgi?F=x&D=abc" becomes "FW.cgi?F=x&D=***"; an argument without "=" is kept as it is.
    for (QString &argument : arguments) {
        const int equals = argument.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = argument.left(equals);
        if (IsSecretArgument(cgi, key, secretItem))
            argument = key + QLatin1String("=***");
    }
    return cgi + QLatin1Char('?') + arguments.join(QLatin1Char('&'));
}

bool TCommsCommand::IsSecretArgument(const QString &cgi, const QString &key, bool secretItem)
{
    // A login's answer; the data of a file write (the SMTP account, the server file's shared
    // key, the user list's PINs); a password or PIN item, or an item that cannot be told.
    if (key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
        return true;
    if (cgi.compare(QLatin1String("FW.cgi"), Qt::CaseInsensitive) == 0)
        return key == QLatin1String("D");
    if (cgi.compare(QLatin1String("config.cgi"), Qt::CaseInsensitive) == 0)
        return key == QLatin1String("value") && secretItem;
    return false;
}

} // namespace Kestrova
