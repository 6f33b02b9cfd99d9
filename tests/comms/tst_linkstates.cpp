// The link's open and close under a technician's clicks, a USB watcher and a poll racing each
// other: against the kiosk emulator over a pseudo-terminal and over TCP, at the transport and
// at the command manager.

#include "comms/TCommsEthernet.h"
#include "comms/TCommsManager.h"
#include "comms/TCommsSerial.h"
#include "managerfixture.h"
#include "quicklinks.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using Kestrova::TCommsBase;
using Kestrova::TCommsCommand;
using Kestrova::TCommsEthernet;
using Kestrova::TCommsManager;
using Kestrova::TCommsManagerResult;
using Kestrova::TCommsReply;
using Kestrova::TCommsSerial;

namespace {

const QString Status = QStringLiteral("status.cgi");
const QString SendFailed = QStringLiteral("Failed to send command");

std::unique_ptr<TCommsBase> MakeLink(const QString &kind, const TKioskEmulator &kiosk)
{
    return MakeQuickLink(kind, kiosk, 300);
}

// What one send got back, in the link's own thread.
struct Answer
{
    int calls = 0;
    TCommsReply reply;
};

std::shared_ptr<Answer> Send(TCommsBase &link, const QString &text)
{
    auto answer = std::make_shared<Answer>();
    link.SendCommand(TCommsCommand(&link, text), [answer](TCommsReply reply) {
        ++answer->calls;
        answer->reply = reply;
    });
    return answer;
}

// Waits until the kiosk has accepted a TCP connection made after everything the link did so
// far: a connection the link started before it is counted by then too.
int ConnectionsSoFar(TKioskEmulator &kiosk)
{
    const int before = kiosk.TcpConnections();
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, kiosk.TcpPort());
    if (!probe.waitForConnected(KestrovaTest::Patient(1250))
        || !QTest::qWaitFor([&] { return kiosk.TcpConnections() > before; },
                            KestrovaTest::Patient(5000)))
        return -1;
    return kiosk.TcpConnections() - 1;
}

} // namespace

class TestLinkStates : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondOpenOfAnOpenLinkChangesNothing_data();
    void secondOpenOfAnOpenLinkChangesNothing();
    void callsDuringTheHostLookup_data();
    void callsDuringTheHostLookup();
    void closeRefusedForTheLockIsCarriedOutWhenItFrees_data();
    void closeRefusedForTheLockIsCarriedOutWhenItFrees();

private:
    std::unique_ptr<TKioskEmulator> kiosk;
};

void TestLinkStates::init()
{
    kiosk = std::make_unique<TKioskEmulator>();
    QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
}

void TestLinkStates::cleanup()
{
    kiosk.reset();
}

void TestLinkStates::secondOpenOfAnOpenLinkChangesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("throughManager");
    QTest::newRow("serial transport") << "serial" << false;
    QTest::newRow("tcp transport") << "tcp" << false;
    QTest::newRow("serial manager") << "serial" << true;
    QTest::newRow("tcp manager") << "tcp" << true;
}

// A command is in flight to a kiosk that stays silent when the link is asked to open again:
// the command still ends with its own time-out, and the link stays open and usable.
void TestLinkStates::secondOpenOfAnOpenLinkChangesNothing()
{
    QFETCH(QString, kind);
    QFETCH(bool, throughManager);
    kiosk->ScriptSilent(1, Status);

    if (!throughManager) {
        const auto link = MakeLink(kind, *kiosk);
        QSignalSpy connected(link.get(), &TCommsBase::Connected);
        QSignalSpy disconnected(link.get(), &TCommsBase::Disconnected);
        link->OpenConnection();
        QTRY_VERIFY(link->IsConnected());
        const auto inFlight = Send(*link, Status);
        link->OpenConnection();
        QVERIFY(link->IsConnected());
        QVERIFY(link->IsBusy());
        QTRY_COMPARE_WITH_TIMEOUT(inFlight->calls, 1, 10000);
        QCOMPARE(inFlight->reply.ErrorString(), SendFailed);
        const auto next = Send(*link, Status);
        QTRY_COMPARE_WITH_TIMEOUT(next->calls, 1, 10000);
        QVERIFY(next->reply.Success());
        QCOMPARE(connected.count(), 1);
        QCOMPARE(disconnected.count(), 0);
        // The first connection, and the new one the next request took after the time-out.
        if (kind == QLatin1String("tcp"))
            QCOMPARE(ConnectionsSoFar(*kiosk), 2);
        return;
    }

    ManagerThread thread;
    TCommsManager *manager = thread.Start();
    QVERIFY(manager->SetConfig(EmulatorSettings(*kiosk, kind)));
    QVERIFY(manager->OpenConnectionBlocking());
    SignalCount disconnected(manager, &TCommsManager::Disconnected);
    // As a poll tick meets an open queued just before its request: the request goes out at
    // once, the open is served after it.
    Outcome inFlight;
    bool reopened = false;
    InManagerThread(manager, [&] {
        reopened = manager->OpenConnection();
        manager->SendCommand(manager->MakeCommand(Status),
                             [&inFlight](TCommsManagerResult result) { inFlight.Set(result); });
    });
    QVERIFY(reopened);
    QVERIFY(inFlight.Wait());
    QCOMPARE(inFlight.Result().ErrorString(), SendFailed);
    // The lock is free again and the link open.
    QVERIFY(manager->OpenConnectionBlocking());
    const TCommsManagerResult next = manager->SendCommandBlocking(manager->MakeCommand(Status));
    QVERIFY2(next.Success(), qPrintable(next.ErrorString()));
    QCOMPARE(disconnected.Count(), 0);
    if (kind == QLatin1String("tcp"))
        QCOMPARE(ConnectionsSoFar(*kiosk), 2);
}

void TestLinkStates::callsDuringTheHostLookup_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("connections");
    QTest::newRow("close: the link never opens") << "CloseConnection" << 0;
    QTest::newRow("second open: one connection") << "OpenConnection" << 1;
}

// The TCP link serves its thread's events while it looks a host name up, so a close or
// another open can come in the middle of its open.
void TestLinkStates::callsDuringTheHostLookup()
{
    QFETCH(QString, call);
    QFETCH(int, connections);

    TQuickEthernet link(300);
    link.SetHostName(QStringLiteral("kiosk"), kiosk->TcpPort());
    QSignalSpy connected(&link, &TCommsBase::Connected);
    QSignalSpy disconnected(&link, &TCommsBase::Disconnected);
    QSignalSpy errors(&link, &TCommsBase::Error);
    int lookups = 0;
    link.SetResolver([&](const QString &) {
        ++lookups;
        // The look-up ends once the call has been served.
        bool served = false;
        QMetaObject::invokeMethod(&link, call.toLatin1().constData(), Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            &link, [&served] { served = true; }, Qt::QueuedConnection);
        served = QTest::qWaitFor([&served] { return served; }, KestrovaTest::Patient(5000));
        return QHostAddress(QHostAddress::LocalHost);
    });
    link.OpenConnection();

    QCOMPARE(lookups, 1);
    if (connections == 0) {
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!link.IsOpening());
    } else {
        QTRY_COMPARE(connected.count(), 1);
        const auto answer = Send(link, Status);
        QTRY_COMPARE(answer->calls, 1);
        QVERIFY(answer->reply.Success());
    }
    QCOMPARE(ConnectionsSoFar(*kiosk), connections);
    QCoreApplication::processEvents();
    QCOMPARE(connected.count(), connections);
    QCOMPARE(link.IsConnected(), connections == 1);
    QVERIFY(errors.isEmpty());
    // Nothing went to the kiosk but the request sent here.
    QCOMPARE(kiosk->RequestCount(), connections);
}

void TestLinkStates::closeRefusedForTheLockIsCarriedOutWhenItFrees_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("serial") << "serial";
    QTest::newRow("tcp") << "tcp";
}

// A request holds the lock past the close's second of waiting: the close is refused, held,
// and carried out once the request has ended.
void TestLinkStates::closeRefusedForTheLockIsCarriedOutWhenItFrees()
{
    QFETCH(QString, kind);
    ManagerThread thread;
    TCommsManager *manager = thread.Start();
    QVERIFY(manager->SetConfig(EmulatorSettings(*kiosk, kind)));
    QVERIFY(manager->OpenConnectionBlocking());
    SignalCount disconnected(manager, &TCommsManager::Disconnected);

    // The request's callback runs before the lock is returned; it holds it until let go.
    QSemaphore letGo;
    Outcome request;
    manager->SendCommand(manager->MakeCommand(Status), [&](TCommsManagerResult result) {
        letGo.tryAcquire(1, KestrovaTest::Patient(7500));
        request.Set(result);
    });
    QVERIFY(!manager->CloseConnection());
    manager->CloseConnectionWhenFree();
    QVERIFY(manager->LinkOpenOrOpening());
    QCOMPARE(disconnected.Count(), 0);

    letGo.release();
    QVERIFY(request.Wait());
    QVERIFY2(request.Result().Success(), qPrintable(request.Result().ErrorString()));
    QTRY_COMPARE(disconnected.Count(), 1);
    QVERIFY(!manager->LinkOpenOrOpening());
    QCOMPARE(manager->SendCommandBlocking(manager->MakeCommand(Status)).ErrorString(),
             QStringLiteral("Device not connected"));
}

QTEST_GUILESS_MAIN(TestLinkStates)
#include "tst_linkstates.moc"
