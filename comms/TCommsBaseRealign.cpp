// Re-alignment and re-login: what the link does on the way to its next attempt when the kiosk
// may still owe an answer, when it sees a new link, or when it refused a request for want of a
// login.

#include "comms/TCommsBase.h"

#include "comms/TCommsManagerResult.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace Kestrova {

namespace {

const QByteArray StatusLine = QByteArrayLiteral("HTTP/1.1 200 OK");

QString StoppedAnsweringText()
{
    return QStringLiteral("No answer from the kiosk: link closed");
}

bool IsLoginCommand(const TCommsCommand &command)
{
    return command.Text().startsWith(QLatin1String("login.cgi"));
}

// Keeps the last bytes of a search window that could still begin a match.
void KeepTail(QByteArray &buffer, int patternSize)
{
    const int keep = std::max(0, patternSize - 1);
    if (buffer.size() > keep)
        buffer.remove(0, buffer.size() - keep);
}

} // namespace

void TCommsBase::SetSessionRestorer(TSessionRestorer restorer)
{
    sessionRestorer = std::move(restorer);
}

void TCommsBase::SetSessionHeld(bool held)
{
    sessionHeld = held;
    if (!held)
        sessionDue = false;
}

void TCommsBase::ForgetSession()
{
    sessionHeld = false;
    sessionDue = false;
    sessionRefusals = 0;
    sessionCallback = nullptr;
    ++sessionNumber;
}

void TCommsBase::Realign()
{
    // A plain request of another CGI than the one that went unanswered: its answer cannot be
    // read as the owed one, and the kiosk sends it only after whatever it still owed.
    const QString cgi = owedCgi == QLatin1String("status.cgi") ? QStringLiteral("diagnostics.cgi")
                                                               : QStringLiteral("status.cgi");
    marker.startTag = '<' + cgi.toLatin1() + '>';
    marker.endTag = "</" + cgi.toLatin1() + '>';
    state.Start(TCommsCommand(this, cgi));
    WriteCommand(state.command);
}

void TCommsBase::ScanMarker(const QByteArray &bytes)
{
    // A subclass's own way (a new connection) has no marker: nothing it hears is an answer.
    if (marker.startTag.isEmpty())
        return;
    marker.heardBytes = true;
    marker.buffer += bytes;
    if (!marker.heardReply && marker.buffer.contains(StatusLine))
        marker.heardReply = true;
    if (!marker.started) {
        const int at = marker.buffer.indexOf(marker.startTag);
        if (at < 0) {
            KeepTail(marker.buffer, std::max(marker.startTag.size(), StatusLine.size()));
            RenewRealignTimer();
            return;
        }
        marker.buffer.remove(0, at + marker.startTag.size());
        marker.started = true;
    }
    if (marker.buffer.indexOf(marker.endTag) < 0) {
        KeepTail(marker.buffer, std::max(marker.endTag.size(), StatusLine.size()));
        RenewRealignTimer();
        return;
    }
    // Whatever follows the marker's answer is owed to nobody.
    marker.buffer.clear();
    RealignFinished(true, false);
}

void TCommsBase::RenewRealignTimer()
{
    // The kiosk is still sending what it owed: each fragment gives it the re-alignment's time
    // again, within the ceiling.
    const int attemptTime = AttemptTimeout();
    const qint64 left = qint64(RealignCeilingFactor) * attemptTime - realignClock.elapsed();
    if (left > 0)
        replyTimer.start(int(std::min<qint64>(qint64(RealignFactor) * attemptTime, left)));
}

void TCommsBase::RealignTimedOut()
{
    if (marker.heardBytes && !marker.heardReply)
        RealignFinished(false, false, NotAKioskText());
    else
        RealignFinished(false, false, StoppedAnsweringText());
}

void TCommsBase::RealignFinished(bool ok, bool newConnection, const QString &reason)
{
    replyTimer.stop();
    if (!busy || phase != tPhase::Realign)
        return;
    if (!ok) {
        const QString why = reason.isEmpty() ? StoppedAnsweringText() : reason;
        if (why == NotAKioskText())
            EndLink(ErrorNotAKiosk, NotAKioskText(), ErrorLinkLost,
                    NotAKioskText() + QStringLiteral(": link closed"));
        else
            EndLink(ErrorLostConnection, QStringLiteral("Lost connection"), ErrorLinkLost, why);
        return;
    }
    misaligned = false;
    qDebug().noquote() << QStringLiteral("Link re-aligned in %1 ms%2")
                              .arg(realignClock.elapsed())
                              .arg(newConnection ? QStringLiteral(" on a new connection")
                                                 : QString());
    // A new link holds no login: the kiosk must grant it again before anything else.
    if (newConnection && sessionHeld)
        sessionDue = true;
    Proceed();
}

void TCommsBase::StartSession()
{
    sessionDue = false;
    phase = tPhase::Session;
    const quint64 number = ++sessionNumber;
    qDebug().noquote() << QStringLiteral("Logging in again before the next request");
    const QPointer<TCommsBase> alive(this);
    const TExchange exchange
        = [alive, number](const TCommsCommand &command, TCommsReplyCallback callback) {
              if (alive && alive->sessionNumber == number)
                  alive->SendSessionExchange(command, std::move(callback));
          };
    sessionRestorer(exchange, [alive, number](bool granted, QString errorText) {
        if (alive && alive->sessionNumber == number)
            alive->SessionRestored(granted, errorText);
    });
}

void TCommsBase::SendSessionExchange(const TCommsCommand &command, TCommsReplyCallback callback)
{
    if (!busy || phase != tPhase::Session || !connected) {
        TCommsReply reply(ErrorNotConnected, QStringLiteral("Device not connected"));
        if (callback)
            callback(reply);
        return;
    }
    sessionCallback = std::move(callback);
    sessionAnswered = false;
    state.Start(TCommsCommand(this, command.Text().left(MaxCommandLength())));
    replyTimer.setInterval(RealignFactor * AttemptTimeout());
    replyTimer.start();
    WriteCommand(state.command);
}

void TCommsBase::SessionRestored(bool granted, const QString &errorText)
{
    if (!busy || phase != tPhase::Session)
        return;
    ++sessionNumber;
    if (granted) {
        sessionHeld = true;
        Proceed();
        return;
    }
    sessionHeld = false;
    if (!sessionAnswered) {
        EndLink(ErrorLostConnection, QStringLiteral("Lost connection"), ErrorLinkLost,
                StoppedAnsweringText());
        return;
    }
    const QString text = errorText.isEmpty() ? QStringLiteral("Failed to Login") : errorText;
    // A failed login ends the link, as the first one does.
    EndLink(ErrorLoginFailed, text, ErrorLoginFailed, text);
}

bool TCommsBase::NoteSessionAnswer(const TCommsReply &reply)
{
    if (!sessionHeld || !reply.success || IsLoginCommand(reply.command))
        return false;
    const TCommsManagerResult result(reply);
    if (result.Refusal() != TCommsManagerResult::RefusedAccess) {
        sessionRefusals = 0;
        return false;
    }
    // The kiosk no longer holds the login (it keeps one per connection, or forgot it).
    ++sessionRefusals;
    if (sessionRefusals <= MaxSessionRestores) {
        sessionDue = true;
        return false;
    }
    qWarning().noquote() << QStringLiteral("The kiosk refused %1 requests in a row after logins")
                                .arg(sessionRefusals);
    sessionHeld = false;
    return true;
}

void TCommsBase::EndLink(int code, const QString &text, int errorSignal, const QString &signalText)
{
    qWarning().noquote() << QStringLiteral("Link closed: %1").arg(signalText);
    closeFailure = std::make_pair(code, text);
    emit Error(errorSignal, signalText);
    CloseConnection();
}

} // namespace Kestrova
