/*
 * Drives a connection manager that lives in a communication thread against a small HTTP kiosk that
 * runs in the test's own thread. Each test starts from a fresh fixture, kiosk and thread, opens
 * the link and then polls the manager's published state until login, disconnect or the database
 * row shows up. The kiosk can answer only while this thread's event loop turns, which the QTRY
 * macros see to as they wait. The tests cover the state seen across threads, a stop during an
 * unanswered login, and a database file shared by two connections.
 */
#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "tests/comms/loginfixture.h"
#include "tests/support/emulator/TEmulatorAnswer.h"
#include "tests/support/emulator/TEmulatorRequest.h"
#include "tests/support/sqlfixture.h"

#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace Kestrova;

namespace {

// A kiosk answered from the test's own thread, so that the only threads are the test's and the
// communication thread: the login, status and diagnostics, or silence.
class tInlineKiosk : public QObject
{
public:
    bool Listen()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied; peer
            // ends up as the last one taken.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                peer = socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
            }
        });
        // With no port given the system picks a free one, which Port() then reports.
        return server.listen(QHostAddress::LocalHost);
    }
    quint16 Port() const { return server.serverPort(); }
    // The kiosk goes away.
    void Drop()
    {
        if (peer)
            peer->abort();
    }

    bool silent = false;
    // A plain int is enough, as the slots that count and the tests that read run in the same
    // thread.
    int requests = 0;

private:
    void Read(QTcpSocket *socket)
    {
        buffer += socket->readAll();
        int end;
        // TCP may split or join requests, so only what ends in a blank line is taken and the rest
        // stays for the next read. With the blank line found at 80, bytes 0 to 83 form the request
        // and are removed.
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            const TEmulatorRequest request = TEmulatorRequest::FromHttp(buffer.left(end + 4));
            buffer.remove(0, end + 4);
            ++requests;
            if (!silent)
                socket->write(Answer(request).Wire(QString()));
        }
    }

    static TEmulatorAnswer Answer(const TEmulatorRequest &request)
    {
        QByteArray inner;
        // Tested before the cgi name, so that a login.cgi request with getKey gets the key and not
        // the password reply.
        if (request.HasArgument(QStringLiteral("getKey")))
            inner = "<getKey value=\"5555\"/>";
        else if (request.cgi == QLatin1String("login.cgi"))
            inner = "<password value=\"service\"/>";
        else if (request.cgi == QLatin1String("status.cgi"))
            inner = "<Serial value=\"12345678\"/><Firmware value=\"1.1000\"/>";
        else if (request.cgi == QLatin1String("diagnostics.cgi"))
            inner = "<Serial value=\"12345678\"/><LogRecord value=\"3\"/><Firmware "
                    "value=\"1.1000\"/>";
        return TEmulatorAnswer::Success(request.cgi, inner);
    }

    QTcpServer server;
    QTcpSocket *peer = nullptr;
    QByteArray buffer;
};

} // namespace

// The connection manager in its communication thread, read and driven from the test's thread:
// these also run under ThreadSanitizer.
class TestConnectionManagerThreads : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoginFixture> fixture;
    std::unique_ptr<tInlineKiosk> kiosk;
    std::unique_ptr<TCommsThread> thread;
    std::shared_ptr<TCommsConnectionManager> manager;

    bool Open()
    {
        TCommsManagerSettings settings(64, QStringLiteral("4321"),
                                       TCommsManagerSettings::LinkEthernet);
        settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->Port()));
        return manager->SetConfig(settings) && manager->OpenConnection();
    }

private slots:
    void init()
    {
        fixture = std::make_unique<LoginFixture>();
        kiosk = std::make_unique<tInlineKiosk>();
        QVERIFY(kiosk->Listen());
        thread = std::make_unique<TCommsThread>(fixture->settings);
        thread->start();
        QTRY_VERIFY(thread->Manager());
        manager = thread->Manager();
    }

    // Runs in reverse order of init: the thread stops while the kiosk and the fixture's settings
    // still exist. After the test that stops the thread itself, Stop() is called a second time
    // here and must still return true.
    void cleanup()
    {
        manager.reset();
        if (thread)
            QVERIFY(thread->Stop());
        thread.reset();
        kiosk.reset();
        fixture.reset();
    }

    void publishesTheKioskToOtherThreadsAndForgetsItOnDisconnect()
    {
        QVERIFY(Open());
        QTRY_VERIFY_WITH_TIMEOUT(manager->IsLoggedIn(), 30000);
        QCOMPARE(manager->Status().Serial(), QStringLiteral("12345678"));
        QCOMPARE(manager->Diagnostics().LogRecord(), 3);
        QVERIFY(manager->FirmwareAtLeast(QStringLiteral("1.1000")));
        QCOMPARE(manager->DeviceState().State(), int(Database::TDeviceState::Online));
        QVERIFY(!manager->LogsPending());
        // The polls go on, and the state with them, while this thread keeps reading it.
        const int seen = kiosk->requests;
        // A count above the snapshot proves that a further request came in after the login.
        QTRY_VERIFY_WITH_TIMEOUT(kiosk->requests > seen && manager->Status().IsValid(), 30000);

        kiosk->Drop();
        QTRY_VERIFY_WITH_TIMEOUT(!manager->IsLoggedIn(), 30000);
        QTRY_VERIFY(!manager->Status().IsValid());
        QCOMPARE(manager->DeviceState().State(), int(Database::TDeviceState::UnknownState));
        QVERIFY(!manager->Diagnostics().IsValid());
    }

    void stopEndsALoginWaitingOnASilentKiosk()
    {
        kiosk->silent = true;
        QVERIFY(Open());
        // Once a request has arrived unanswered, the stop is sure to meet a login under way.
        QTRY_VERIFY(kiosk->requests >= 1);

        // The challenge would wait 5 s for each attempt; the stop ends the wait.
        std::weak_ptr<TCommsConnectionManager> held = manager;
        // The test's own reference has to go first, or held could not expire; its expiry then
        // shows that the stopped thread let go of the last one.
        manager.reset();
        QVERIFY(thread->Stop());
        QVERIFY(thread->isFinished());
        QVERIFY(held.expired());
    }

    void keepsTheDevicesRowThroughAConnectionOfItsOwn()
    {
        const QString file = fixture->Path() + QStringLiteral("/kvu.db");
        Database::TKVDatabase gui(fixture->settings, SqliteSettings(file));
        QVERIFY(gui.Initialise(true).IsOk());
        // Stored here, connected in the communication thread.
        manager->SetDatabaseConnection(SqliteSettings(file, QStringLiteral("Comms")));

        QVERIFY(Open());
        QTRY_VERIFY_WITH_TIMEOUT(manager->IsLoggedIn(), 30000);
        // No bookmark for a kiosk that reports record 3.
        QTRY_VERIFY(manager->LogsPending());
        QTRY_VERIFY(manager->DeviceState().DevicesID() >= 0);
        // The GUI's connection sees the row while the polls keep writing it.
        const QList<Database::TDeviceState> rows = gui.DeviceStateTable().GetAll();
        // Repeated polls must leave a single row for the device, not add one each time.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().Serial(), QStringLiteral("12345678"));
        QCOMPARE(rows.first().State(), int(Database::TDeviceState::Online));
    }
};

QTEST_GUILESS_MAIN(TestConnectionManagerThreads)
#include "tst_connectionmanagerthreads.moc"
