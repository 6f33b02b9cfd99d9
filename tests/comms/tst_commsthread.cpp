#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/handoff.h"
#include "tests/support/patience.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using Kestrova::TCommsConnectionManager;
using Kestrova::TCommsManagerSettings;
using Kestrova::TCommsThread;

namespace {

// A one-way signal between two threads that the race checker can follow.
class tLatch
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
    bool Wait(int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return opened.wait_for(lock, std::chrono::milliseconds(KestrovaTest::Patient(timeoutMs)),
                               [this] { return open; });
    }

private:
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

// A communication thread held between the end of its loop and its manager's shut-down, where
// the program is for a moment at exit.
class tEndingThread : public QThread
{
public:
    std::shared_ptr<TCommsConnectionManager> manager;
    tLatch created;
    tLatch loopEnded;
    tLatch shutDown;

protected:
    void run() override
    {
        manager = std::make_shared<TCommsConnectionManager>(nullptr);
        created.Open();
        exec();
        loopEnded.Open();
        shutDown.Wait();
        manager->ShutDown();
        // What the thread did comes before what follows a wait for its end.
        Kestrova::HandOff(this);
    }
};

// A call into the manager from another thread, and what it answered.
using tManagerCall = std::function<bool(TCommsConnectionManager &)>;

struct tCallState
{
    tLatch calling;
    tLatch returned;
    bool result = false;
};

} // namespace

Q_DECLARE_METATYPE(tManagerCall)

class TestCommsThread : public QObject
{
    Q_OBJECT

private slots:
    void publishesAManagerThatLivesInTheThreadUntilItsLoopEnds();
    void stopEndsTheThreadAndAHeldManagerOutlivesItDisarmed();
    void destroyingARunningThreadStopsItFirst();
    void callsIntoAThreadWhoseLoopEndedReturn_data();
    void callsIntoAThreadWhoseLoopEndedReturn();
};

void TestCommsThread::publishesAManagerThatLivesInTheThreadUntilItsLoopEnds()
{
    TCommsThread thread(nullptr);
    QVERIFY(!thread.Manager());

    // Counted in the thread that emits it; read once the published manager shows it happened.
    std::atomic<int> created{0};
    QObject::connect(
        &thread, &TCommsThread::CommsManagerCreated, &thread, [&created] { ++created; },
        Qt::DirectConnection);
    thread.start();
    QTRY_VERIFY(thread.Manager());
    QTRY_COMPARE(created.load(), 1);

    std::weak_ptr<TCommsConnectionManager> published = thread.Manager();
    {
        const std::shared_ptr<TCommsConnectionManager> manager = published.lock();
        QVERIFY(manager);
        QCOMPARE(manager->thread(), static_cast<QThread *>(&thread));
        QVERIFY(manager->thread() != QThread::currentThread());
    }

    thread.quit();
    QVERIFY(thread.wait(KestrovaTest::Patient(5000)));
    QVERIFY(!thread.Manager());
    // Nobody else held it, so the thread destroyed it on its way out.
    QVERIFY(published.expired());
}

void TestCommsThread::stopEndsTheThreadAndAHeldManagerOutlivesItDisarmed()
{
    TCommsThread thread(nullptr);
    thread.start();
    QTRY_VERIFY(thread.Manager());
    std::shared_ptr<TCommsConnectionManager> manager = thread.Manager();

    QVERIFY(thread.Stop());
    QVERIFY(thread.isFinished());
    QVERIFY(!thread.Manager());
    // Its link went with the thread: a request fails at once instead of waiting for a thread
    // that is gone.
    const Kestrova::TCommsManagerResult result
        = manager->SendCommandBlocking(manager->MakeCommand(QStringLiteral("status.cgi")));
    QVERIFY(!result.Success());
    manager.reset();
}

void TestCommsThread::destroyingARunningThreadStopsItFirst()
{
    auto thread = std::make_unique<TCommsThread>(nullptr);
    thread->start();
    QTRY_VERIFY(thread->Manager());
    // QThread aborts the program when it is destroyed running.
    thread.reset();
}

void TestCommsThread::callsIntoAThreadWhoseLoopEndedReturn_data()
{
    using tCall = tManagerCall;
    QTest::addColumn<tCall>("call");
    QTest::addColumn<bool>("expected");
    QTest::newRow("configuration") << tCall([](TCommsConnectionManager &manager) {
        return manager.SetConfig(TCommsManagerSettings());
    }) << false;
    QTest::newRow("request") << tCall([](TCommsConnectionManager &manager) {
        return manager.SendCommandBlocking(manager.MakeCommand(QStringLiteral("status.cgi")))
            .Success();
    }) << false;
    QTest::newRow("open") << tCall([](TCommsConnectionManager &manager) {
        return manager.OpenConnectionBlocking();
    }) << false;
    // Refused, or ended by the shut-down with no link left: closed either way.
    QTest::newRow("close") << tCall([](TCommsConnectionManager &manager) {
        manager.CloseConnectionBlocking();
        return !manager.LinkOpenOrOpening();
    }) << true;
}

// At exit another thread calls into the manager just as the communication thread's loop ends:
// the call returns, whether it came before the manager's shut-down or after.
void TestCommsThread::callsIntoAThreadWhoseLoopEndedReturn()
{
    QFETCH(tManagerCall, call);
    QFETCH(bool, expected);

    tEndingThread thread;
    thread.start();
    QVERIFY(thread.created.Wait());
    std::shared_ptr<TCommsConnectionManager> manager = thread.manager;
    thread.quit();
    QVERIFY(thread.loopEnded.Wait());

    // Shared with the caller, which is left behind if it never returns.
    auto state = std::make_shared<tCallState>();
    std::thread caller([state, call, manager] {
        state->calling.Open();
        const bool answered = call(*manager);
        state->result = answered;
        state->returned.Open();
    });
    QVERIFY(state->calling.Wait());
    thread.shutDown.Open();
    const bool ended = state->returned.Wait(20000);
    if (!ended)
        caller.detach();
    else
        caller.join();
    QVERIFY2(ended, "the call is still waiting on the ended thread");
    QCOMPARE(state->result, expected);
    QVERIFY(thread.wait(KestrovaTest::Patient(10000)));
    Kestrova::TakeOver(&thread);
    manager.reset();
}

QTEST_GUILESS_MAIN(TestCommsThread)
#include "tst_commsthread.moc"
