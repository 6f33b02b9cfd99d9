#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

using Kestrova::TCommsConnectionManager;
using Kestrova::TCommsThread;

class TestCommsThread : public QObject
{
    Q_OBJECT

private slots:
    void publishesAManagerThatLivesInTheThreadUntilItsLoopEnds();
    void stopEndsTheThreadAndAHeldManagerOutlivesItDisarmed();
    void destroyingARunningThreadStopsItFirst();
};

void TestCommsThread::publishesAManagerThatLivesInTheThreadUntilItsLoopEnds()
{
    TCommsThread thread(nullptr);
    QVERIFY(!thread.Manager());

    // Counted in the thread that emits it; read once the published manager shows it happened.
    std::atomic<int> created{0};
    QObject::connect(&thread, &TCommsThread::CommsManagerCreated, &thread, [&created] { ++created; },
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
    QVERIFY(thread.wait(5000));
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
    const Kestrova::TCommsManagerResult result = manager->SendCommandBlocking(manager->MakeCommand(QStringLiteral("status.cgi")));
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

QTEST_GUILESS_MAIN(TestCommsThread)
#include "tst_commsthread.moc"
