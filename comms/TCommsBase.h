#pragma once

#include "comms/TCommsCommand.h"
#include "comms/TCommsReply.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>

namespace Kestrova {

// Receives the reply of one SendCommand, exactly once, in the link's thread.
using TCommsReplyCallback = std::function<void(TCommsReply)>;

// The link to one kiosk, one command at a time. It writes the request through its subclass,
// frames the reply ("HTTP/1.1 200 OK", header, then an XML document or chunked data that may be
// enciphered), re-sends when the kiosk stays silent, and reports every failure as a numbered
// error in the reply. Everything runs in the thread that owns the object.
class TCommsBase : public QObject
{
    Q_OBJECT

public:
    // Error codes, with the texts that go with them.
    enum : int {
        ErrorUnresolvedHost = 1,   // "Unable to resolve hostname", on the Error signal only
        ErrorLostConnection = 3,   // "Lost connection"
        ErrorInProgress = 5,       // "Command already in progress"
        ErrorSendFailed = 6,       // "Failed to send command" / "Failed to send"
        ErrorNotConnected = 7,     // "Device not connected"
        ErrorInvalidCommand = 8,   // "Command Invalid"
        ErrorIncompleteReply = 10, // "Failed to receive a complete reply"
        ErrorReplyTooLarge = 11,   // "Reply larger than 64 MiB"
    };

    // The most one reply may become once escaped or decoded, for every request: far above any
    // real reply (a firmware read-back is 1 MiB), so a kiosk that floods the link ends its
    // command with ErrorReplyTooLarge long before memory runs short.
    static constexpr qint64 MaxReplyBytes = qint64(64) << 20;

    // The text of ErrorSendFailed when every attempt went out and stayed unanswered; a request
    // that could not be written whole has "Failed to send".
    static QString UnansweredText();

    explicit TCommsBase(QObject *parent = nullptr);
    ~TCommsBase() override;

    TCommsBase(const TCommsBase &) = delete;
    TCommsBase &operator=(const TCommsBase &) = delete;

    // Longest command text in characters, percent escapes included; what the subclass adds
    // around it on the wire does not count.
    virtual int MaxCommandLength() const = 0;
    // Inactivity limit of one attempt in milliseconds.
    virtual int ReplyTimeout() const;
    // A limit in place of ReplyTimeout for the attempts that start from now on; 0 goes back to
    // the link's own. Lets silence be shown without waiting seconds per attempt. Any thread.
    void SetReplyTimeoutOverride(int milliseconds) { replyTimeoutOverride = milliseconds; }

    // The only way to send. The callback is called exactly once: at once for an invalid
    // command, a closed link or a command already in flight, otherwise with the reply, a
    // time-out or a lost link.
    void SendCommand(TCommsCommand command, TCommsReplyCallback callback);

    // Safe from any thread.
    bool IsConnected() const { return connected; }
    bool IsOpening() const { return opening; }
    bool IsBusy() const { return busy; }
    bool ExtendedLength() const { return extendedLength; }
    void SetExtendedLength(bool extended) { extendedLength = extended; }

signals:
    void CommandComplete(Kestrova::TCommsReply reply);
    void Connected();
    void Disconnected();
    void Error(int errorCode, QString errorString);

public slots:
    // Opens a closed link. A link that is open or on its way there is left as it is, with its
    // command in flight, its callback and its timer.
    void OpenConnection();
    void CloseConnection();
    void OpenConnectionActualFinished(bool success);
    void CloseConnectionActualFinished();
    void CommandFinished(Kestrova::TCommsReply reply);
    void CommandFinishedWithError(int errorNo, QString errorString);
    void TimedOut();

protected:
    // Start opening the physical link; it ends in OpenConnectionActualFinished, now or later.
    virtual void OpenConnectionActual() = 0;
    // Close it; it ends in CloseConnectionActualFinished, now or later.
    virtual void CloseConnectionActual() = 0;
    // Give up an open that takes too long.
    virtual void AbortConnection();
    // Write the request; a short write is reported as CommandFinishedWithError(6, "Failed to send").
    virtual void WriteCommand(const TCommsCommand &command) = 0;

    // Every fragment the link receives.
    void DataReceived(const QByteArray &bytes);
    // Bytes that waited on the link when the next request went out: no part of its answer, but
    // perhaps of a late one (see lateReplies).
    void DiscardedBeforeRequest(const QByteArray &bytes);

    // The time-out of one attempt as it stands (ReplyTimeout unless overridden).
    int AttemptTimeout() const;

    // A lower ceiling, for showing what happens at it without megabytes of input.
    void SetReplyLimit(qint64 maxReplyBytes);

    // The command in flight and its reply under construction.
    struct tCommandState
    {
        TCommsCommand command;
        TCommsReply reply;
        QString cgiName;
        QString startTag;
        QString endTag;
        // Chunk data still awaited; 0 while a size line is awaited. Set to -1 once the chunk's
        // data is in and its CR LF is awaited.
        qint64 chunkLength = 0;
        // Decoded chunk data so far.
        QByteArray chunkData;
        // Bytes received and not yet consumed; after the header, the body.
        QByteArray buffer;
        // What followed the whole reply in the bytes that completed it.
        QByteArray rest;
        int parseState = 0;
        // Where the next search of buffer may start: nothing before it can begin a match.
        int scanFrom = 0;
        // All bytes of this attempt.
        qint64 received = 0;
        // The "&" of an XML body counted so far, each of which escaping makes five bytes, and
        // how far into buffer they were counted.
        qint64 ampersands = 0;
        int ampersandsCounted = 0;
        int failureCode = 0;
        QString failure;

        void Start(const TCommsCommand &command);
    };

private:
    enum class ParseOutcome { NeedMore, Complete };

    void SendActual(const TCommsCommand &command);
    ParseOutcome ParseReply(const QByteArray &bytes);
    // Runs the parser's states over what buffer holds.
    ParseOutcome Advance();
    // Finds pattern in buffer, searching only what arrived since the last miss.
    int Find(const QByteArray &pattern);
    void ExtractHeader(int headerEnd, QString &header);
    // Decodes what is complete; false on a framing error. finished tells that the last chunk
    // was seen.
    bool DecodeChunks(bool &finished);
    void Complete();
    // The link is closed: the command in flight fails with "Lost connection", then Disconnected.
    void FinishClosed();
    void FailEarly(const TCommsReplyCallback &callback, int code, const QString &text);
    // Ends the command in flight with what the parser made of its answer.
    void FinishParsed(const tCommandState &parsed);

    // Late answers (TCommsBaseLateReplies.cpp).
    // The bytes of the command in flight, read as its answer, as a late one, or as either.
    void ReceiveWithLateReplies(QByteArray bytes);
    // An attempt timed out: its answer may still come.
    void NoteUnansweredAttempt();
    // At a time-out: ends the command with the answer that was either its own or a late one,
    // when no other followed it; false when there is none.
    bool TakeCandidateReply();
    // Takes what belongs to late answers off the front of the bytes, oldest answer first, and
    // drops it.
    void DropLateReplies(QByteArray &bytes);
    // The oldest late answer is another command's than the one in flight.
    bool LateReplyAhead() const;
    // The start of a reply ("HTTP/1.1 200 OK") has come for the attempt in flight, its own
    // or the late one it waits behind.
    bool ReplyBegun() const;
    // Feeds the bytes to the parser of the oldest late answer.
    ParseOutcome ParseLateReply(const QByteArray &bytes, QByteArray &rest);
    void ForgetLateReplies();
    // Counts the "&" of the XML body that arrived since the last count.
    void CountAmpersands();
    // Ends the attempt with the reply too large, letting go of what it held.
    ParseOutcome RefuseTooLarge();
    void LogFailure(const TCommsReply &reply) const;

    // Written in the link's thread; the two read from any thread.
    std::atomic<bool> connected{false};
    std::atomic<bool> opening{false};
    bool closing = false;
    bool busy = false;
    // Set in the link's thread, read wherever a command is made for this link.
    std::atomic<bool> extendedLength{false};
    std::atomic<int> replyTimeoutOverride{0};
    tCommandState state;
    TCommsReplyCallback pendingCallback;
    QTimer replyTimer;
    int attempt = 0;
    int attemptLimit = 1;
    bool closeLinkOnFailure = false;
    qint64 maxReplyBytes = MaxReplyBytes;
    // Counts the commands sent, so that a late answer knows whose it is.
    quint64 commandNumber = 0;
    // Bytes of the attempt in flight went to its own reply (not to a late one).
    bool heard = false;

    // The answers still owed to attempts that timed out without a byte of answer, oldest first.
    // The kiosk answers its requests in turn, so each comes before any answer to a later
    // request: read whole by its own request's framing, it is dropped. An answer that the command in flight would frame alike (the same CGI) is
    // held until the time-out: another answer after it is the command's own; without one, the
    // earlier request never got an answer and the held one is the command's. One owed to an
    // earlier attempt of the command in flight is that command's answer as well. A time-out
    // after bytes that framed nothing forgets them all: the kiosk has spoken since.
    struct tLateReply
    {
        quint64 number = 0;
        TCommsCommand command;
    };
    QList<tLateReply> lateReplies;
    // The oldest late answer as far as it has come.
    tCommandState lateState;
    bool lateStarted = false;
    // An answer framed alike as the oldest late one and as the command's own: the command's,
    // unless another follows before the time-out.
    std::optional<tCommandState> candidate;
};

} // namespace Kestrova
