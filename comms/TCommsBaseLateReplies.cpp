// Answers that come after their request timed out. On its one serial line or TCP connection the
// kiosk answers its requests in turn, so such an answer comes before any answer to a later
// request: it is read by its own request's framing and dropped, and never taken for the answer
// of the request in flight.

#include "comms/TCommsBase.h"

#include <QDebug>
#include <QPointer>

#include <utility>

namespace Kestrova {

namespace {

// Late answers expected at most: beyond them the oldest are forgotten.
constexpr int MaxLateReplies = 8;

} // namespace

bool TCommsBase::LateReplyAhead() const
{
    return !lateReplies.isEmpty() && lateReplies.first().number != commandNumber;
}

TCommsBase::ParseOutcome TCommsBase::ParseLateReply(const QByteArray &bytes, QByteArray &rest)
{
    if (!lateStarted) {
        lateState.Start(lateReplies.first().command);
        lateStarted = true;
    }
    std::swap(state, lateState);
    const ParseOutcome outcome = ParseReply(bytes);
    rest = outcome == ParseOutcome::Complete ? std::exchange(state.rest, QByteArray())
                                             : QByteArray();
    std::swap(state, lateState);
    if (outcome == ParseOutcome::Complete) {
        lateReplies.removeFirst();
        lateStarted = false;
    }
    return outcome;
}

void TCommsBase::DropLateReplies(QByteArray &bytes)
{
    while (!lateReplies.isEmpty() && !bytes.isEmpty()) {
        QByteArray rest;
        if (ParseLateReply(bytes, rest) == ParseOutcome::NeedMore) {
            bytes.clear();
            return;
        }
        qDebug().noquote() << QStringLiteral("Dropped a late answer to %1").arg(lateState.cgiName);
        bytes = rest;
    }
}

void TCommsBase::DiscardedBeforeRequest(const QByteArray &bytes)
{
    QByteArray waiting = bytes;
    DropLateReplies(waiting);
}

void TCommsBase::ReceiveWithLateReplies(QByteArray bytes)
{
    const quint64 command = commandNumber;
    while (!bytes.isEmpty() && busy && commandNumber == command) {
        heard = true;
        if (!LateReplyAhead()) {
            if (ParseReply(bytes) == ParseOutcome::NeedMore)
                return;
            QByteArray rest = std::exchange(state.rest, QByteArray());
            candidate.reset();
            const QPointer<TCommsBase> alive(this);
            FinishParsed(state);
            // What followed the answer came before any later request went out.
            if (alive)
                DropLateReplies(rest);
            return;
        }
        // The answer coming is the late one, or this command's own when the late one never
        // comes: it is read both ways.
        QByteArray lateRest;
        const ParseOutcome late = ParseLateReply(bytes, lateRest);
        const ParseOutcome own = ParseReply(bytes);
        if (late == ParseOutcome::NeedMore && own == ParseOutcome::NeedMore)
            return;
        if (own == ParseOutcome::NeedMore) {
            qDebug().noquote()
                << QStringLiteral("Dropped a late answer to %1").arg(lateState.cgiName);
            state.Start(state.command);
            heard = false;
            bytes = lateRest;
            continue;
        }
        QByteArray rest = std::exchange(state.rest, QByteArray());
        if (late == ParseOutcome::NeedMore) {
            // This command's own answer came first: what was owed before it will not come.
            ForgetLateReplies();
            candidate.reset();
            FinishParsed(state);
            return;
        }
        // Alike both ways: held until the time-out, unless another answer follows it.
        qDebug().noquote()
            << QStringLiteral("An answer to %1 may be a late one").arg(state.cgiName);
        candidate = state;
        state.Start(state.command);
        heard = false;
        bytes = rest;
    }
}

bool TCommsBase::ReplyBegun() const
{
    return state.parseState > 0 || (lateStarted && LateReplyAhead() && lateState.parseState > 0);
}

bool TCommsBase::TakeCandidateReply()
{
    if (!candidate)
        return false;
    const tCommandState taken = std::move(*candidate);
    candidate.reset();
    // Bytes came after it and framed nothing: it was not this command's answer.
    if (heard)
        return false;
    FinishParsed(taken);
    return true;
}

void TCommsBase::NoteUnansweredAttempt()
{
    // Bytes that framed no answer: whatever the kiosk still owed may be what they were.
    if (heard || (lateStarted && lateState.received > 0)) {
        ForgetLateReplies();
        return;
    }
    lateReplies.append({commandNumber, state.command});
    while (lateReplies.size() > MaxLateReplies) {
        lateReplies.removeFirst();
        lateStarted = false;
    }
}

void TCommsBase::ForgetLateReplies()
{
    lateReplies.clear();
    lateStarted = false;
}

} // namespace Kestrova
