#include "comms/TCommsBase.h"

#include "comms/kioskverdict.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace Kestrova {

// A command takes its length limit from the transport it is made for; the command record
// itself knows nothing of transports.
TCommsCommand::TCommsCommand(const TCommsBase *transport, const QString &text)
{
    maxLength = transport ? transport->MaxCommandLength() : maxLength;
    boundToTransport = transport != nullptr;
    if (boundToTransport)
        ApplyValidityRule(text);
}

QString TCommsBase::UnansweredText()
{
    return QStringLiteral("Failed to send command");
}

QString TCommsBase::NotAKioskText()
{
    return QStringLiteral("No reply from a kiosk on this port");
}

TCommsBase::TCommsBase(QObject *parent)
    : QObject(parent), replyTimer(this), session(std::make_shared<TLinkSession>())
{
    replyTimer.setInterval(2000);
    replyTimer.setSingleShot(true);
    // A coarse timer may end a wait up to 5% early, taking an answer in time for silence.
    replyTimer.setTimerType(Qt::PreciseTimer);
    connect(&replyTimer, &QTimer::timeout, this, &TCommsBase::TimedOut);
}

TCommsBase::~TCommsBase() = default;

int TCommsBase::ReplyTimeout() const
{
    return 2000;
}

void TCommsBase::SetReplyLimit(qint64 replyBytes)
{
    maxReplyBytes = replyBytes;
    owed.SetLimit(replyBytes);
}

void TCommsBase::FailEarly(const TCommsReplyCallback &callback, int code, const QString &text)
{
    TCommsReply reply = parser.Reply();
    reply.SetError(code, text);
    if (callback)
        callback(reply);
    emit CommandComplete(reply);
}

void TCommsBase::SendCommand(TCommsCommand command, TCommsReplyCallback callback)
{
    if (!command.IsValid()) {
        FailEarly(callback, ErrorInvalidCommand, QStringLiteral("Command Invalid"));
        return;
    }
    if (!connected) {
        FailEarly(callback, ErrorNotConnected, QStringLiteral("Device not connected"));
        return;
    }
    if (busy) {
        FailEarly(callback, ErrorInProgress, QStringLiteral("Command already in progress"));
        return;
    }
    // A value that must arrive whole is never cut, however the limit changed since the
    // command was made.
    if (command.MustGoWhole() && command.Text().size() > MaxCommandLength()) {
        FailEarly(callback, ErrorInvalidCommand, QStringLiteral("Command Invalid"));
        return;
    }

    pendingCallback = std::move(callback);
    busy = true;
    attempt = 0;
    attemptLimit = std::max(1, command.Retries() + 1);
    closeLinkOnFailure = command.CloseLinkOnFailure();
    noiseHeard = false;
    replyHeard = false;
    outgoing = TCommsCommand(this, command.Text().left(MaxCommandLength()));
    outgoing.SetAcceptsFileData(command.AcceptsFileData());
    Proceed();
}

void TCommsBase::Proceed()
{
    if (!connected) {
        CommandFinishedWithError(ErrorLostConnection, QStringLiteral("Lost connection"));
        return;
    }
    if (misaligned) {
        phase = tPhase::Realign;
        realignInBackground = false;
        qDebug().noquote()
            << QStringLiteral("Re-aligning the link before %1").arg(outgoing.LoggableText());
        realignClock.start();
        draining = false;
        replyTimer.setInterval(SilenceMs());
        replyTimer.start();
        Realign();
        return;
    }
    if (session->Due() && sessionRestorer) {
        StartSession();
        return;
    }
    SendAttempt();
}

void TCommsBase::SendAttempt()
{
    phase = tPhase::Attempt;
    parser.SetLimit(maxReplyBytes);
    parser.Start(outgoing);
    replyTimer.setInterval(AttemptTimeout());
    replyTimer.start();
    WriteCommand(parser.Command());
}

int TCommsBase::AttemptTimeout() const
{
    const int limit = replyTimeoutOverride;
    return limit > 0 ? limit : ReplyTimeout();
}

void TCommsBase::SetSessionRestorer(TSessionRestorer restorer)
{
    sessionRestorer = std::move(restorer);
}

void TCommsBase::SetSession(std::shared_ptr<TLinkSession> shared)
{
    if (shared)
        session = std::move(shared);
}

void TCommsBase::DataReceived(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Bytes while nothing is asked, or between an answer and the next request, belong to no
    // request: the kiosk owes nothing then, unless a re-alignment was left to go on alone.
    if (!busy) {
        if (realignInBackground)
            BackgroundRealignData(bytes);
        return;
    }
    switch (phase) {
    case tPhase::Realign:
        RealignData(bytes);
        return;
    case tPhase::Attempt:
    case tPhase::Session:
        if (parser.Feed(bytes) == TReplyParser::tOutcome::Complete) {
            FinishParsed();
            return;
        }
        // Only a reply that has begun renews the attempt's time: bytes that start no reply
        // leave the attempt to end as silence, however many of them come.
        if (parser.Begun())
            replyTimer.start();
        return;
    case tPhase::Idle:
        return;
    }
}

void TCommsBase::OweExchange()
{
    misaligned = true;
    owed.Owe(parser);
}

void TCommsBase::FinishParsed()
{
    replyTimer.stop();
    // A reply that broke off may go on, and this request's own answer may still come: what
    // follows is owed still.
    if (!parser.Framed())
        OweExchange();
    TCommsReply reply = parser.Reply();
    if (reply.Success()) {
        ExchangeEnded(reply);
        return;
    }
    if (parser.TooLarge())
        reply.SetError(ErrorReplyTooLarge, parser.Failure());
    else
        reply.SetError(ErrorIncompleteReply, parser.Failure().isEmpty()
                                                 ? TReplyParser::IncompleteReplyText()
                                                 : parser.Failure());
    ExchangeEnded(reply);
}

void TCommsBase::ExchangeEnded(const TCommsReply &reply)
{
    if (phase == tPhase::Session) {
        sessionAnswered = reply.Success();
        TCommsReplyCallback callback = std::exchange(sessionCallback, nullptr);
        if (callback)
            callback(reply);
        return;
    }
    if (phase == tPhase::Realign) {
        // A marker that could not be written.
        RealignFinished(tRealign::WriteFailed);
        return;
    }
    CommandFinished(reply);
}

void TCommsBase::TimedOut()
{
    replyTimer.stop();
    if (opening) {
        AbortConnection();
        return;
    }
    if (closing || !busy)
        return;
    switch (phase) {
    case tPhase::Realign:
        if (draining)
            DrainQuiet();
        else
            RealignTimedOut();
        return;
    case tPhase::Session: {
        OweExchange();
        TCommsReply reply = parser.Reply();
        reply.SetError(ErrorSendFailed, UnansweredText());
        ExchangeEnded(reply);
        return;
    }
    case tPhase::Idle:
        return;
    case tPhase::Attempt:
        break;
    }
    // The answer may still come, before any answer to a later request. What the attempt heard
    // names the failure: a status line, or the start of one, is a kiosk's reply.
    if (parser.HeardOnlyNoise())
        noiseHeard = true;
    else if (parser.Begun() || parser.HeardKioskWords() || parser.StatusLineUnderWay())
        replyHeard = true;
    OweExchange();
    ++attempt;
    if (attempt < attemptLimit) {
        Proceed();
        return;
    }
    if (noiseHeard && !replyHeard)
        CommandFinishedWithError(ErrorNotAKiosk, NotAKioskText());
    else
        CommandFinishedWithError(ErrorSendFailed, UnansweredText());
    if (closeLinkOnFailure)
        CloseConnection();
}

void TCommsBase::CommandFinished(TCommsReply reply)
{
    replyTimer.stop();
    phase = tPhase::Idle;
    TCommsReplyCallback callback = std::move(pendingCallback);
    pendingCallback = nullptr;
    busy = false;
    if (!reply.Success())
        LogFailure(reply);
    // Known before the callback, so that a request the callback makes logs in first.
    const bool endLink = session->NoteAnswer(reply);
    // The callback may end the link's life (a new link type replaces it).
    const QPointer<TCommsBase> alive(this);
    if (callback)
        callback(reply);
    if (!alive)
        return;
    emit CommandComplete(reply);
    if (endLink && alive && connected) {
        // It refuses every request however often it grants the login: as a failed login.
        emit Error(ErrorLoginFailed, AccessDeniedText());
        if (alive)
            CloseConnection();
    }
}

void TCommsBase::CommandFinishedWithError(int errorNo, QString errorString)
{
    TCommsReply reply = parser.Reply();
    reply.SetError(errorNo, errorString);
    replyTimer.stop();
    // Part of the request may be on the line, and the kiosk may answer it.
    if (errorNo == ErrorWriteFailed && (phase == tPhase::Attempt || phase == tPhase::Session))
        OweExchange();
    ExchangeEnded(reply);
}

void TCommsBase::LogFailure(const TCommsReply &reply) const
{
    // Never the whole text: a login request carries its answer as "password=".
    qDebug().noquote() << QStringLiteral("Command %1 failed: %2 (%3)")
                              .arg(reply.Command().LoggableText(), reply.ErrorString(),
                                   QString::number(reply.ErrorCode()));
}

void TCommsBase::OpenConnection()
{
    if (connected || opening)
        return;
    connected = false;
    closing = false;
    extendedLength = false;
    realignInBackground = false;
    if (OpenIsNewLink()) {
        misaligned = false;
        owed.Clear();
    }
    ForgetSession();
    opening = true;
    replyTimer.start();
    OpenConnectionActual();
}

void TCommsBase::OpenConnectionActualFinished(bool success)
{
    replyTimer.stop();
    if (success) {
        connected = true;
        opening = false;
        emit Connected();
    } else {
        opening = false;
        emit Disconnected();
    }
}

void TCommsBase::CloseConnection()
{
    if (closing)
        return;
    if (connected || opening) {
        closing = true;
        CloseConnectionActual();
        return;
    }
    FinishClosed();
}

void TCommsBase::CloseConnectionActualFinished()
{
    FinishClosed();
}

void TCommsBase::FinishClosed()
{
    replyTimer.stop();
    // The link is closed before the command in flight hears of it, so a callback that sends
    // again is refused at once instead of leaving a command that nothing will answer.
    connected = false;
    opening = false;
    closing = false;
    // What the kiosk was answering is owed still; whatever of it comes while the port is closed,
    // or waits in it when it opens again, is dropped, so it cannot be framed.
    if (busy && (phase == tPhase::Attempt || phase == tPhase::Session))
        OweExchange();
    draining = false;
    realignInBackground = false;
    if (OpenIsNewLink()) {
        misaligned = false;
        owed.Clear();
    } else if (misaligned) {
        owed.LoseTrack();
    }
    ForgetSession();
    const auto failure = std::exchange(closeFailure, std::nullopt);
    if (busy) {
        phase = tPhase::Idle;
        if (failure)
            CommandFinishedWithError(failure->first, failure->second);
        else
            CommandFinishedWithError(ErrorLostConnection, QStringLiteral("Lost connection"));
    }
    emit Disconnected();
}

void TCommsBase::AbortConnection()
{
    CloseConnection();
}

} // namespace Kestrova
