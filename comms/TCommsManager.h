#pragma once

#include "comms/TCommsBase.h"
#include "comms/TCommsCommand.h"
#include "comms/TCommsCommandLong.h"
#include "comms/TCommsManagerResult.h"
#include "comms/TCommsManagerSettings.h"
#include "comms/TCommsReply.h"
#include "comms/TLinkSession.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Kestrova {

// The one gate to the kiosk. It keeps the link settings, owns the transport they select (serial
// for link types 0 and 1, TCP for 2) and serves every request, from whatever thread makes it, in
// the thread that constructed it (the manager thread), one at a time in the order they came.
// A request (a command, a long command's pieces, a configuration change, an open or a close)
// waits in the manager thread's queue for its turn at most its time-out; one whose time-out
// passes while another is served is refused in the caller's own thread ("Failed to grab manager
// mutex"). A blocking request, a configuration, an open and a close wait for the turn as a
// blocking request waits for its end: in a loop of the caller's thread, which serves that
// thread's events meanwhile. Each request served ends in one TCommsManagerResult, given to the
// caller's callback in the manager thread.
//
// The slots below keep the names that other code invokes by name, with the argument types
// under their registered names.
class TCommsManager : public QObject
{
    Q_OBJECT

public:
    // How long SetConfig, OpenConnection and CloseConnection wait for their turn.
    static constexpr int ConfigLockTimeoutMs = 1000;

    explicit TCommsManager(QObject *parent = nullptr);
    // With a non-zero value: Ethernet settings with an empty host, port 0, the value as
    // auxValue and every access bit but 0x8000.
    TCommsManager(QObject *parent, int auxValue);
    // A request still in flight ends with "Lost connection", so no caller waits for ever.
    ~TCommsManager() override;

    TCommsManager(const TCommsManager &) = delete;
    TCommsManager &operator=(const TCommsManager &) = delete;

    // "USB", "COM Port", "Ethernet": the index is the link type.
    static QStringList LinkTypeNames();

    // Any thread.
    TCommsManagerSettings Settings() const;
    // Applies the settings in the manager thread; a changed link type replaces the transport,
    // an unchanged one keeps it and any open link. False when its turn did not come in 1000 ms.
    bool SetConfig(const TCommsManagerSettings &settings);

    // Wait for the link's answer; true when the link is open (closed) afterwards. A link that
    // is open already answers at once. The wait also ends when the manager shuts down.
    bool OpenConnectionBlocking();
    bool CloseConnectionBlocking();

    // The link is open or on its way there. Any thread.
    bool LinkOpenOrOpening() const;
    // For a close that CloseConnection could not schedule: it is carried out as soon as the
    // request being served has ended, unless the link closes by itself first; a request that
    // waits while the link re-aligns (which lasts as long as the kiosk keeps sending what it
    // owed) ends at once with "Lost connection". Any thread; returns at once.
    void CloseConnectionWhenFree();

    // A command bound to the current transport, so it carries that link's length limit. Any
    // thread.
    TCommsCommand MakeCommand(const QString &text) const;
    // Three commands bound to the current transport with empty texts, an empty name and value,
    // percent-encoding on.
    TCommsCommandLong MakeLongCommand() const;

    // Returns once the request is under way, or refused: when its turn has not come within the
    // command's time-out, a non-empty callback gets "Failed to grab manager mutex" at once in
    // this thread. Otherwise the callback gets the result in the manager thread, before the
    // next request's turn. No event of this thread runs meanwhile.
    void SendCommand(const TCommsCommand &command, TCommsManagerCompleteCallback callback);
    // Returns when the request has ended; events of the calling thread are processed meanwhile.
    TCommsManagerResult SendCommandBlocking(const TCommsCommand &command);

    // The pieces of a long command as one request: start with the first part of the value, a
    // middle per further part, then end when its text is not empty. The result is that of the
    // last piece sent. Turn not come in the start command's time-out: "Failed to grab manager
    // long mutex". A piece that could carry none of the value fails the sequence.
    void SendCommandLong(const TCommsCommandLong &longSettings,
                         TCommsManagerCompleteCallback callback);
    TCommsManagerResult SendCommandLongBlocking(TCommsCommandLong &longSettings);

    // Gives up, as not sent ("Cancelled"), the calling thread's requests that still wait for
    // their turn, and its request being served if it waits while the link re-aligns: for a page
    // whose technician cancels, since such a wait lasts as long as the kiosk keeps sending
    // what it owed. A request already answering is left to end by itself. Any thread.
    void AbandonRealignment();

    // A request is in flight: a single command from when it reaches the manager thread, a long
    // one from when its turn comes, until its callback has returned. Any thread.
    bool IsBusy() const;

    // The connected kiosk's firmware version; empty until a status poll has read it. Any thread.
    void SetFirmwareVersion(const QString &version);
    QString FirmwareVersion() const;

    // The inactivity limit of each attempt in place of the link's own (2000 ms serial, 5000 ms
    // TCP), for this transport and any that replaces it; 0 goes back to the link's own. For
    // showing a silent kiosk without waiting seconds per attempt. Any thread.
    void SetReplyTimeout(int milliseconds);

    // True in the thread that constructed the manager.
    bool InManagerThread() const;

signals:
    // Relayed from the current transport, in the manager thread.
    void Connected();
    void Disconnected();
    void Error(int errorCode, QString errorString);

public slots:
    // Schedule the transport's open or close in the manager thread; false when the turn did not
    // come in 1000 ms. The outcome arrives as Connected, Disconnected or Error.
    virtual bool OpenConnection();
    virtual bool CloseConnection();

    // Manager thread. SendCommandActual and SetConfigActual enter the request queue like
    // SendCommand and SetConfig; the others are the steps of the request being served.
    void SendCommandActual(const TCommsCommand &baseCommand,
                           const TCommsManagerCompleteCallback &callback);
    void SendCommandActualFinished(TCommsReply reply);
    void SetConfigActual(const TCommsManagerSettings &newSettings);
    void CommandLongSendActualCommand(const bool &firstTime, const bool &lastTime);
    void CommandLongComplete(TCommsReply reply);
    void CommandLongFinish(TCommsManagerResult result);
    void CommandLongFinishActual(TCommsManagerResult result);

private slots:
    // Manager thread: gives the next queued request its turn when none is being served.
    void ServeQueue();
    // Ends the open waits that the link, open already, will answer no more.
    void SettleOpenWaits();
    // Ends the request served for another thread whose end has come.
    void FinishPending();
    // Carries out a close held for its turn at once while the link re-aligns.
    void CloseIfRealigning();
    // Manager thread: the request being served for that thread, if it waits on a re-alignment.
    void AbandonRealignmentOf(Qt::HANDLE caller);

protected:
    // The current transport; use it only in the manager thread.
    TCommsBase *Transport() const { return transport; }
    // What the kiosk holds for the link: the login, shared by every transport the manager makes.
    // Opening or closing the link forgets it. Written in the manager thread, read from any.
    TLinkSession &LinkSession() const { return *session; }
    // Logs the link in again on the link's request path, through the transport's exchange,
    // when the link is new to the kiosk (a new connection after a time-out) or the kiosk
    // refused a request for want of a login; done gets whether the kiosk granted a level, or
    // the failure's text. The transport decides when, and ends the link when it fails.
    // Manager thread.
    virtual void RestoreSession(const TCommsBase::TExchange &exchange,
                                std::function<void(bool granted, QString errorText)> done);
    // A single command ended: the link's outcome, before its caller hears of it and before the
    // next request goes out. Manager thread.
    virtual void Answered(const TCommsCommand &command, const TCommsManagerResult &result);

    // Destroys the transport, ending a request in flight with "Lost connection"; afterwards
    // every request fails with "Device not connected". Requests still queued from other
    // threads, the waits of other threads on this manager and later requests from them fail at
    // once, so that nothing waits on a thread whose loop has ended. Manager thread.
    void ShutDownLink();

private:
    class tWait;
    struct tRequest;
    struct tQueue;
    using tRequestPtr = std::shared_ptr<tRequest>;
    enum class tOutcome { Served, Refused, Undelivered, Cancelled };

    void InitCommon();
    // How a caller of another thread waits for its turn: in a loop of its own thread (the
    // blocking forms, which wait in one for the end as well, and configuration, open and close),
    // or still (the callback forms, which run none of the caller's events, so that an event the
    // completion posts to the caller comes after they return).
    enum class tTurnWait { InLoop, Still };
    // Queues the request and waits for its turn, at most its time-out while another request
    // is being served. Served: it has run (a configuration, an open or a close) or is under
    // way (a command).
    tOutcome Submit(const tRequestPtr &request, int timeoutMs, tTurnWait how = tTurnWait::InLoop);
    // Submits a command or a long command; its callback gets the refusal's text, or the
    // failure of a request that could not be delivered.
    void Enqueue(const tRequestPtr &request, int timeoutMs, const QString &refusal, tTurnWait how);
    // A caller of another thread: waits in a loop of its thread until the turn is decided, or
    // the loop ends because the thread is stopping.
    void AwaitTurnInLoop(tQueue &shared, const tRequestPtr &request);
    tOutcome AwaitTurnHere(const tRequestPtr &request, int timeoutMs);
    // Manager thread: the step that begins the request whose turn it is.
    void Begin(const tRequestPtr &request);
    void ApplySettings(const TCommsManagerSettings &newSettings);
    // Manager thread: the served request's end. Its callback runs at once for a caller in the
    // manager thread; for another's, the end waits for the manager thread's loop (or a caller
    // of that thread waiting for its turn), so it never comes inside the transport's send.
    void End(const tRequestPtr &request, const TCommsManagerResult &result);
    // Quits the loops in which callers of the manager thread wait for their turn.
    void WakeTurnWaits();
    void Finish(const tRequestPtr &request, const TCommsManagerResult &result);
    void SendLongPiece(const tRequestPtr &request, bool firstTime, bool lastTime);
    void LongPieceDone(const tRequestPtr &request, const TCommsReply &reply);
    void DestroyTransport();
    // Queues the slot or call in the manager thread unless the manager has shut down.
    bool PostToManagerThread(QObject *receiver, const char *slot);
    // A wait of another thread, ended at shut-down; false when shut down already.
    bool AddWait(const std::shared_ptr<tWait> &wait);
    void RemoveWait(const std::shared_ptr<tWait> &wait);
    tRequestPtr Served() const;

    // The transport is destroyed or replaced only under this lock, so that MakeCommand can read
    // its limit from any thread.
    mutable std::mutex transportMutex;
    TCommsBase *transport = nullptr;
    mutable std::mutex settingsMutex;
    TCommsManagerSettings settings;
    mutable std::mutex firmwareMutex;
    QString firmwareVersion;
    Qt::HANDLE managerThreadId = nullptr;
    std::atomic<bool> busy{false};
    std::atomic<bool> closeWhenFree{false};
    std::atomic<int> replyTimeoutMs{0};

    // The request queue, served in the manager thread only.
    std::shared_ptr<tQueue> queue;
    std::shared_ptr<TLinkSession> session;
};

} // namespace Kestrova
