#pragma once

#include "comms/TCommsBase.h"
#include "comms/TCommsCommand.h"
#include "comms/TCommsCommandLong.h"
#include "comms/TCommsManagerLock.h"
#include "comms/TCommsManagerResult.h"
#include "comms/TCommsManagerSettings.h"
#include "comms/TCommsReply.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Kestrova {

// The one gate to the kiosk. It keeps the link settings, owns the transport they select (serial
// for link types 0 and 1, TCP for 2) and carries every request, from whatever thread makes it,
// into the thread that constructed it (the manager thread), one request at a time. Each request
// ends in one TCommsManagerResult, given to the caller's callback in the manager thread; only a
// lock that could not be taken is reported at once in the caller's own thread.
//
// The slots below are invoked by name across threads with the argument types under their
// registered names, so their names and parameter types are part of the interface.
class TCommsManager : public QObject
{
    Q_OBJECT

public:
    // How long SetConfig, OpenConnection and CloseConnection wait for the lock.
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
    // an unchanged one keeps it and any open link. False when the lock was not free in 1000 ms.
    bool SetConfig(const TCommsManagerSettings &settings);

    // Wait for the link's answer; true when the link is open (closed) afterwards. A link that
    // is open already answers at once. The wait also ends when the manager shuts down.
    bool OpenConnectionBlocking();
    bool CloseConnectionBlocking();

    // The link is open or on its way there. Any thread.
    bool LinkOpenOrOpening() const;
    // For a close that CloseConnection could not schedule: it is carried out as soon as the
    // lock is free, unless the link closes by itself first. Any thread; returns at once.
    void CloseConnectionWhenFree();

    // A command bound to the current transport, so it carries that link's length limit. Any
    // thread.
    TCommsCommand MakeCommand(const QString &text) const;
    // Three commands bound to the current transport with empty texts, an empty name and value,
    // percent-encoding on.
    TCommsCommandLong MakeLongCommand() const;

    // Waits for the lock at most the command's time-out. Not obtained: a non-empty callback gets
    // "Failed to grab manager mutex" at once in this thread. Otherwise the callback gets the
    // result in the manager thread, before the lock is returned.
    void SendCommand(const TCommsCommand &command, TCommsManagerCompleteCallback callback);
    // Returns when the request has ended; events of the calling thread are processed meanwhile.
    TCommsManagerResult SendCommandBlocking(const TCommsCommand &command);

    // The pieces of a long command in one transaction: start with the first part of the value,
    // a middle per further part, then end when its text is not empty. The result is that of the
    // last request sent. Lock not obtained in the start command's time-out: "Failed to grab
    // manager long mutex". A piece that could carry none of the value fails the sequence.
    void SendCommandLong(const TCommsCommandLong &longSettings, TCommsManagerCompleteCallback callback);
    TCommsManagerResult SendCommandLongBlocking(TCommsCommandLong &longSettings);

    // A request is in flight. Any thread.
    bool IsBusy() const;

    // The connected kiosk's firmware version; empty until a status poll has read it. Any thread.
    void SetFirmwareVersion(const QString &version);
    QString FirmwareVersion() const;

    // True in the thread that constructed the manager.
    bool InManagerThread() const;

signals:
    // Relayed from the current transport, in the manager thread.
    void Connected();
    void Disconnected();
    void Error(int errorCode, QString errorString);

public slots:
    // Schedule the transport's open or close in the manager thread; false when the lock was not
    // free in 1000 ms. The outcome arrives as Connected, Disconnected or Error.
    virtual bool OpenConnection();
    virtual bool CloseConnection();

    // Manager thread. Those that other threads call blocking take their arguments by reference
    // (the same signature by name): the caller's own objects are read while it waits.
    void SendCommandActual(const TCommsCommand &baseCommand, const TCommsManagerCompleteCallback &callback);
    void SendCommandActualFinished(TCommsReply reply);
    void SetConfigActual(const TCommsManagerSettings &newSettings);
    void CommandLongSendActualCommand(const bool &firstTime, const bool &lastTime);
    void CommandLongComplete(TCommsReply reply);
    void CommandLongFinish(TCommsManagerResult result);
    void CommandLongFinishActual(TCommsManagerResult result);

private slots:
    // Manager thread: one call another thread waits for, and the close held for the lock.
    void ServeDelivery();
    void ServePendingClose();
    // Ends the open waits that the link, open already, will answer no more.
    void SettleOpenWaits();

protected:
    // The current transport; use it only in the manager thread.
    TCommsBase *Transport() const { return transport; }
    // Destroys the transport, ending a request in flight with "Lost connection"; afterwards
    // every request fails with "Device not connected". Every wait of another thread on this
    // manager ends too, and later calls into it fail at once, so that nothing waits on a
    // thread whose loop has ended. Manager thread.
    void ShutDownLink();

private:
    class tWait;
    struct tDelivery;

    void InitCommon();
    // Takes the lock for a request or a configuration change. In the manager thread a taken
    // lock is waited for while that thread's events go on, since the holder may need them.
    bool TakeLock(int timeoutMs);
    void SendCommandActualDone(const TCommsReply &reply);
    void CommandLongStepDone(const TCommsReply &reply);
    bool InvokeInManagerThread(const char *slot, QGenericArgument first = QGenericArgument(),
                               QGenericArgument second = QGenericArgument());
    void DestroyTransport();
    // Returns the lock, and has a held close served now that it is free.
    void ReleaseLock();
    // A wait for the link's answer, ended at shut-down; false when shut down already.
    bool AddLinkWait(const std::shared_ptr<tWait> &wait);
    void RemoveLinkWait(const std::shared_ptr<tWait> &wait);
    void EndWaitsOfOtherThreads();
    // Queues the slot in the manager thread unless the manager has shut down.
    bool PostToManagerThread(QObject *receiver, const char *slot);

    // The transport is destroyed or replaced only under this lock, so that MakeCommand can read
    // its limit from any thread.
    mutable std::mutex transportMutex;
    TCommsBase *transport = nullptr;
    mutable std::mutex settingsMutex;
    TCommsManagerSettings settings;
    mutable std::mutex firmwareMutex;
    QString firmwareVersion;
    TCommsManagerCompleteCallback callback;
    Qt::HANDLE managerThreadId = nullptr;
    std::atomic<Qt::HANDLE> callerThreadId{nullptr};
    TCommsCommandLong longCommand;
    bool endSent = false;
    std::atomic<bool> busy{false};
    TCommsManagerLock managerLock;

    // Calls into the manager thread that their callers wait for, and the waits for the link's
    // answer; none is accepted after shut-down.
    std::mutex waitsMutex;
    std::condition_variable deliveryEnded;
    bool acceptingWaits = true;
    std::deque<tDelivery *> deliveries;
    std::vector<std::shared_ptr<tWait>> linkWaits;
    std::atomic<bool> closeWhenFree{false};
};

} // namespace Kestrova
