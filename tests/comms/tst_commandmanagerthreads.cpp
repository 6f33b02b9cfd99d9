#include "comms/TCommsManager.h"
#include "managerfixture.h"
#include "tests/support/patience.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

using Kestrova::TCommsCommand;
using Kestrova::TCommsCommandLong;
using Kestrova::TCommsManager;
using Kestrova::TCommsManagerResult;
using Kestrova::TCommsManagerSettings;

// The command manager's hand-offs between threads, with nothing but the manager, its thread
// and, where a request must stay in flight, a loopback peer that never answers. These also
// run under ThreadSanitizer.
class tst_CommandManagerThreads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void callersInThreeThreadsAreServedInTurn();
    void lockHeldPastTimeoutFailsInEveryThread();
    void requestFromCompletionCallbackFails();
    void managerThreadServesHolderWhileItWaits();
    void commandsAreMadeWhileLinkTypeChanges();
    void stoppingManagerThreadEndsWaitingRequest();
    void waitForTheTurnServesTheCallersEvents_data();
    void waitForTheTurnServesTheCallersEvents();
    void refusalAtTheTimeOutComesInsideANestedWait();
    void callerWhoseLoopStopsStillWaitsItsTurn();
    void callbackFormRunsNoEventOfItsCaller();
    void stoppingManagerThreadEndsAWaitForTheTurn();

private:
    TCommsCommand Command(const QString &text, int timeoutMs = 10000) const;
    // Makes one request of the kind ("command", "long", "configuration", "close") that waits at
    // most the time-out for its turn (the command's own; a second for the others), and gives
    // what came of it: the failure text of a command, "done" or "refused" for the others.
    QString Ask(const QString &kind, int timeoutMs);
    // Opens a TCP link to a peer that takes requests and never answers.
    bool OpenSilentLink();
    // Starts a request from another thread that holds the lock until the peer goes.
    std::unique_ptr<Worker> HoldLock(Outcome &outcome);

    std::unique_ptr<ManagerThread> commsThread;
    TCommsManager *manager = nullptr;
    std::unique_ptr<QTcpServer> server;
    QTcpSocket *peer = nullptr;
};

void tst_CommandManagerThreads::init()
{
    commsThread = std::make_unique<ManagerThread>();
    manager = commsThread->Start();
}

void tst_CommandManagerThreads::cleanup()
{
    commsThread.reset();
    manager = nullptr;
    peer = nullptr;
    server.reset();
}

TCommsCommand tst_CommandManagerThreads::Command(const QString &text, int timeoutMs) const
{
    TCommsCommand command = manager->MakeCommand(text);
    command.SetTimeout(timeoutMs);
    return command;
}

bool tst_CommandManagerThreads::OpenSilentLink()
{
    server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress::LocalHost))
        return false;
    TCommsManagerSettings settings;
    settings.SetLinkType(TCommsManagerSettings::LinkEthernet);
    settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(server->serverPort()));
    if (!manager->SetConfig(settings) || !manager->OpenConnectionBlocking())
        return false;
    if (!server->hasPendingConnections()
        && !server->waitForNewConnection(KestrovaTest::Patient(1250)))
        return false;
    peer = server->nextPendingConnection();
    return peer != nullptr;
}

std::unique_ptr<Worker> tst_CommandManagerThreads::HoldLock(Outcome &outcome)
{
    auto holder = std::make_unique<Worker>([this, &outcome] {
        outcome.Set(manager->SendCommandBlocking(Command(QStringLiteral("hold.cgi"))));
    });
    holder->start();
    return holder;
}

QString tst_CommandManagerThreads::Ask(const QString &kind, int timeoutMs)
{
    if (kind == QLatin1String("command"))
        return manager->SendCommandBlocking(Command(QStringLiteral("status.cgi"), timeoutMs))
            .ErrorString();
    if (kind == QLatin1String("long")) {
        TCommsCommandLong command = manager->MakeLongCommand();
        command.start.SetText(QStringLiteral("msg.cgi"));
        command.start.SetTimeout(timeoutMs);
        command.argumentName = QStringLiteral("t");
        command.argumentValue = QStringLiteral("hello");
        return manager->SendCommandLongBlocking(command).ErrorString();
    }
    const bool done = kind == QLatin1String("configuration")
                          ? manager->SetConfig(manager->Settings())
                          : manager->CloseConnection();
    return done ? QStringLiteral("done") : QStringLiteral("refused");
}

void tst_CommandManagerThreads::callersInThreeThreadsAreServedInTurn()
{
    // A closed link answers every request at once, so the hand-offs themselves are what runs.
    constexpr int Rounds = 40;
    std::atomic<int> wrong{0};
    const auto check = [&wrong](const TCommsManagerResult &result) {
        if (result.ErrorString() != QLatin1String("Device not connected")) {
            qWarning() << "unexpected:" << result.ErrorString();
            ++wrong;
        }
    };
    const auto body = [&] {
        for (int i = 0; i < Rounds; ++i) {
            check(manager->SendCommandBlocking(Command(QStringLiteral("status.cgi"))));
            if (i % 4 == 0) {
                TCommsCommandLong command = manager->MakeLongCommand();
                command.start.SetText(QStringLiteral("msg.cgi"));
                command.argumentName = QStringLiteral("t");
                command.argumentValue = QString(200, QLatin1Char('m'));
                check(manager->SendCommandLongBlocking(command));
            }
        }
    };
    Worker first(body);
    Worker second(body);
    first.start();
    second.start();
    InManagerThread(manager, body);
    body();
    first.Finish();
    second.Finish();
    QCOMPARE(wrong.load(), 0);
    QTRY_VERIFY(!manager->IsBusy());
}

void tst_CommandManagerThreads::lockHeldPastTimeoutFailsInEveryThread()
{
    QVERIFY(OpenSilentLink());
    Outcome held;
    auto holder = HoldLock(held);
    QTRY_VERIFY(manager->IsBusy());

    QCOMPARE(manager->SendCommandBlocking(Command(QStringLiteral("status.cgi"), 200)).ErrorString(),
             QStringLiteral("Failed to grab manager mutex"));
    TCommsManagerResult fromManagerThread;
    InManagerThread(manager, [&] {
        fromManagerThread
            = manager->SendCommandBlocking(Command(QStringLiteral("status.cgi"), 200));
    });
    QCOMPARE(fromManagerThread.ErrorString(), QStringLiteral("Failed to grab manager mutex"));
    TCommsCommandLong command = manager->MakeLongCommand();
    command.start.SetText(QStringLiteral("msg.cgi"));
    command.start.SetTimeout(0);
    QCOMPARE(manager->SendCommandLongBlocking(command).ErrorString(),
             QStringLiteral("Failed to grab manager long mutex"));

    // The peer goes: the request in flight ends, and with it the lock.
    peer->abort();
    QVERIFY(held.Wait());
    holder->Finish();
    QCOMPARE(held.Result().ErrorString(), QStringLiteral("Lost connection"));
    QTRY_VERIFY(!manager->IsBusy());
    QCOMPARE(
        manager->SendCommandBlocking(Command(QStringLiteral("status.cgi"), 2000)).ErrorString(),
        QStringLiteral("Device not connected"));
}

void tst_CommandManagerThreads::requestFromCompletionCallbackFails()
{
    Outcome outer;
    Outcome inner;
    manager->SendCommand(Command(QStringLiteral("status.cgi")), [&](TCommsManagerResult result) {
        inner.Set(manager->SendCommandBlocking(Command(QStringLiteral("diagnostics.cgi"), 100)));
        outer.Set(result);
    });
    QVERIFY(outer.Wait());
    QCOMPARE(outer.Result().ErrorString(), QStringLiteral("Device not connected"));
    QCOMPARE(inner.Result().ErrorString(), QStringLiteral("Failed to grab manager mutex"));
}

void tst_CommandManagerThreads::managerThreadServesHolderWhileItWaits()
{
    // Another thread takes the lock while the manager thread is busy; its request can only run
    // once the manager thread serves its events. The manager thread's own request, made while
    // the other holds the lock, must serve them while it waits: sitting on them, it would wait
    // out its time-out and fail to get the lock.
    Outcome other;
    Worker worker(
        [&] { other.Set(manager->SendCommandBlocking(Command(QStringLiteral("config.cgi")))); });
    TCommsManagerResult own;
    int probes = 0;
    InManagerThread(manager, [&] {
        worker.start();
        probes = AwaitLockHeldElsewhere(manager, QStringLiteral("probe.cgi"));
        if (probes >= 0)
            own = manager->SendCommandBlocking(Command(QStringLiteral("status.cgi"), 5000));
    });
    worker.Finish();
    QVERIFY(probes >= 0);
    QCOMPARE(other.Result().ErrorString(), QStringLiteral("Device not connected"));
    QCOMPARE(own.ErrorString(), QStringLiteral("Device not connected"));
}

void tst_CommandManagerThreads::commandsAreMadeWhileLinkTypeChanges()
{
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> made{0};
    Worker maker([&] {
        while (!stop) {
            const int limit = manager->MakeCommand(QStringLiteral("status.cgi")).MaxLength();
            const int type = manager->Settings().LinkType();
            if ((limit != 63 && limit != 110) || (type != 1 && type != 2))
                ++wrong;
            manager->SetFirmwareVersion(QStringLiteral("1.1000"));
            ++made;
        }
    });
    maker.start();
    TCommsManagerSettings serial;
    TCommsManagerSettings tcp;
    tcp.SetLinkType(TCommsManagerSettings::LinkEthernet);
    for (int i = 0; i < 20; ++i) {
        QVERIFY(manager->SetConfig(i % 2 ? serial : tcp));
        QVERIFY(manager->FirmwareVersion().isEmpty()
                || manager->FirmwareVersion() == QLatin1String("1.1000"));
    }
    QTRY_VERIFY(made > 0);
    stop = true;
    maker.Finish();
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(manager->Settings().LinkType(), int(TCommsManagerSettings::LinkComPort));
    QCOMPARE(manager->MakeCommand(QStringLiteral("status.cgi")).MaxLength(), 63);
}

void tst_CommandManagerThreads::stoppingManagerThreadEndsWaitingRequest()
{
    QVERIFY(OpenSilentLink());
    // The thread ends its own loop as soon as the request is in flight.
    ManagerThread *thread = commsThread.get();
    InManagerThread(manager, [this, thread] {
        auto *watch = new QTimer(manager);
        TCommsManager *watched = manager;
        connect(watch, &QTimer::timeout, watched, [watched, thread] {
            if (watched->IsBusy())
                thread->QuitFromInside();
        });
        watch->start(5);
    });
    const TCommsManagerResult result
        = manager->SendCommandBlocking(Command(QStringLiteral("status.cgi")));
    QCOMPARE(result.ErrorString(), QStringLiteral("Lost connection"));
    QVERIFY(commsThread->wait(KestrovaTest::Patient(5000)));
}

void tst_CommandManagerThreads::waitForTheTurnServesTheCallersEvents_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("inWorker");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("refused");
    const QString mutex = QStringLiteral("Failed to grab manager mutex");
    QTest::newRow("command") << "command" << false << 300 << mutex;
    QTest::newRow("long command") << "long" << false << 300
                                  << QStringLiteral("Failed to grab manager long mutex");
    QTest::newRow("configuration") << "configuration" << false << 1000 << "refused";
    QTest::newRow("close") << "close" << false << 1000 << "refused";
    QTest::newRow("command of a thread without a loop of its own")
        << "command" << true << 300 << mutex;
}

// A request waiting for its turn behind another thread's serves its own thread's events
// meanwhile, as a request waiting for its end does, and is still refused at its time-out.
void tst_CommandManagerThreads::waitForTheTurnServesTheCallersEvents()
{
    QFETCH(QString, kind);
    QFETCH(bool, inWorker);
    QFETCH(int, timeoutMs);
    QFETCH(QString, refused);
    QVERIFY(OpenSilentLink());
    Outcome held;
    auto holder = HoldLock(held);
    QTRY_VERIFY(manager->IsBusy());

    QString outcome;
    qint64 waited = 0;
    int ticks = 0;
    const auto body = [&] {
        QTimer tick;
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, &tick, [&ticks] { ++ticks; });
        tick.start();
        QElapsedTimer clock;
        clock.start();
        outcome = Ask(kind, timeoutMs);
        waited = clock.elapsed();
    };
    if (inWorker) {
        Worker caller(body);
        caller.start();
        caller.Finish();
    } else {
        body();
    }
    QCOMPARE(outcome, refused);
    QVERIFY2(waited >= timeoutMs - 20 && waited < timeoutMs + KestrovaTest::Patient(500),
             qPrintable(QString::number(waited)));
    QVERIFY2(ticks > 0, qPrintable(QString::number(waited)));

    peer->abort();
    QVERIFY(held.Wait());
    holder->Finish();
    QCOMPARE(held.Result().ErrorString(), QStringLiteral("Lost connection"));
}

// While a request waits for its turn, an event of its thread makes a second request, which
// waits behind it; the first is refused at its time-out all the same, not served once the lock
// frees while the second still waits, and the second is served after the holder.
void tst_CommandManagerThreads::refusalAtTheTimeOutComesInsideANestedWait()
{
    QVERIFY(OpenSilentLink());
    Outcome held;
    auto holder = HoldLock(held);
    QTRY_VERIFY(manager->IsBusy());

    TCommsManagerResult inner;
    bool innerMade = false;
    QTimer::singleShot(0, this, [&] {
        innerMade = true;
        // The lock frees well after the first request's time-out, while this one waits.
        QTimer::singleShot(600, this, [this] { peer->abort(); });
        inner = manager->SendCommandBlocking(Command(QStringLiteral("inner.cgi"), 5000));
    });
    const TCommsManagerResult outer
        = manager->SendCommandBlocking(Command(QStringLiteral("outer.cgi"), 300));
    QVERIFY(innerMade);
    QCOMPARE(outer.ErrorString(), QStringLiteral("Failed to grab manager mutex"));
    QCOMPARE(inner.ErrorString(), QStringLiteral("Device not connected"));
    QVERIFY(held.Wait());
    holder->Finish();
    QCOMPARE(held.Result().ErrorString(), QStringLiteral("Lost connection"));
}

// A thread told to stop runs no loop any more: its request still waits for the turn, and is
// refused only at its time-out.
void tst_CommandManagerThreads::callerWhoseLoopStopsStillWaitsItsTurn()
{
    QVERIFY(OpenSilentLink());
    Outcome held;
    auto holder = HoldLock(held);
    QTRY_VERIFY(manager->IsBusy());

    QString outcome;
    qint64 waited = 0;
    Worker stopping([&] {
        QThread::currentThread()->quit();
        QElapsedTimer clock;
        clock.start();
        outcome = Ask(QStringLiteral("command"), 300);
        waited = clock.elapsed();
    });
    stopping.start();
    stopping.Finish();
    QCOMPARE(outcome, QStringLiteral("Failed to grab manager mutex"));
    QVERIFY2(waited >= 280 && waited < 300 + KestrovaTest::Patient(500),
             qPrintable(QString::number(waited)));

    peer->abort();
    QVERIFY(held.Wait());
    holder->Finish();
}

// The callback form waits for its turn without serving this thread's events: an event posted
// here before it, as a completion posts one to end a wait of the caller's own, comes after it
// returns, whether the request was refused or served.
void tst_CommandManagerThreads::callbackFormRunsNoEventOfItsCaller()
{
    QVERIFY(OpenSilentLink());
    Outcome held;
    auto holder = HoldLock(held);
    QTRY_VERIFY(manager->IsBusy());

    bool posted = false;
    QMetaObject::invokeMethod(
        this, [&posted] { posted = true; }, Qt::QueuedConnection);
    QString refused;
    manager->SendCommand(
        Command(QStringLiteral("status.cgi"), 200),
        [&refused](TCommsManagerResult result) { refused = result.ErrorString(); });
    QCOMPARE(refused, QStringLiteral("Failed to grab manager mutex"));
    QVERIFY(!posted);
    TCommsCommandLong command = manager->MakeLongCommand();
    command.start.SetText(QStringLiteral("msg.cgi"));
    command.start.SetTimeout(200);
    manager->SendCommandLong(command, [](TCommsManagerResult) {});
    QVERIFY(!posted);
    QTRY_VERIFY(posted);

    peer->abort();
    QVERIFY(held.Wait());
    holder->Finish();
    posted = false;
    QMetaObject::invokeMethod(
        this, [&posted] { posted = true; }, Qt::QueuedConnection);
    Outcome served;
    manager->SendCommand(Command(QStringLiteral("status.cgi")),
                         [&served](TCommsManagerResult result) { served.Set(result); });
    QVERIFY(!posted);
    QVERIFY(served.Wait());
    QCOMPARE(served.Result().ErrorString(), QStringLiteral("Device not connected"));
    QTRY_VERIFY(posted);
}

// The manager thread stops while a request of this thread waits for its turn behind another's:
// the wait ends at once, the request never sent, and the one in flight ends as a lost link.
void tst_CommandManagerThreads::stoppingManagerThreadEndsAWaitForTheTurn()
{
    QVERIFY(OpenSilentLink());
    Outcome held;
    auto holder = HoldLock(held);
    QTRY_VERIFY(manager->IsBusy());

    ManagerThread *thread = commsThread.get();
    QTimer::singleShot(100, this, [thread] { thread->Stop(); });
    QElapsedTimer clock;
    clock.start();
    const TCommsManagerResult queued
        = manager->SendCommandBlocking(Command(QStringLiteral("queued.cgi"), 5000));
    const qint64 waited = clock.elapsed();
    QCOMPARE(queued.ErrorString(), QStringLiteral("Failed to send"));
    QVERIFY2(waited < 4000, qPrintable(QString::number(waited)));
    QVERIFY(held.Wait());
    holder->Finish();
    QCOMPARE(held.Result().ErrorString(), QStringLiteral("Lost connection"));
    QVERIFY(commsThread->wait(KestrovaTest::Patient(5000)));
}

QTEST_GUILESS_MAIN(tst_CommandManagerThreads)
#include "tst_commandmanagerthreads.moc"
