#pragma once

#include "comms/TCommsCommand.h"
#include "comms/TCommsReply.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

namespace Kestrova {

// Receives the reply of one SendCommand, exactly once, in the link's thread.
using TCommsReplyCallback = std::function<void(TCommsReply)>;

// The link to one kiosk, one command at a time. It writes the request through its subclass,
// frames the reply ("HTTP/1.1 200 OK", header, then an XML document or chunked data that may be
// enciphered), re-sends when the kiosk stays silent, and reports every failure as a numbered
// error in the reply. Everything runs in the thread that owns the object.
//
// The kiosk answers its requests in turn, so an answer is taken for a request only while the
// kiosk owes nothing else: after an attempt times out, or its reply breaks off, the link
// re-aligns before anything more goes out (Realign: over TCP a new connection, over a serial
// line an exchange that no owed answer can be taken for). A link that is new to the kiosk, or
// that the kiosk refused for want of a login, is logged in again first by the session restorer
// its owner gives. Both happen on the way to the next attempt, in this class alone.
class TCommsBase : public QObject
{
    Q_OBJECT

public:
    // Error codes, with the texts that go with them.
    enum : int {
        ErrorUnresolvedHost = 1,   // "Unable to resolve hostname", on the Error signal only
        ErrorLostConnection = 3,   // "Lost connection"
        ErrorInProgress = 5,       // "Command already in progress"
        ErrorSendFailed = 6,       // "Failed to send command": every attempt went unanswered
        ErrorNotConnected = 7,     // "Device not connected"
        ErrorInvalidCommand = 8,   // "Command Invalid"
        ErrorLoginFailed = 9,      // the kiosk's or the link's text; also on the Error signal
        ErrorIncompleteReply = 10, // "Failed to receive a complete reply"
        ErrorReplyTooLarge = 11,   // "Reply larger than 64 MiB"
        ErrorWriteFailed = 12,     // "Failed to send": the request could not be written whole
        ErrorNotAKiosk = 13,       // NotAKioskText(): bytes came, none of them a kiosk's reply
        ErrorLinkLost = 14,        // on the Error signal only: the link closed, and why
    };

    // The most one reply may become once escaped or decoded, for every request: far above any
    // real reply (a firmware read-back is 1 MiB), so a kiosk that floods the link ends its
    // command with ErrorReplyTooLarge long before memory runs short.
    static constexpr qint64 MaxReplyBytes = qint64(64) << 20;
    // Each exchange of a re-alignment or a re-login may take this many attempt time-outs: the
    // kiosk may still be finishing what it owed before it turns to it.
    static constexpr int RealignFactor = 3;
    // A re-alignment that keeps hearing bytes ends after this many attempt time-outs at most.
    static constexpr int RealignCeilingFactor = 10;
    // Re-logins in a row that the kiosk answers with "Access Denied" again; the next refusal
    // ends the link as a failed login.
    static constexpr int MaxSessionRestores = 2;

    // The text of ErrorSendFailed.
    static QString UnansweredText();
    // The text of ErrorNotAKiosk.
    static QString NotAKioskText();

    // Sends one request of a re-login on the link being restored; the callback gets its reply.
    using TExchange = std::function<void(const TCommsCommand &command, TCommsReplyCallback)>;
    // Logs the link in again through the exchange; done tells whether the kiosk granted a
    // login, or the failure's text.
    using TSessionRestorer = std::function<void(
        const TExchange &exchange, std::function<void(bool granted, QString errorText)> done)>;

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
    // The time-out of one attempt as it stands (ReplyTimeout unless overridden).
    int AttemptTimeout() const;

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
    // The kiosk may still owe answers: the next attempt re-aligns the link first.
    bool RealignDue() const { return misaligned; }

    // The link's thread. Given by the link's owner, who knows how to log in.
    void SetSessionRestorer(TSessionRestorer restorer);
    // A login was granted on this link (or withdrawn); opening or closing the link forgets it.
    void SetSessionHeld(bool held);
    bool SessionHeld() const { return sessionHeld; }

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
    // Write the request; a short write is reported as CommandFinishedWithError(12, "Failed to
    // send").
    virtual void WriteCommand(const TCommsCommand &command) = 0;
    // Makes sure the link holds nothing the kiosk still owes, and ends in RealignFinished. Here:
    // a request whose answer no owed one can be taken for, and everything before its answer is
    // dropped. A subclass with a better way (a new connection) overrides it.
    virtual void Realign();
    // ok: nothing owed can come any more; newConnection: the kiosk sees a new link, which holds
    // no login; reason: what went wrong, for the log and the Error signal.
    void RealignFinished(bool ok, bool newConnection, const QString &reason = QString());
    // The re-alignment's time ran out; a subclass with its own way gives its own reason.
    virtual void RealignTimedOut();

    // Every fragment the link receives.
    void DataReceived(const QByteArray &bytes);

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
        int parseState = 0;
        // Where the next search of buffer may start: nothing before it can begin a match.
        int scanFrom = 0;
        // All bytes of this attempt.
        qint64 received = 0;
        // The "&" of an XML body counted so far, each of which escaping makes five bytes, and
        // how far into buffer they were counted.
        qint64 ampersands = 0;
        int ampersandsCounted = 0;
        // The reply was framed to its end (whether or not its content could be read).
        bool framed = false;
        // Before any status line: bytes came that are not line ends, and an HTTP status line
        // of another kind than "200 OK" came.
        bool noise = false;
        bool http = false;
        int failureCode = 0;
        QString failure;

        void Start(const TCommsCommand &command);
    };

private:
    enum class ParseOutcome { NeedMore, Complete };
    // What the link is doing for the command in flight.
    enum class tPhase {
        Idle,
        Attempt, // an attempt of the command waits for its answer
        Realign, // Realign runs (a marker exchange, or a subclass's own way)
        Session, // the session restorer logs the link in again
    };

    // The way to the next attempt: re-align, log in again, then send.
    void Proceed();
    void SendAttempt();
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
    // The link is closed: the command in flight fails (with "Lost connection" unless the close
    // said otherwise), then Disconnected.
    void FinishClosed();
    void FailEarly(const TCommsReplyCallback &callback, int code, const QString &text);
    // An exchange ended with what the parser made of its answer.
    void FinishParsed(const tCommandState &parsed);
    // An exchange ended: the command's attempt, or a request of a re-login.
    void ExchangeEnded(const TCommsReply &reply);
    // Counts the "&" of the XML body that arrived since the last count.
    void CountAmpersands();
    // Ends the attempt with the reply too large, letting go of what it held.
    ParseOutcome RefuseTooLarge();
    void LogFailure(const TCommsReply &reply) const;
    // Only bytes that began no reply, and no HTTP status line either (and not mere line ends),
    // came for this attempt.
    bool HeardOnlyNoise() const;

    // Re-alignment and re-login (TCommsBaseRealign.cpp).
    void ScanMarker(const QByteArray &bytes);
    void RenewRealignTimer();
    void StartSession();
    void SendSessionExchange(const TCommsCommand &command, TCommsReplyCallback callback);
    void SessionRestored(bool granted, const QString &errorText);
    // The kiosk's answer to the command in flight, as far as the login is concerned: a refusal
    // for want of one makes the next request log in again, a bounded number of times; true
    // when the refusals are past that number and the link must end as a failed login.
    bool NoteSessionAnswer(const TCommsReply &reply);
    // The link cannot go on: the command in flight fails with the code and text, the Error
    // signal names why (errorSignal and signalText), and the link closes.
    void EndLink(int code, const QString &text, int errorSignal, const QString &signalText);
    void ForgetSession();

    // Written in the link's thread; the two read from any thread.
    std::atomic<bool> connected{false};
    std::atomic<bool> opening{false};
    bool closing = false;
    std::atomic<bool> busy{false};
    // Set in the link's thread, read wherever a command is made for this link.
    std::atomic<bool> extendedLength{false};
    std::atomic<int> replyTimeoutOverride{0};
    std::atomic<bool> misaligned{false};
    tCommandState state;
    TCommsReplyCallback pendingCallback;
    QTimer replyTimer;
    tPhase phase = tPhase::Idle;
    // The command in flight as it goes out, and its attempts.
    TCommsCommand outgoing;
    int attempt = 0;
    int attemptLimit = 1;
    bool closeLinkOnFailure = false;
    // What the command's attempts heard: bytes that began no reply, and replies that began.
    bool noiseHeard = false;
    bool replyHeard = false;
    qint64 maxReplyBytes = MaxReplyBytes;
    // What a close fails the command in flight with, when not "Lost connection".
    std::optional<std::pair<int, QString>> closeFailure;

    // The CGI of the last attempt that timed out: the answer the kiosk may still owe.
    QString owedCgi;
    // The marker exchange of Realign.
    struct tMarker
    {
        QByteArray startTag;
        QByteArray endTag;
        QByteArray buffer;
        bool started = false;
        bool heardReply = false;
        bool heardBytes = false;
    } marker;
    QElapsedTimer realignClock;

    TSessionRestorer sessionRestorer;
    std::atomic<bool> sessionHeld{false};
    // The next attempt logs in again first.
    bool sessionDue = false;
    // Refusals for want of a login since the kiosk last served a request.
    int sessionRefusals = 0;
    // The re-login's request in flight, and whether the last one was answered.
    TCommsReplyCallback sessionCallback;
    bool sessionAnswered = false;
    // Counts re-logins, so that the end of an old one is told from the end of a new one.
    quint64 sessionNumber = 0;
};

} // namespace Kestrova
