#pragma once

#include "comms/TCommsCommand.h"
#include "comms/TCommsReply.h"
#include "comms/TLinkSession.h"
#include "comms/TOwedAnswers.h"
#include "comms/TReplyParser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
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
// kiosk owes nothing else: after an attempt times out, or its reply breaks off, or the link
// closes under it, the link re-aligns before anything more goes out (Realign: over TCP a new
// connection; over a line, the owed answers read to their ends as framed replies, then a
// marker's). A link that is new to the kiosk, or that the kiosk refused for want of a login, is
// logged in again first by the session restorer its owner gives, from the session it shares with
// its owner. Both happen on the way to the next attempt, in this class alone.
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
        ErrorCancelled = 15,       // "Cancelled": given up before it went out
    };

    // The most one reply may become once escaped or decoded, for every request: far above any
    // real reply (a firmware read-back is 1 MiB), so a kiosk that floods the link ends its
    // command with ErrorReplyTooLarge long before memory runs short.
    static constexpr qint64 MaxReplyBytes = qint64(64) << 20;
    // Each exchange of a re-alignment or a re-login may wait this many attempt time-outs of
    // silence: the kiosk may still be finishing what it owed before it turns to it.
    static constexpr int RealignFactor = 3;
    // The largest answer a request may take (a firmware read-back), and the serial line's rate
    // in bits a second, ten bits a byte: a re-alignment that keeps hearing an owed answer waits
    // as long as that answer takes at the line's rate, beyond its silence.
    static constexpr qint64 LargestAnswerBytes = qint64(1) << 20;
    static constexpr int LineBitsPerSecond = 115200;
    static constexpr int LargestAnswerMs = int(LargestAnswerBytes * 10 * 1000 / LineBitsPerSecond);
    // Re-logins in a row that the kiosk answers with "Access Denied" again; the next refusal
    // ends the link as a failed login.
    static constexpr int MaxSessionRestores = TLinkSession::MaxRestores;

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
    // A command waits while the link re-aligns. The link's thread.
    bool Realigning() const { return busy && phase == tPhase::Realign; }
    // The command that waits while the link re-aligns ends now with ErrorCancelled, never
    // having gone out; the link goes on reading what the kiosk owes, and the next command
    // re-aligns from where that stands. Anything else in flight is left alone. The link's
    // thread.
    void AbandonRealignment();

    // The link's thread. Given by the link's owner, who knows how to log in.
    void SetSessionRestorer(TSessionRestorer restorer);
    // The session the link keeps; the owner gives the one it shares with its catalogue, a link
    // on its own keeps one of its own. Opening or closing the link forgets it.
    void SetSession(std::shared_ptr<TLinkSession> shared);
    TLinkSession &Session() const { return *session; }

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
    // How a re-alignment ended.
    enum class tRealign {
        Aligned,                // nothing owed can come any more
        AlignedOnNewConnection, // the same, on a new link that holds no login
        Silent,                 // the kiosk stopped answering: "No answer from the kiosk"
        NotAKiosk,              // bytes came, none of them a kiosk's reply
        NewLinkRefused,         // the kiosk took no new connection
        WriteFailed,            // the marker could not be written
    };

    // Start opening the physical link; it ends in OpenConnectionActualFinished, now or later.
    virtual void OpenConnectionActual() = 0;
    // Close it; it ends in CloseConnectionActualFinished, now or later.
    virtual void CloseConnectionActual() = 0;
    // Give up an open that takes too long.
    virtual void AbortConnection();
    // Write the request; a short write is reported as CommandFinishedWithError(12, "Failed to
    // send"). While RealignDue, what the link holds is owed: it is left for DataReceived.
    virtual void WriteCommand(const TCommsCommand &command) = 0;
    // Makes sure the link holds nothing the kiosk still owes, and ends in RealignFinished. Here,
    // for a line: what is owed is read to its end as framed replies, then a marker's answer;
    // when the framing was lost, the line must be quiet first. A subclass with a better way (a
    // new connection) overrides it and RealignData.
    virtual void Realign();
    // Bytes that came while the link re-aligns.
    virtual void RealignData(const QByteArray &bytes);
    // Hands what the link has received and not yet passed on to DataReceived now.
    virtual void ReadWaiting() {}
    void RealignFinished(tRealign outcome);
    // The re-alignment's time ran out; a subclass with its own way gives its own outcome.
    virtual void RealignTimedOut();
    // An open is a new link to the kiosk, which owes nothing on it. Not so for a line: what the
    // kiosk owed when the port closed may still come after it opens again.
    virtual bool OpenIsNewLink() const { return true; }

    // Every fragment the link receives.
    void DataReceived(const QByteArray &bytes);

    // A lower ceiling, for showing what happens at it without megabytes of input.
    void SetReplyLimit(qint64 maxReplyBytes);

private:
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
    // An exchange's reply is complete, framed or not.
    void FinishParsed();
    void FailEarly(const TCommsReplyCallback &callback, int code, const QString &text);
    // An exchange ended: the command's attempt, or a request of a re-login.
    void ExchangeEnded(const TCommsReply &reply);
    // The exchange in flight is given up: its answer is owed.
    void OweExchange();
    // The link is closed: the command in flight fails (with "Lost connection" unless the close
    // said otherwise), then Disconnected.
    void FinishClosed();
    void LogFailure(const TCommsReply &reply) const;

    // Re-alignment and re-login (TCommsBaseRealign.cpp).
    int QuietMs() const;
    int SilenceMs() const;
    // Until the line has been quiet: nothing it carries can be framed.
    void StartDrain();
    void DrainQuiet();
    // What comes while no command waits on a re-alignment that was abandoned.
    void BackgroundRealignData(const QByteArray &bytes);
    void SendMarker();
    // Renews the re-alignment's wait while bytes come, within the longest answer's time.
    void RenewRealignTimer(int intervalMs);
    bool RealignPastCeiling() const;
    void StartSession();
    void SendSessionExchange(const TCommsCommand &command, TCommsReplyCallback callback);
    void SessionRestored(bool granted, const QString &errorText);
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
    // The exchange in flight: an attempt of the command, or a request of a re-login.
    TReplyParser parser;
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

    // What the kiosk still owes on the line, and the re-alignment's own state.
    TOwedAnswers owed;
    bool draining = false;
    bool realignInBackground = false;
    QElapsedTimer realignClock;

    TSessionRestorer sessionRestorer;
    std::shared_ptr<TLinkSession> session;
    // The re-login's request in flight, and whether the last one was answered.
    TCommsReplyCallback sessionCallback;
    bool sessionAnswered = false;
    // Counts re-logins, so that the end of an old one is told from the end of a new one.
    quint64 sessionNumber = 0;
};

} // namespace Kestrova
