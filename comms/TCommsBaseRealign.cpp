// Re-alignment and re-login: what the link does on the way to its next attempt when the kiosk
// may still owe an answer, when it sees a new link, or when it refused a request for want of a
// login.

#include "comms/TCommsBase.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace Kestrova {

namespace {

QString StoppedAnsweringText()
{
    return QStringLiteral("No answer from the kiosk: link closed");
}

} // namespace

int TCommsBase::SilenceMs() const
{
    return RealignFactor * AttemptTimeout();
}

int TCommsBase::QuietMs() const
{
    // Far longer than the gaps in an answer that streams at the line's rate, and short enough
    // to cost little where nothing streams.
    return std::max(50, AttemptTimeout() / 4);
}

bool TCommsBase::RealignPastCeiling() const
{
    return realignClock.elapsed() >= qint64(SilenceMs()) + LargestAnswerMs;
}

void TCommsBase::RenewRealignTimer(int intervalMs)
{
    // While the kiosk keeps sending what it owed, it is answering: each fragment gives it the
    // wait again, until the longest answer would have come whole at the line's rate.
    const qint64 left = qint64(SilenceMs()) + LargestAnswerMs - realignClock.elapsed();
    if (left > 0)
        replyTimer.start(int(std::min<qint64>(intervalMs, left)));
}

void TCommsBase::Realign()
{
    if (owed.TrackLost() || owed.ChooseMarker().isEmpty()) {
        StartDrain();
        return;
    }
    SendMarker();
}

void TCommsBase::StartDrain()
{
    draining = true;
    // With every marker owed already, the line is given a silence's time to finish them.
    const bool exhausted = !owed.TrackLost() && owed.ChooseMarker().isEmpty();
    replyTimer.start(exhausted ? SilenceMs() : QuietMs());
}

void TCommsBase::DrainQuiet()
{
    if (RealignPastCeiling()) {
        RealignTimedOut();
        return;
    }
    draining = false;
    owed.Quiet();
    SendMarker();
}

void TCommsBase::SendMarker()
{
    // What the line holds already is read first, as the answers it belongs to: the owed reply
    // under way may end with it, an earlier marker's answer align the line, a broken reply call
    // for quiet. None of it can then be taken for this marker's answer, nor come after it.
    const QPointer<TCommsBase> alive(this);
    ReadWaiting();
    if (alive && busy && phase == tPhase::Realign && !draining)
        RealignData(QByteArray());
    if (!alive || !busy || phase != tPhase::Realign || draining)
        return;
    // A plain request of a CGI that no owed answer is of: the kiosk answers it only after
    // whatever it still owed, and its framed reply can be no other's.
    const QString cgi = owed.ChooseMarker();
    owed.MarkerSent(cgi);
    replyTimer.start(SilenceMs());
    WriteCommand(TCommsCommand(this, cgi));
}

void TCommsBase::RealignData(const QByteArray &bytes)
{
    if (draining) {
        owed.NoteUnframed(bytes);
        if (!bytes.isEmpty())
            RenewRealignTimer(QuietMs());
        return;
    }
    switch (owed.Feed(bytes)) {
    case TOwedAnswers::tOutcome::Aligned:
        RealignFinished(tRealign::Aligned);
        return;
    case TOwedAnswers::tOutcome::TrackLost:
        StartDrain();
        return;
    case TOwedAnswers::tOutcome::NeedMore:
        if (!bytes.isEmpty())
            RenewRealignTimer(SilenceMs());
        return;
    }
}

void TCommsBase::AbandonRealignment()
{
    if (!busy || phase != tPhase::Realign)
        return;
    replyTimer.stop();
    qDebug().noquote()
        << QStringLiteral("%1 given up while the link re-aligns").arg(outgoing.LoggableText());
    realignInBackground = true;
    phase = tPhase::Idle;
    CommandFinishedWithError(ErrorCancelled, QStringLiteral("Cancelled"));
}

void TCommsBase::BackgroundRealignData(const QByteArray &bytes)
{
    if (draining) {
        owed.NoteUnframed(bytes);
        return;
    }
    switch (owed.Feed(bytes)) {
    case TOwedAnswers::tOutcome::Aligned:
        realignInBackground = false;
        misaligned = false;
        owed.Clear();
        qDebug().noquote() << QStringLiteral("Link re-aligned with no request waiting");
        return;
    case TOwedAnswers::tOutcome::TrackLost:
        // The next request's re-alignment waits for the line to be quiet.
        draining = true;
        return;
    case TOwedAnswers::tOutcome::NeedMore:
        return;
    }
}

void TCommsBase::RealignTimedOut()
{
    RealignFinished(owed.HeardBytes() && !owed.HeardKiosk() ? tRealign::NotAKiosk
                                                            : tRealign::Silent);
}

void TCommsBase::RealignFinished(tRealign outcome)
{
    replyTimer.stop();
    draining = false;
    if (!busy || phase != tPhase::Realign)
        return;
    switch (outcome) {
    case tRealign::Aligned:
    case tRealign::AlignedOnNewConnection:
        break;
    case tRealign::Silent:
        EndLink(ErrorLostConnection, QStringLiteral("Lost connection"), ErrorLinkLost,
                StoppedAnsweringText());
        return;
    case tRealign::NotAKiosk:
        EndLink(ErrorNotAKiosk, NotAKioskText(), ErrorLinkLost,
                NotAKioskText() + QStringLiteral(": link closed"));
        return;
    case tRealign::NewLinkRefused:
        EndLink(ErrorLostConnection, QStringLiteral("Lost connection"), ErrorLinkLost,
                QStringLiteral("Kiosk refused a new link: link closed"));
        return;
    case tRealign::WriteFailed:
        EndLink(ErrorLostConnection, QStringLiteral("Lost connection"), ErrorLinkLost,
                QStringLiteral("Failed to send"));
        return;
    }
    const bool newConnection = outcome == tRealign::AlignedOnNewConnection;
    misaligned = false;
    owed.Clear();
    // The marker's own answer came: the kiosk is one, only late.
    if (!newConnection)
        replyHeard = true;
    qDebug().noquote() << QStringLiteral("Link re-aligned in %1 ms%2")
                              .arg(realignClock.elapsed())
                              .arg(newConnection ? QStringLiteral(" on a new connection")
                                                 : QString());
    // A new link holds no login: the kiosk must grant it again before anything else.
    if (newConnection && session->Held())
        session->SetDue(true);
    Proceed();
}

void TCommsBase::ForgetSession()
{
    session->Forget();
    sessionCallback = nullptr;
    ++sessionNumber;
}

void TCommsBase::StartSession()
{
    session->SetDue(false);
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
    TCommsCommand request(this, command.Text().left(MaxCommandLength()));
    request.SetAcceptsFileData(command.AcceptsFileData());
    parser.SetLimit(maxReplyBytes);
    parser.Start(request);
    replyTimer.setInterval(SilenceMs());
    replyTimer.start();
    WriteCommand(parser.Command());
}

void TCommsBase::SessionRestored(bool granted, const QString &errorText)
{
    if (!busy || phase != tPhase::Session)
        return;
    ++sessionNumber;
    if (granted) {
        Proceed();
        return;
    }
    session->Granted(0);
    if (!sessionAnswered) {
        EndLink(ErrorLostConnection, QStringLiteral("Lost connection"), ErrorLinkLost,
                StoppedAnsweringText());
        return;
    }
    const QString text = errorText.isEmpty() ? QStringLiteral("Failed to Login") : errorText;
    // A failed login ends the link, as the first one does.
    EndLink(ErrorLoginFailed, text, ErrorLoginFailed, text);
}

void TCommsBase::EndLink(int code, const QString &text, int errorSignal, const QString &signalText)
{
    qWarning().noquote() << QStringLiteral("Link closed: %1").arg(signalText);
    closeFailure = std::make_pair(code, text);
    emit Error(errorSignal, signalText);
    CloseConnection();
}

} // namespace Kestrova
