/*
 * Keeps the kiosk's numbered messages, answers the requests that read, reset and write them, and
 * records the e-mail commands without acting on them. In both handlers the name of the first
 * argument selects the command. A text can arrive in pieces: writeNoStart replaces the message
 * with the first piece and each writeNoAppend adds one more. Tests and requests work on the same
 * data under one mutex.
 */
#include "TEmulatedKiosk.h"

#include <mutex>

// Takes no lock, since ServeMessages calls it with the mutex held and one thread must not lock a
// std::mutex twice.
void TEmulatedKiosk::InitMessages()
{
    for (int i = 0; i < kMessages; ++i)
        messages[i] = QStringLiteral("Message %1").arg(i);
}

QString TEmulatedKiosk::Message(int number) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // A number out of range reads as an empty string, the same as a message that was cleared.
    return number >= 0 && number < kMessages ? messages[number] : QString();
}

void TEmulatedKiosk::SetMessage(int number, const QString &text)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (number >= 0 && number < kMessages)
        messages[number] = text;
}

void TEmulatedKiosk::RefuseMessage(int number, const QString &errorText)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The refusal also holds for later writes, as serving one does not remove it. An empty text
    // still refuses, because ServeMessages tests for the entry and not for its text.
    refusedMessages.insert(number, errorText);
}

QStringList TEmulatedKiosk::EmailCommands() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return email;
}

TEmulatorAnswer TEmulatedKiosk::ServeMessages(const TEmulatorRequest &request)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Without arguments value(0) gives an empty pair, so the request ends as an unknown command.
    const QString first = request.arguments.value(0).first;
    if (first == QLatin1String("readAll")) {
        // The kiosk writes its texts as they are, an "&" included; the link escapes it.
        QByteArray list;
        for (int i = 0; i < kMessages; ++i)
            list += "<message value=\"" + QByteArray::number(i) + "\">" + messages[i].toUtf8()
                    + "</message>";
        return TEmulatorAnswer::Success(request.cgi, list);
    }
    if (first == QLatin1String("defaultAll")) {
        // Resets the texts only; refusals stay in force.
        InitMessages();
        return TEmulatorAnswer::Success(request.cgi);
    }
    if (first == QLatin1String("writeNoStart") || first == QLatin1String("writeNoAppend")) {
        bool ok = false;
        // The number is the value of the command word itself, as in writeNoStart=3&value=Hello.
        // The "value" argument must be there but may be empty, which clears the message on a
        // start.
        const int number = request.Argument(first).toInt(&ok, 10);
        if (!ok || number < 0 || number >= kMessages
            || !request.HasArgument(QStringLiteral("value")))
            return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid message"));
        if (refusedMessages.contains(number))
            return TEmulatorAnswer::Failure(request.cgi, refusedMessages.value(number));
        const QString piece = request.Argument(QStringLiteral("value"));
        if (first == QLatin1String("writeNoStart"))
            messages[number] = piece;
        else
            messages[number] += piece;
        return TEmulatorAnswer::Success(request.cgi);
    }
    return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Unknown command"));
}

TEmulatorAnswer TEmulatedKiosk::ServeEmail(const TEmulatorRequest &request)
{
    std::lock_guard<std::mutex> lock(mutex);
    static const QStringList known
        = {QStringLiteral("reload"), QStringLiteral("default"), QStringLiteral("LMT"),
           QStringLiteral("LOG"),    QStringLiteral("FML"),     QStringLiteral("lastResult")};
    const QString first = request.arguments.value(0).first;
    if (!known.contains(first))
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Unknown command"));
    // Only accepted commands are recorded, in the order they came and with repeats.
    email << first;
    return TEmulatorAnswer::Success(request.cgi);
}
