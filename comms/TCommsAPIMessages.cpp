/*
 * Reads, defaults and writes the kiosk's numbered messages through messages.cgi, in a form that
 * waits for the result and in one that takes a callback. Both forms of a write build their request
 * in MakeMessageWriteCommand, so the text is converted and split the same way.
 */
#include "comms/TCommsAPI.h"

#include "records/TMessageList.h"

namespace Kestrova {

namespace {

// The kiosk reads message bytes as UTF-8, but the texts pass through the local 8-bit code page
// first: a character that page lacks becomes "?", and a byte above 0x7F that starts no UTF-8
// sequence becomes the replacement character. ASCII passes unchanged.
QString ThroughLocalCodePage(const QString &text)
{
    QByteArray bytes = text.toLocal8Bit();
    const int zero = bytes.indexOf('\0');
    // The text ends at the first zero byte; whatever follows it is not sent.
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

} // namespace

TCommsManagerResult TCommsAPI::ReadMessages(TMessageList &messages)
{
    return SendAndParse(
        MakeCommand(QStringLiteral("messages.cgi?readAll")),
        [&messages](const QByteArray &body) { return messages.ParseXml(body); },
        QStringLiteral("Failed to parse messages"));
}

TCommsManagerResult TCommsAPI::DefaultMessages()
{
    return Send(QStringLiteral("messages.cgi?defaultAll"));
}

// Only the text goes in argumentValue, to be sent in pieces: the first request starts the message
// and the later ones append to it, each carrying the message number.
TCommsCommandLong TCommsAPI::MakeMessageWriteCommand(int number, const QString &text)
{
    TCommsCommandLong write = MakeLongCommand();
    write.argumentName = QStringLiteral("value");
    write.argumentValue = ThroughLocalCodePage(text);
    write.start.SetText(QStringLiteral("messages.cgi"));
    write.start.AddArgument(QStringLiteral("writeNoStart"), QString::number(number), true);
    write.middle.SetText(QStringLiteral("messages.cgi"));
    write.middle.AddArgument(QStringLiteral("writeNoAppend"), QString::number(number), true);
    return write;
}

TCommsManagerResult TCommsAPI::WriteMessage(int number, const QString &text)
{
    TCommsCommandLong write = MakeMessageWriteCommand(number, text);
    return SendCommandLongBlocking(write);
}

// Messages go out in order from 0 and stop at the first failure, so written is also the number of
// the one that failed: 3 means 0, 1 and 2 were taken.
TCommsManagerResult TCommsAPI::WriteMessages(const TMessageList &messages, int *written)
{
    TCommsManagerResult result;
    if (written)
        *written = 0;
    for (int number = 0; number < TMessageList::Count(); ++number) {
        result = WriteMessage(number, messages.Message(number));
        if (!result.Success())
            break;
        if (written)
            ++*written;
    }
    return result;
}

// Nothing is parsed here, unlike ReadMessages; the callback has to do that.
void TCommsAPI::ReadMessagesAsync(TCommsManagerCompleteCallback callback)
{
    SendCommand(MakeCommand(QStringLiteral("messages.cgi?readAll")), std::move(callback));
}

void TCommsAPI::DefaultMessagesAsync(TCommsManagerCompleteCallback callback)
{
    SendCommand(MakeCommand(QStringLiteral("messages.cgi?defaultAll")), std::move(callback));
}

void TCommsAPI::WriteMessageAsync(int number, const QString &text,
                                  TCommsManagerCompleteCallback callback)
{
    SendCommandLong(MakeMessageWriteCommand(number, text), std::move(callback));
}

} // namespace Kestrova
