#include "comms/TCommsBase.h"

#include "comms/TCommsManagerResult.h"
#include "comms/linkcipher.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <cstring>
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

namespace {

const QByteArray StatusLine = QByteArrayLiteral("HTTP/1.1 200 OK");
const QByteArray HttpVersion = QByteArrayLiteral("HTTP/");
const QByteArray HeaderEnd = QByteArrayLiteral("\r\n\r\n");
const QByteArray LineEnd = QByteArrayLiteral("\r\n");
const QByteArray FileNameKey = QByteArrayLiteral("filename=");

// A size line longer than this can never be a chunk size (16 hexadecimal digits at most, with
// room for leading zeros and spaces); it fails at once instead of being waited for.
constexpr int MaxSizeLine = 64;

QString IncompleteReplyText()
{
    return QStringLiteral("Failed to receive a complete reply");
}

QString TooLargeText(qint64 limit)
{
    constexpr qint64 MiB = qint64(1) << 20;
    if (limit % MiB == 0)
        return QStringLiteral("Reply larger than %1 MiB").arg(limit / MiB);
    return QStringLiteral("Reply larger than %1 bytes").arg(limit);
}

// A chunk size: hexadecimal digits, optionally surrounded by spaces. Anything else, chunk
// extensions included, is not a size. A size beyond any reply's ceiling is read as that
// ceiling plus one, so the value never overflows.
bool ParseChunkSize(const QByteArray &line, qint64 ceiling, qint64 &size)
{
    const QByteArray digits = line.trimmed();
    if (digits.isEmpty())
        return false;
    size = 0;
    for (const char c : digits) {
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return false;
        size = std::min(size * 16 + value, ceiling + 1);
    }
    return true;
}

// Room for needed bytes: doubled as a byte array grows, but never past the ceiling, so that a
// reply near the ceiling is not copied into a block twice its size.
void Reserve(QByteArray &array, qint64 needed, qint64 ceiling)
{
    if (needed <= array.capacity())
        return;
    array.reserve(
        int(std::min(std::max(needed, 2 * qint64(array.capacity())), std::max(needed, ceiling))));
}

// The XML body with every "&" made "&amp;", in one pass.
QByteArray EscapeAmpersands(const QByteArray &body, qint64 ampersands)
{
    if (ampersands == 0)
        return body;
    QByteArray escaped(int(body.size() + 4 * ampersands), Qt::Uninitialized);
    char *out = escaped.data();
    for (const char c : body) {
        *out++ = c;
        if (c == '&') {
            std::memcpy(out, "amp;", 4);
            out += 4;
        }
    }
    return escaped;
}

} // namespace

void TCommsBase::tCommandState::Start(const TCommsCommand &newCommand)
{
    command = newCommand;
    reply = TCommsReply(command);
    parseState = 0;
    chunkLength = 0;
    chunkData.clear();
    buffer.clear();
    scanFrom = 0;
    received = 0;
    ampersands = 0;
    ampersandsCounted = 0;
    framed = false;
    noise = false;
    http = false;
    failureCode = 0;
    failure.clear();
    cgiName = command.Text().split(QLatin1Char('?')).first();
    startTag = QLatin1Char('<') + cgiName + QLatin1Char('>');
    endTag = QLatin1String("</") + cgiName + QLatin1Char('>');
}

QString TCommsBase::UnansweredText()
{
    return QStringLiteral("Failed to send command");
}

QString TCommsBase::NotAKioskText()
{
    return QStringLiteral("No reply from a kiosk on this port");
}

TCommsBase::TCommsBase(QObject *parent) : QObject(parent), replyTimer(this)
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
}

void TCommsBase::FailEarly(const TCommsReplyCallback &callback, int code, const QString &text)
{
    TCommsReply reply = state.reply;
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
        qDebug().noquote() << QStringLiteral("Re-aligning the link after %1 went unanswered")
                                  .arg(owedCgi.isEmpty() ? QStringLiteral("a request") : owedCgi);
        realignClock.start();
        marker = tMarker();
        replyTimer.setInterval(RealignFactor * AttemptTimeout());
        replyTimer.start();
        Realign();
        return;
    }
    if (sessionDue && sessionRestorer) {
        StartSession();
        return;
    }
    SendAttempt();
}

void TCommsBase::SendAttempt()
{
    phase = tPhase::Attempt;
    state.Start(outgoing);
    replyTimer.setInterval(AttemptTimeout());
    replyTimer.start();
    WriteCommand(state.command);
}

int TCommsBase::AttemptTimeout() const
{
    const int limit = replyTimeoutOverride;
    return limit > 0 ? limit : ReplyTimeout();
}

void TCommsBase::DataReceived(const QByteArray &bytes)
{
    // Bytes while nothing is asked, or between an answer and the next request, belong to no
    // request: the kiosk owes nothing then.
    if (bytes.isEmpty() || !busy)
        return;
    switch (phase) {
    case tPhase::Realign:
        ScanMarker(bytes);
        return;
    case tPhase::Attempt:
    case tPhase::Session: {
        if (ParseReply(bytes) == ParseOutcome::Complete) {
            FinishParsed(state);
            return;
        }
        // Only a reply that has begun renews the attempt's time: bytes that start no reply
        // leave the attempt to end as silence, however many of them come.
        if (state.parseState > 0)
            replyTimer.start();
        return;
    }
    case tPhase::Idle:
        return;
    }
}

bool TCommsBase::HeardOnlyNoise() const
{
    return state.parseState == 0 && state.noise && !state.http;
}

void TCommsBase::FinishParsed(const tCommandState &parsed)
{
    replyTimer.stop();
    // A reply that broke off may go on, and this request's own answer may still come: what
    // follows is owed still.
    if (!parsed.framed) {
        misaligned = true;
        owedCgi = parsed.cgiName;
    }
    if (parsed.reply.success) {
        ExchangeEnded(parsed.reply);
        return;
    }
    TCommsReply reply = parsed.reply;
    if (parsed.failureCode != 0)
        reply.SetError(parsed.failureCode, parsed.failure);
    else
        reply.SetError(ErrorIncompleteReply,
                       parsed.failure.isEmpty() ? IncompleteReplyText() : parsed.failure);
    ExchangeEnded(reply);
}

void TCommsBase::ExchangeEnded(const TCommsReply &reply)
{
    if (phase == tPhase::Session) {
        sessionAnswered = reply.success;
        TCommsReplyCallback callback = std::exchange(sessionCallback, nullptr);
        if (callback)
            callback(reply);
        return;
    }
    if (phase == tPhase::Realign) {
        // A marker that could not be written.
        RealignFinished(false, false, reply.errorString);
        return;
    }
    CommandFinished(reply);
}

int TCommsBase::Find(const QByteArray &pattern)
{
    const int at = state.buffer.indexOf(pattern, state.scanFrom);
    if (at < 0)
        state.scanFrom = std::max(0, state.buffer.size() - pattern.size() + 1);
    return at;
}

void TCommsBase::ExtractHeader(int headerEnd, QString &header)
{
    QByteArray &buffer = state.buffer;
    state.reply.fileName.clear();
    const int key = buffer.indexOf(FileNameKey);
    if (key >= 0) {
        const int start = key + FileNameKey.size();
        const int end = buffer.indexOf(LineEnd, start);
        if (end >= 0) {
            QByteArray name = buffer.mid(start, end - start);
            const int nul = name.indexOf('\0');
            if (nul >= 0)
                name.truncate(nul);
            state.reply.fileName = QString::fromUtf8(name);
        }
    }
    const int length = headerEnd + HeaderEnd.size();
    header = QString::fromUtf8(buffer.constData(), length);
    buffer.remove(0, length);
    state.scanFrom = 0;
    state.ampersands = 0;
    state.ampersandsCounted = 0;
}

void TCommsBase::CountAmpersands()
{
    const QByteArray &buffer = state.buffer;
    state.ampersands
        += std::count(buffer.constBegin() + state.ampersandsCounted, buffer.constEnd(), '&');
    state.ampersandsCounted = buffer.size();
}

TCommsBase::ParseOutcome TCommsBase::RefuseTooLarge()
{
    state.parseState = 9;
    state.failureCode = ErrorReplyTooLarge;
    state.failure = TooLargeText(maxReplyBytes);
    state.buffer = QByteArray();
    state.chunkData = QByteArray();
    return ParseOutcome::Complete;
}

TCommsBase::ParseOutcome TCommsBase::ParseReply(const QByteArray &bytes)
{
    // What an unfinished reply costs: every byte of it so far, and what escaping will add. A
    // flood of any shape, endless headers among them, ends here, before it is held.
    state.received += bytes.size();
    if (state.received + 4 * state.ampersands > maxReplyBytes)
        return RefuseTooLarge();
    Reserve(state.buffer, state.buffer.size() + bytes.size(), maxReplyBytes);
    state.buffer.append(bytes);
    const ParseOutcome outcome = Advance();
    if (outcome == ParseOutcome::Complete)
        return outcome;
    if (state.parseState == 4 || state.parseState == 6)
        CountAmpersands();
    if (state.received + 4 * state.ampersands > maxReplyBytes)
        return RefuseTooLarge();
    return outcome;
}

TCommsBase::ParseOutcome TCommsBase::Advance()
{
    for (;;) {
        switch (state.parseState) {
        case 0: {
            const int at = state.buffer.indexOf(StatusLine);
            if (at < 0) {
                // Nothing before a status line is kept: what cannot begin one is dropped. What
                // it was is noted: an HTTP status line of another kind is a kiosk's word, any
                // other text (an echo, a modem's "OK") is not.
                QByteArray &buffer = state.buffer;
                if (std::any_of(buffer.constBegin(), buffer.constEnd(), [](char c) {
                        return c != '\r' && c != '\n' && c != ' ' && c != '\t';
                    }))
                    state.noise = true;
                if (buffer.contains(HttpVersion))
                    state.http = true;
                const int keep = StatusLine.size() - 1;
                if (buffer.size() > keep)
                    buffer.remove(0, buffer.size() - keep);
                return ParseOutcome::NeedMore;
            }
            // The reply starts at its status line: nothing before it is any part of it.
            state.buffer.remove(0, at);
            state.parseState = 1;
            state.scanFrom = 0;
            break;
        }
        case 1: {
            const int end = Find(HeaderEnd);
            if (end < 0)
                return ParseOutcome::NeedMore;
            QString header;
            ExtractHeader(end, header);
            if (header.contains(QLatin1String("text/xml"))) {
                state.parseState = 4;
            } else if (header.contains(QLatin1String("chunked"))) {
                // File data answers a file read only; for any other request it is the answer
                // of another.
                if (!state.command.AcceptsFileData()) {
                    state.parseState = 9;
                    state.failure = QStringLiteral("File data in reply to %1").arg(state.cgiName);
                    state.buffer = QByteArray();
                    return ParseOutcome::Complete;
                }
                state.reply.encrypted = header.contains(QLatin1String("encrypted"));
                state.parseState = 5;
            }
            break;
        }
        case 4:
            if (Find(state.startTag.toLocal8Bit()) < 0)
                return ParseOutcome::NeedMore;
            state.parseState = 6;
            state.scanFrom = 0;
            break;
        case 6: {
            const QByteArray endTag = state.endTag.toLocal8Bit();
            const int at = Find(endTag);
            if (at < 0)
                return ParseOutcome::NeedMore;
            state.buffer.truncate(at + endTag.size());
            const qint64 ampersands
                = std::count(state.buffer.constBegin(), state.buffer.constEnd(), '&');
            if (state.buffer.size() + 4 * ampersands > maxReplyBytes)
                return RefuseTooLarge();
            state.reply.replyType = TCommsReply::ReplyXml;
            state.reply.data = EscapeAmpersands(state.buffer, ampersands);
            state.buffer = QByteArray();
            state.parseState = 9;
            Complete();
            return ParseOutcome::Complete;
        }
        case 5:
            state.chunkLength = 0;
            state.chunkData.clear();
            state.parseState = 8;
            break;
        case 8: {
            bool finished = false;
            if (!DecodeChunks(finished)) {
                if (state.failureCode == ErrorReplyTooLarge)
                    return RefuseTooLarge();
                state.parseState = 9;
                return ParseOutcome::Complete;
            }
            if (!finished)
                return ParseOutcome::NeedMore;
            state.reply.replyType = TCommsReply::ReplyChunked;
            state.reply.data = state.chunkData;
            state.chunkData = QByteArray();
            state.buffer = QByteArray();
            state.parseState = 9;
            Complete();
            return ParseOutcome::Complete;
        }
        default:
            return ParseOutcome::Complete;
        }
    }
}

bool TCommsBase::DecodeChunks(bool &finished)
{
    QByteArray &buffer = state.buffer;
    int pos = 0;
    bool ok = true;
    finished = false;
    for (;;) {
        if (state.chunkLength > 0) {
            const qint64 take = std::min<qint64>(state.chunkLength, buffer.size() - pos);
            Reserve(state.chunkData, state.chunkData.size() + take, maxReplyBytes);
            state.chunkData.append(buffer.constData() + pos, int(take));
            pos += int(take);
            state.chunkLength -= take;
            if (state.chunkLength > 0)
                break;
            state.chunkLength = -1;
        }
        if (state.chunkLength < 0) {
            if (buffer.size() - pos < 2)
                break;
            if (buffer.at(pos) != '\r' || buffer.at(pos + 1) != '\n') {
                ok = false;
                break;
            }
            pos += 2;
            state.chunkLength = 0;
        }
        const int lineEnd = buffer.indexOf(LineEnd, pos);
        if (lineEnd < 0) {
            if (buffer.size() - pos > MaxSizeLine)
                ok = false;
            break;
        }
        // An empty size line is waited past, never read as a size.
        if (lineEnd == pos)
            break;
        qint64 size = 0;
        if (!ParseChunkSize(buffer.mid(pos, lineEnd - pos), maxReplyBytes, size)) {
            ok = false;
            break;
        }
        // A chunk that could not fit is refused as soon as it is announced.
        if (size > maxReplyBytes - state.chunkData.size()) {
            state.failureCode = ErrorReplyTooLarge;
            ok = false;
            break;
        }
        pos = lineEnd + LineEnd.size();
        if (size == 0) {
            finished = true;
            break;
        }
        state.chunkLength = size;
    }
    buffer.remove(0, pos);
    return ok;
}

void TCommsBase::Complete()
{
    state.framed = true;
    if (state.reply.encrypted) {
        QByteArray plain;
        if (!DecryptData(state.reply.data, &plain)) {
            state.failure = QStringLiteral("Failed to decipher the reply");
            state.reply.data.clear();
            return;
        }
        state.reply.data = plain;
    }
    state.reply.success = true;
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
        RealignTimedOut();
        return;
    case tPhase::Session: {
        misaligned = true;
        TCommsReply reply = state.reply;
        reply.SetError(ErrorSendFailed, UnansweredText());
        ExchangeEnded(reply);
        return;
    }
    case tPhase::Idle:
        return;
    case tPhase::Attempt:
        break;
    }
    // The answer may still come, before any answer to a later request.
    misaligned = true;
    owedCgi = state.cgiName;
    if (HeardOnlyNoise())
        noiseHeard = true;
    else if (state.parseState > 0)
        replyHeard = true;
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
    if (!reply.success)
        LogFailure(reply);
    // Known before the callback, so that a request the callback makes logs in first.
    const bool endLink = NoteSessionAnswer(reply);
    // The callback may end the link's life (a new link type replaces it).
    const QPointer<TCommsBase> alive(this);
    if (callback)
        callback(reply);
    if (!alive)
        return;
    emit CommandComplete(reply);
    if (endLink && alive && connected) {
        // It refuses every request however often it grants the login: as a failed login.
        emit Error(ErrorLoginFailed, TCommsManagerResult(reply).DeviceErrorString());
        if (alive)
            CloseConnection();
    }
}

void TCommsBase::CommandFinishedWithError(int errorNo, QString errorString)
{
    TCommsReply reply = state.reply;
    reply.SetError(errorNo, errorString);
    replyTimer.stop();
    // Part of the request may be on the line, and the kiosk may answer it.
    if (errorNo == ErrorWriteFailed) {
        misaligned = true;
        owedCgi = state.cgiName;
    }
    ExchangeEnded(reply);
}

void TCommsBase::LogFailure(const TCommsReply &reply) const
{
    // Never the whole text: a login request carries its answer as "password=".
    qDebug().noquote() << QStringLiteral("Command %1 failed: %2 (%3)")
                              .arg(reply.command.LoggableText(), reply.errorString,
                                   QString::number(reply.errorCode));
}

void TCommsBase::OpenConnection()
{
    if (connected || opening)
        return;
    connected = false;
    closing = false;
    extendedLength = false;
    misaligned = false;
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
    misaligned = false;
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
