/*
 * Drives a command manager in its own thread against an emulated kiosk, with the test's thread and
 * extra workers as callers. A request takes the manager's lock, goes out over the link, runs its
 * callback and only then gives the lock back. Several tests therefore hold back the kiosk's
 * answer, which keeps the lock taken while they look at what other callers get. What another
 * thread wrote is read only after that thread was joined, its quit event ended a local loop, or a
 * blocking call into it returned.
 */
#include "comms/TCommsManager.h"
#include "managerfixture.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

using Kestrova::TCommsCommand;
using Kestrova::TCommsManager;
using Kestrova::TCommsManagerResult;
using Kestrova::TCommsManagerSettings;

namespace {

const QString MutexFailure = QStringLiteral("Failed to grab manager mutex");

// The time-out set here bounds the wait for the manager's lock: a request that cannot get it in
// that time fails with MutexFailure, and 0 means no wait at all.
TCommsCommand Command(TCommsManager *manager, const QString &text, int timeoutMs = 10000)
{
    TCommsCommand command = manager->MakeCommand(text);
    command.SetTimeout(timeoutMs);
    return command;
}

// The kiosk answers requests of this CGI only when the test releases the returned gate, once
// per answer (after 10 s regardless, so that a failed test cannot hang the emulator).
std::shared_ptr<QSemaphore> HoldAnswers(TKioskEmulator &kiosk, const QString &cgi)
{
    // Starts with no permits, so the first answer already waits. The handler holds a share of the
    // gate, which keeps it alive in the emulator after the test's own pointer is gone.
    auto gate = std::make_shared<QSemaphore>();
    kiosk.SetHandler(cgi, [gate](const TEmulatorRequest &request) {
        // The result is ignored on purpose of the limit: released or timed out, the same success
        // answer goes out.
        gate->tryAcquire(1, KestrovaTest::Patient(2500));
        return TEmulatorAnswer::Success(request.cgi);
    });
    return gate;
}

} // namespace

// Each test function gets a new emulator, manager thread and manager from init, so link state,
// request counts and settings start afresh. In the tests, a Worker is declared after the locals
// its body refers to: when a failing check returns early, its destructor joins the thread while
// those locals still exist.
class tst_CommandManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void servesRequestsFromAnotherThread_data();
    void servesRequestsFromAnotherThread();
    void servesCallerInManagerThreadDirectly();
    void failsAtOnceInManagerThreadWhenLinkClosed();
    void failsToGrabMutexHeldPastTimeout_data();
    void failsToGrabMutexHeldPastTimeout();
    void refusedRequestLeavesTheOthersQueued_data();
    void refusedRequestLeavesTheOthersQueued();
    void requestFromCompletionCallbackFails();
    void twoCallerThreadsTakeTurns();
    void managerThreadRequestDoesNotBlockHolderOfLock();
    void closeWaitsForRequestInFlight_data();
    void closeWaitsForRequestInFlight();
    void configurationWaitsAtMostASecondForLock();
    void droppedLinkEndsBlockingRequest();
    void stoppingManagerThreadEndsBlockingRequest();
    void emptyCallbackStillReleasesLock();
    void switchesLinkType();
    void keepsOpenLinkForSameLinkType();
    void refusesUnknownLinkType();
    void closeOfClosedLinkReturnsPromptly();
    void openIsScheduledBeforeLinkOpens();
    void auxiliaryConstructorStartsOnEthernet();

private:
    bool Open(const QString &kind);
    Qt::HANDLE ManagerThreadId() const;

    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<ManagerThread> commsThread;
    // Not owned: it points into the manager thread's run function and is valid only until that
    // thread's loop ends.
    TCommsManager *manager = nullptr;
};

// The emulator comes first because its port and serial path go into the settings. Start returns
// only once the manager has been built in its thread, so the pointer can be used at once.
void tst_CommandManager::init()
{
    kiosk = std::make_unique<TKioskEmulator>();
    QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
    commsThread = std::make_unique<ManagerThread>();
    manager = commsThread->Start();
}

// Joins the manager thread, which destroys the manager, before the emulator goes away, so the link
// never outlives the kiosk at its other end.
void tst_CommandManager::cleanup()
{
    commsThread.reset();
    manager = nullptr;
    kiosk.reset();
}

// Settings have to be in place before the link is opened. Any kind other than "tcp" gives the
// serial link.
bool tst_CommandManager::Open(const QString &kind)
{
    if (!manager->SetConfig(EmulatorSettings(*kiosk, kind)))
        return false;
    return manager->OpenConnectionBlocking();
}

// Must not be called from the manager thread: the blocking queued call underneath would then wait
// for itself.
Qt::HANDLE tst_CommandManager::ManagerThreadId() const
{
    Qt::HANDLE id = nullptr;
    InManagerThread(manager, [&id] { id = QThread::currentThreadId(); });
    return id;
}

void tst_CommandManager::servesRequestsFromAnotherThread_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("serial") << QStringLiteral("serial");
    QTest::newRow("tcp") << QStringLiteral("tcp");
}

void tst_CommandManager::servesRequestsFromAnotherThread()
{
    QFETCH(QString, kind);
    QVERIFY(Open(kind));
    kiosk->SetHandler(QStringLiteral("status.cgi"), [](const TEmulatorRequest &) {
        return TEmulatorAnswer::Success(QStringLiteral("status.cgi"), "<fw value=\"1.1000\"/>");
    });

    Qt::HANDLE callbackThread = nullptr;
    bool busyInCallback = false;
    TCommsManagerResult delivered;
    QEventLoop loop;
    manager->SendCommand(Command(manager, QStringLiteral("status.cgi")),
                         [&](TCommsManagerResult result) {
                             callbackThread = QThread::currentThreadId();
                             // Read inside the callback, where the request still holds the lock,
                             // so the manager must report itself busy.
                             busyInCallback = manager->IsBusy();
                             delivered = result;
                             // Posted rather than called directly: the callback may run before
                             // loop.exec is entered, and a quit made then would be lost. As an
                             // event it waits in this thread's queue until the loop starts.
                             QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
                         });
    loop.exec();
    QVERIFY(delivered.Success());
    QVERIFY(delivered.Data().contains("1.1000"));
    QCOMPARE(callbackThread, ManagerThreadId());
    QVERIFY(busyInCallback);
    // The lock is returned after the callback that ended the loop, so the manager may still be
    // busy for a moment here.
    QTRY_VERIFY(!manager->IsBusy());

    // A kiosk that answers with a failure is different from a link that fails: its own text has to
    // arrive unchanged as the result's error.
    kiosk->SetHandler(QStringLiteral("config.cgi"), [](const TEmulatorRequest &) {
        return TEmulatorAnswer::Failure(QStringLiteral("config.cgi"),
                                        QStringLiteral("SDCard Missing"));
    });
    const TCommsManagerResult refused
        = manager->SendCommandBlocking(Command(manager, QStringLiteral("config.cgi?x")));
    QVERIFY(!refused.Success());
    QCOMPARE(refused.ErrorString(), QStringLiteral("SDCard Missing"));
    // Two requests in all, so neither was sent twice. The first was given as "status.cgi" and
    // reaches the kiosk with a "?" added.
    QCOMPARE(kiosk->Requests().size(), 2);
    QCOMPARE(kiosk->Requests().at(0).text, QStringLiteral("status.cgi?"));
}

void tst_CommandManager::servesCallerInManagerThreadDirectly()
{
    QVERIFY(Open(QStringLiteral("serial")));
    TCommsManagerResult result;
    Qt::HANDLE callbackThread = nullptr;
    InManagerThread(manager, [&] {
        // The caller sits in the very thread that has to read the reply, so this succeeds only if
        // the blocking send keeps serving the link while it waits.
        result = manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi")));
        // A callback request from here runs here too, after the reply came in.
        QEventLoop loop;
        manager->SendCommand(Command(manager, QStringLiteral("diagnostics.cgi")),
                             [&](TCommsManagerResult) {
                                 callbackThread = QThread::currentThreadId();
                                 loop.quit();
                             });
        // Skipped when the callback has already run: its quit would have come before exec, and the
        // loop would then never end.
        if (!callbackThread)
            loop.exec();
    });
    QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
    QCOMPARE(callbackThread, ManagerThreadId());
    QCOMPARE(kiosk->Requests().size(), 2);
    QTRY_VERIFY(!manager->IsBusy());
}

void tst_CommandManager::failsAtOnceInManagerThreadWhenLinkClosed()
{
    // Nothing opened: the transport refuses before the send returns, so no wait is entered.
    bool calledBeforeReturn = false;
    TCommsManagerResult direct;
    TCommsManagerResult blocking;
    InManagerThread(manager, [&] {
        // A local flag copied right after SendCommand returns, before anything else can run in
        // this thread, so it tells a callback made during the call from one made later.
        bool called = false;
        manager->SendCommand(Command(manager, QStringLiteral("status.cgi")),
                             [&](TCommsManagerResult result) {
                                 called = true;
                                 direct = result;
                             });
        calledBeforeReturn = called;
        blocking = manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi")));
    });
    QVERIFY(calledBeforeReturn);
    QCOMPARE(direct.ErrorString(), QStringLiteral("Device not connected"));
    QCOMPARE(blocking.ErrorString(), QStringLiteral("Device not connected"));
    QCOMPARE(blocking.Reply().ErrorCode(), 7);
    // A send the transport refuses must give the lock back as well, or the request from outside
    // below would fail on the lock instead of on the closed link.
    QTRY_VERIFY(!manager->IsBusy());

    // The same refusal seen from another thread: the request gets the lock and comes back with the
    // transport's error.
    const TCommsManagerResult fromOutside
        = manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi")));
    QCOMPARE(fromOutside.ErrorString(), QStringLiteral("Device not connected"));
}

// The rows cover a lock wait that runs out after 300 ms, one that may not wait at all, and a long
// command, which reports its failure with a text of its own.
void tst_CommandManager::failsToGrabMutexHeldPastTimeout_data()
{
    QTest::addColumn<bool>("longCommand");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("failure");
    QTest::newRow("single, waits its time-out") << false << 300 << MutexFailure;
    QTest::newRow("single, time-out 0") << false << 0 << MutexFailure;
    QTest::newRow("long, waits its time-out")
        << true << 300 << QStringLiteral("Failed to grab manager long mutex");
}

void tst_CommandManager::failsToGrabMutexHeldPastTimeout()
{
    QFETCH(bool, longCommand);
    QFETCH(int, timeoutMs);
    QFETCH(QString, failure);
    // TCP waits 5000 ms for an answer, long enough for the waits below.
    QVERIFY(Open(QStringLiteral("tcp")));

    // Another thread's request holds the lock until the kiosk answers, which it does only
    // after the checks below.
    const auto answer = HoldAnswers(*kiosk, QStringLiteral("hold.cgi"));
    TCommsManagerResult holder;
    Worker worker([&] {
        holder = manager->SendCommandBlocking(Command(manager, QStringLiteral("hold.cgi")));
    });
    worker.start();
    // Once the kiosk has received hold.cgi, the worker is sure to own the lock. Without this wait
    // the request under test could get there first and be served.
    QVERIFY(kiosk->WaitForRequests(1, KestrovaTest::Patient(1250)));

    Qt::HANDLE callbackThread = nullptr;
    TCommsManagerResult result;
    QElapsedTimer clock;
    clock.start();
    const auto record = [&](TCommsManagerResult delivered) {
        callbackThread = QThread::currentThreadId();
        result = delivered;
    };
    // A long command takes its lock time-out from its start part. Its argument never reaches the
    // kiosk here, as the lock is refused before anything is sent.
    if (longCommand) {
        Kestrova::TCommsCommandLong command = manager->MakeLongCommand();
        command.start.SetText(QStringLiteral("msg.cgi"));
        command.start.SetTimeout(timeoutMs);
        command.argumentName = QStringLiteral("t");
        command.argumentValue = QStringLiteral("hello");
        manager->SendCommandLong(command, record);
    } else {
        manager->SendCommand(Command(manager, QStringLiteral("status.cgi"), timeoutMs), record);
    }
    // Taken straight after the call, which must already have run the callback: nothing here serves
    // events that could deliver it later.
    const qint64 waited = clock.elapsed();

    // Delivered at once, in this thread, while the holder still runs.
    QCOMPARE(callbackThread, QThread::currentThreadId());
    QCOMPARE(result.ErrorString(), failure);
    QVERIFY(!result.Success());
    // Allows 20 ms for coarse timers: the 300 ms rows must have waited at least 280 ms, while for
    // a time-out of 0 the bound is -20 and always holds.
    QVERIFY2(waited >= timeoutMs - 20, qPrintable(QString::number(waited)));
    // The lock is still the worker's: a refused request must not release a lock it never got.
    QVERIFY(manager->IsBusy());

    // The blocking form returns the same failure.
    if (!longCommand) {
        const TCommsManagerResult blocking = manager->SendCommandBlocking(
            Command(manager, QStringLiteral("status.cgi"), timeoutMs));
        QCOMPARE(blocking.ErrorString(), failure);
    }
    // Only now may the kiosk answer. The worker is joined before its result is read, since it
    // writes holder from its own thread.
    answer->release();
    worker.Finish();
    QVERIFY(holder.Success());
    // Only hold.cgi came through; the refused requests never went out on the link.
    QCOMPARE(kiosk->RequestCount(), 1);
}

void tst_CommandManager::refusedRequestLeavesTheOthersQueued_data()
{
    QTest::addColumn<bool>("refusedInManagerThread");
    QTest::newRow("refused in another thread") << false;
    QTest::newRow("refused in the manager thread") << true;
}

void tst_CommandManager::refusedRequestLeavesTheOthersQueued()
{
    // In the manager-thread row the refused request waits in the thread that also serves the held
    // one, and giving up there must not lose the requests queued by other threads.
    QFETCH(bool, refusedInManagerThread);
    QVERIFY(Open(QStringLiteral("tcp")));
    // One request is served until the kiosk is let go; two more wait behind it, and a third,
    // whose time-out passes meanwhile, gives up its place.
    const auto answer = HoldAnswers(*kiosk, QStringLiteral("hold.cgi"));
    TCommsManagerResult held;
    Worker holder(
        [&] { held = manager->SendCommandBlocking(Command(manager, QStringLiteral("hold.cgi"))); });
    holder.start();
    QVERIFY(kiosk->WaitForRequests(1, KestrovaTest::Patient(1250)));
    TCommsManagerResult first;
    TCommsManagerResult second;
    Worker ahead(
        [&] { first = manager->SendCommandBlocking(Command(manager, QStringLiteral("a.cgi"))); });
    Worker behind(
        [&] { second = manager->SendCommandBlocking(Command(manager, QStringLiteral("b.cgi"))); });
    // Starting them in this order does not fix which one gets the lock first; both have the
    // default 10 s to wait, against the 300 ms of the late request.
    ahead.start();
    behind.start();

    TCommsManagerResult refused;
    const auto giveUp = [&] {
        refused = manager->SendCommandBlocking(Command(manager, QStringLiteral("late.cgi"), 300));
    };
    if (refusedInManagerThread)
        InManagerThread(manager, giveUp);
    else
        giveUp();
    QCOMPARE(refused.ErrorString(), MutexFailure);

    answer->release();
    holder.Finish();
    ahead.Finish();
    behind.Finish();
    QVERIFY2(held.Success(), qPrintable(held.ErrorString()));
    QVERIFY2(first.Success(), qPrintable(first.ErrorString()));
    QVERIFY2(second.Success(), qPrintable(second.ErrorString()));
    QStringList sent;
    for (const TEmulatorRequest &request : kiosk->Requests())
        sent << request.cgi;
    // Sorted because a.cgi and b.cgi may be served in either order. The list also shows that
    // late.cgi, once refused, was not sent after all when the lock came free.
    sent.sort();
    QCOMPARE(sent, QStringList({"a.cgi", "b.cgi", "hold.cgi"}));
    QTRY_VERIFY(!manager->IsBusy());
}

void tst_CommandManager::requestFromCompletionCallbackFails()
{
    QVERIFY(Open(QStringLiteral("serial")));
    TCommsManagerResult outer;
    TCommsManagerResult inner;
    QEventLoop loop;
    manager->SendCommand(Command(manager, QStringLiteral("status.cgi")),
                         [&](TCommsManagerResult result) {
                             outer = result;
                             // The lock is returned only after this callback, so this request cannot get it.
                             inner = manager->SendCommandBlocking(
                                 Command(manager, QStringLiteral("diagnostics.cgi"), 200));
                             QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
                         });
    loop.exec();
    QVERIFY(outer.Success());
    QCOMPARE(inner.ErrorString(), MutexFailure);
    // Just the outer status.cgi: the inner request gave up after its 200 ms without reaching the
    // kiosk.
    QCOMPARE(kiosk->RequestCount(), 1);

    // The lock was returned after the callback.
    QVERIFY(manager->SendCommandBlocking(Command(manager, QStringLiteral("diagnostics.cgi"), 2000))
                .Success());
}

void tst_CommandManager::twoCallerThreadsTakeTurns()
{
    QVERIFY(Open(QStringLiteral("tcp")));
    constexpr int PerThread = 6;
    // The kiosk answers a thread's request only once the other thread asks for its next turn
    // (or has had them all), so each turn is served while the other thread waits for the lock.
    struct tTurns
    {
        std::mutex mutex;
        std::condition_variable changed;
        // Index 0 stands for a.cgi and 1 for b.cgi. A thread raises asked just before it sends,
        // and the kiosk raises served when it answers, so asked is ahead by one while a turn is
        // open.
        int asked[2] = {0, 0};
        int served[2] = {0, 0};
    };
    const auto turns = std::make_shared<tTurns>();
    kiosk->SetDefaultHandler([turns](const TEmulatorRequest &request) {
        const int own = request.cgi == QLatin1String("a.cgi") ? 0 : 1;
        const int other = 1 - own;
        std::unique_lock<std::mutex> lock(turns->mutex);
        // With a.cgi's first request in hand, the answer waits until asked[1] is 1 and served[1]
        // still 0. Near the end, one thread has had its 6 turns and asks no more; the second
        // condition then lets the other's last answers go. The 10 s limit keeps a failed run from
        // hanging.
        turns->changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return turns->asked[other] > turns->served[other] || turns->served[other] == PerThread;
        });
        ++turns->served[own];
        turns->changed.notify_all();
        return TEmulatorAnswer::Success(request.cgi);
    });
    std::atomic<int> failures{0};
    std::atomic<int> inCallback{0};
    std::atomic<int> overlaps{0};
    const auto body = [&](const QString &cgi) {
        // The inner function copies cgi, because the reference it came by ends with the outer
        // call. The other captures are locals of the test, which joins both workers before it
        // leaves.
        return [&, cgi] {
            const int own = cgi == QLatin1String("a.cgi") ? 0 : 1;
            for (int i = 0; i < PerThread; ++i) {
                {
                    // Has to come before the send, as the other thread's answer may be waiting for
                    // this count. The block ends the lock before the loop starts; the kiosk's
                    // handler needs the same mutex and could not answer otherwise.
                    std::lock_guard<std::mutex> lock(turns->mutex);
                    ++turns->asked[own];
                    turns->changed.notify_all();
                }
                QEventLoop loop;
                bool ok = false;
                manager->SendCommand(Command(manager, QStringLiteral("%1?n=%2").arg(cgi).arg(i)),
                                     [&](TCommsManagerResult result) {
                                         // fetch_add returns the value before the addition, so
                                         // anything but 0 means that the other thread's callback
                                         // was running at that moment.
                                         if (inCallback.fetch_add(1) != 0)
                                             ++overlaps;
                                         ok = result.Success();
                                         inCallback.fetch_sub(1);
                                         QMetaObject::invokeMethod(&loop, "quit",
                                                                   Qt::QueuedConnection);
                                     });
                loop.exec();
                if (!ok)
                    ++failures;
            }
        };
    };
    Worker first(body(QStringLiteral("a.cgi")));
    Worker second(body(QStringLiteral("b.cgi")));
    first.start();
    second.start();
    first.Finish();
    second.Finish();

    QCOMPARE(failures.load(), 0);
    QCOMPARE(overlaps.load(), 0);
    const QList<TEmulatorRequest> requests = kiosk->Requests();
    QCOMPARE(requests.size(), 2 * PerThread);
    // The two threads' requests may mix in any way, but each thread's own must arrive as n = 0 to
    // 5 with no gap, repeat or swap.
    int nextA = 0;
    int nextB = 0;
    for (const TEmulatorRequest &request : requests) {
        int &next = request.cgi == QLatin1String("a.cgi") ? nextA : nextB;
        QCOMPARE(request.Argument(QStringLiteral("n")), QString::number(next++));
    }
}

void tst_CommandManager::managerThreadRequestDoesNotBlockHolderOfLock()
{
    QVERIFY(Open(QStringLiteral("serial")));
    // Another thread takes the lock while the manager thread is busy, so that thread's request
    // can only run once the manager thread serves its events again. The manager thread then
    // sends itself, as a poll does, while the other holds the lock: sitting on its events it
    // would wait out its time-out and fail to get the lock.
    TCommsManagerResult other;
    TCommsManagerResult own;
    Worker worker([&] {
        other = manager->SendCommandBlocking(
            Command(manager, QStringLiteral("config.cgi?getAllItems")));
    });
    int probes = 0;
    // This function occupies the manager thread from before the worker starts, so the worker's
    // request can get the lock but cannot be carried out until a call in here serves events.
    InManagerThread(manager, [&] {
        worker.start();
        // Probes that find the lock free are served by the kiosk as well, so their number is kept
        // for the count at the end; -1 means the worker never took the lock.
        probes = AwaitLockHeldElsewhere(manager, QStringLiteral("status.cgi?probe"));
        if (probes >= 0)
            own = manager->SendCommandBlocking(
                Command(manager, QStringLiteral("status.cgi"), 5000));
    });
    worker.Finish();
    QVERIFY(probes >= 0);
    QVERIFY2(other.Success(), qPrintable(other.ErrorString()));
    QVERIFY2(own.Success(), qPrintable(own.ErrorString()));
    // The worker's request, this thread's own, and each probe that was served: with 3 such probes
    // the kiosk has seen 5 requests.
    QCOMPARE(kiosk->RequestCount(), 2 + probes);
}

void tst_CommandManager::closeWaitsForRequestInFlight_data()
{
    QTest::addColumn<bool>("fromManagerThread");
    QTest::newRow("close in manager thread, as after a failed login") << true;
    QTest::newRow("close from another thread") << false;
}

void tst_CommandManager::closeWaitsForRequestInFlight()
{
    QFETCH(bool, fromManagerThread);
    QVERIFY(Open(QStringLiteral("serial")));
    // While this thread's blocking request waits for the kiosk, the link is closed: the kiosk
    // answers once the close has begun. The close waits for the request's end, then closes.
    std::atomic<bool> closed{false};
    QSemaphore closing;
    const auto close = [&] {
        // Signals before the blocking call, not after it: the close cannot finish until the kiosk
        // answers, and the kiosk's handler waits for this signal.
        closing.release();
        closed = manager->CloseConnectionBlocking();
    };
    kiosk->SetHandler(QStringLiteral("status.cgi"), [&](const TEmulatorRequest &request) {
        // Only queues the close for the manager thread, so the handler goes on and can still give
        // the answer that the close will wait for.
        if (fromManagerThread)
            QMetaObject::invokeMethod(manager, close, Qt::QueuedConnection);
        closing.tryAcquire(1, KestrovaTest::Patient(2500));
        return TEmulatorAnswer::Success(request.cgi);
    });
    // Waits until the kiosk has the request, so the close cannot take the lock ahead of it. In the
    // manager-thread row this worker is never started, and joining it returns at once.
    Worker closer([&] {
        if (kiosk->WaitForRequests(1, KestrovaTest::Patient(1250)))
            close();
    });
    if (!fromManagerThread)
        closer.start();
    SignalCount disconnected(manager, &TCommsManager::Disconnected);
    const TCommsManagerResult result
        = manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi")));
    // The close did not cut the request short.
    QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
    // The request returns before the close is through, so the flag is polled. It is atomic because
    // the closing thread sets it.
    QTRY_VERIFY(closed);
    QCOMPARE(disconnected.Count(), 1);
    QCOMPARE(
        manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi"))).ErrorString(),
        QStringLiteral("Device not connected"));
}

void tst_CommandManager::configurationWaitsAtMostASecondForLock()
{
    // TCP waits 5000 ms for an answer, long enough to hold the lock past both waits; the kiosk
    // answers after them.
    QVERIFY(Open(QStringLiteral("tcp")));
    const auto answer = HoldAnswers(*kiosk, QStringLiteral("hold.cgi"));
    TCommsManagerResult holder;
    Worker worker([&] {
        holder = manager->SendCommandBlocking(Command(manager, QStringLiteral("hold.cgi")));
    });
    worker.start();
    QVERIFY(kiosk->WaitForRequests(1, KestrovaTest::Patient(1250)));

    // Times the refused change alone. The lower bound of 980 ms is the one second wait less 20 ms
    // for coarse timers.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!manager->SetConfig(EmulatorSettings(*kiosk, QStringLiteral("serial"))));
    QVERIFY(clock.elapsed() >= 980);
    // A change refused for want of the lock leaves the settings as they were, so they still match
    // the link in use.
    QCOMPARE(manager->Settings().LinkType(), int(TCommsManagerSettings::LinkEthernet));
    // The close is refused too, and the request in flight goes on over the open link.
    QVERIFY(!manager->CloseConnectionBlocking());
    answer->release();
    worker.Finish();
    QVERIFY2(holder.Success(), qPrintable(holder.ErrorString()));
    QVERIFY(manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi"))).Success());
}

void tst_CommandManager::droppedLinkEndsBlockingRequest()
{
    QVERIFY(Open(QStringLiteral("tcp")));
    kiosk->Script(TEmulatorStep().DroppedAfter(10));
    // Counts in whichever thread emits the signal, so nothing has to run an event loop for it
    // while this thread is blocked in the send.
    SignalCount disconnected(manager, &TCommsManager::Disconnected);
    const TCommsManagerResult result
        = manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi")));
    QCOMPARE(result.ErrorString(), QStringLiteral("Lost connection"));
    QCOMPARE(result.Reply().ErrorCode(), 3);
    // The blocking request may return before the signal has been counted, hence the retry instead
    // of a plain compare.
    QTRY_COMPARE(disconnected.Count(), 1);
    QTRY_VERIFY(!manager->IsBusy());
}

void tst_CommandManager::stoppingManagerThreadEndsBlockingRequest()
{
    QVERIFY(Open(QStringLiteral("serial")));
    // With no answer coming, the end of the manager thread is what has to release the caller, well
    // before its lock time-out matters.
    kiosk->Script(TEmulatorStep().Silent());
    ManagerThread *thread = commsThread.get();
    // The manager is the context object, so the call is queued to its thread. QuitFromInside needs
    // that: it sets a plain flag which run reads in the same thread once its loop has ended.
    connect(kiosk.get(), &TKioskEmulator::RequestReceived, manager,
            [thread] { thread->QuitFromInside(); });
    const TCommsManagerResult result
        = manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi")));
    QCOMPARE(result.ErrorString(), QStringLiteral("Lost connection"));
    // The manager has gone with its thread by now, so it must not be used after this. A thread
    // that has finished also makes the fixture's destructor skip its Stop.
    QVERIFY(commsThread->wait(KestrovaTest::Patient(5000)));
}

void tst_CommandManager::emptyCallbackStillReleasesLock()
{
    QVERIFY(Open(QStringLiteral("serial")));
    manager->SendCommand(Command(manager, QStringLiteral("status.cgi")),
                         Kestrova::TCommsManagerCompleteCallback());
    // There is no callback to tell when the first request ends. That this one gets the lock within
    // 5000 ms shows that it was released all the same.
    const TCommsManagerResult next
        = manager->SendCommandBlocking(Command(manager, QStringLiteral("diagnostics.cgi"), 5000));
    QVERIFY2(next.Success(), qPrintable(next.ErrorString()));
    QCOMPARE(kiosk->RequestCount(), 2);
    QTRY_VERIFY(!manager->IsBusy());
}

void tst_CommandManager::switchesLinkType()
{
    // A new manager starts on the COM port. The limit on a command's length follows the link type,
    // 63 for serial and 110 for Ethernet, so commands have to be made after the switch, not
    // before.
    QCOMPARE(manager->Settings().LinkType(), int(TCommsManagerSettings::LinkComPort));
    QCOMPARE(manager->MakeCommand(QStringLiteral("status.cgi")).MaxLength(), 63);
    QVERIFY(Open(QStringLiteral("serial")));
    QVERIFY(manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi"))).Success());

    // Made after the serial link was opened, so it counts the TCP connection alone. SetConfig must
    // not open the new link by itself.
    SignalCount connected(manager, &TCommsManager::Connected);
    QVERIFY(manager->SetConfig(EmulatorSettings(*kiosk, QStringLiteral("tcp"))));
    QCOMPARE(manager->Settings().LinkType(), int(TCommsManagerSettings::LinkEthernet));
    QCOMPARE(manager->MakeCommand(QStringLiteral("status.cgi")).MaxLength(), 110);
    // The serial link went with its transport.
    QCOMPARE(
        manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi"))).ErrorString(),
        QStringLiteral("Device not connected"));

    QVERIFY(manager->OpenConnectionBlocking());
    QCOMPARE(connected.Count(), 1);
    QVERIFY(manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi"))).Success());
    QCOMPARE(kiosk->LastRequest().link, TEmulatorRequest::Tcp);
    QCOMPARE(kiosk->TcpConnections(), 1);
}

void tst_CommandManager::keepsOpenLinkForSameLinkType()
{
    QVERIFY(Open(QStringLiteral("tcp")));
    TCommsManagerSettings same = EmulatorSettings(*kiosk, QStringLiteral("tcp"));
    // Only the PIN differs from the settings in use, so the new value must be taken over without
    // touching the transport.
    same.SetUserPin(QStringLiteral("4321"));
    QVERIFY(manager->SetConfig(same));
    QCOMPARE(manager->Settings().UserPin(), QStringLiteral("4321"));
    QVERIFY(manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi"))).Success());
    // Still the connection made by Open: a reconnect would have made it 2.
    QCOMPARE(kiosk->TcpConnections(), 1);
}

void tst_CommandManager::refusesUnknownLinkType()
{
    QVERIFY(Open(QStringLiteral("serial")));
    TCommsManagerSettings unknown = EmulatorSettings(*kiosk, QStringLiteral("serial"));
    // A link type the manager does not know. The whole change must be refused before anything is
    // replaced, so the old type stays and the open link goes on serving.
    unknown.SetLinkType(3);
    QVERIFY(!manager->SetConfig(unknown));
    QCOMPARE(manager->Settings().LinkType(), int(TCommsManagerSettings::LinkComPort));
    QVERIFY(manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi"))).Success());
}

void tst_CommandManager::closeOfClosedLinkReturnsPromptly()
{
    // Nothing has been opened yet, and closing still counts as a success rather than an error.
    QVERIFY(manager->CloseConnectionBlocking());
    QVERIFY(Open(QStringLiteral("serial")));
    QVERIFY(manager->CloseConnectionBlocking());
    QCOMPARE(
        manager->SendCommandBlocking(Command(manager, QStringLiteral("status.cgi"))).ErrorString(),
        QStringLiteral("Device not connected"));
}

void tst_CommandManager::openIsScheduledBeforeLinkOpens()
{
    QVERIFY(manager->SetConfig(EmulatorSettings(*kiosk, QStringLiteral("serial"))));
    SignalCount connected(manager, &TCommsManager::Connected);
    bool scheduled = false;
    int connectedAtReturn = -1;
    // Even in the manager thread the open runs later, from its event loop.
    InManagerThread(manager, [&] {
        // True means only that the open was queued. The count is read while this function still
        // occupies the manager thread, whose event loop therefore cannot have opened the link yet.
        scheduled = manager->OpenConnection();
        connectedAtReturn = connected.Count();
    });
    QVERIFY(scheduled);
    QCOMPARE(connectedAtReturn, 0);
    QTRY_COMPARE(connected.Count(), 1);
}

void tst_CommandManager::auxiliaryConstructorStartsOnEthernet()
{
    QCOMPARE(TCommsManager::LinkTypeNames(), QStringList({"USB", "COM Port", "Ethernet"}));
    // These managers live in the test's own thread and are never opened; only their starting
    // settings are looked at. A second argument of 0 gives the same COM port start as the default
    // constructor.
    TCommsManager plain(nullptr, 0);
    QCOMPARE(plain.Settings().LinkType(), int(TCommsManagerSettings::LinkComPort));
    QCOMPARE(plain.Settings().AccessLevel(), 128);

    // A value other than 0 starts on Ethernet with no host and port 0, so an address must be set
    // before it can connect.
    TCommsManager aux(nullptr, 7);
    const TCommsManagerSettings settings = aux.Settings();
    QCOMPARE(settings.LinkType(), int(TCommsManagerSettings::LinkEthernet));
    QCOMPARE(settings.AuxValue(), 7);
    QCOMPARE(settings.Host(), QString());
    QCOMPARE(settings.Port(), quint16(0));
    // The level has every bit set but 0x8000 and is negative as an int, so it is compared as
    // unsigned.
    QCOMPARE(quint32(settings.AccessLevel()), 0xFFFF7FFFu);
    QCOMPARE(aux.MakeCommand(QStringLiteral("status.cgi")).MaxLength(), 110);
}

QTEST_GUILESS_MAIN(tst_CommandManager)
#include "tst_commandmanager.moc"
