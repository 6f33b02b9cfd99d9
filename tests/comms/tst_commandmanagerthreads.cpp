#include "comms/TCommsManager.h"
#include "managerfixture.h"
#include "tests/support/patience.h"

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

private:
    TCommsCommand Command(const QString &text, int timeoutMs = 10000) const;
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

QTEST_GUILESS_MAIN(tst_CommandManagerThreads)
#include "tst_commandmanagerthreads.moc"
