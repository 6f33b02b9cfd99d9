/*
 * Runs a real TCommsConnectionManager in its own thread against an emulated kiosk, over a serial
 * line or TCP. The manager logs in, then polls status and diagnostics in turn; the tests watch
 * this from three sides: the manager's signals, the requests the kiosk received and the rows in
 * the database. Signals are queued into the test's thread, so they arrive only while a test waits
 * in the event loop. Each test gets a new set of objects from init, and cleanup takes them down in
 * an order that matters. Kiosk behaviour is normally scripted before the link opens, as the first
 * poll follows the login at once.
 */
#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/TNVXRS232Comms.h"
#include "comms/accesslevel.h"
#include "database/TDeviceState.h"
#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"
#include "records/TLastLogRecord.h"
#include "tests/comms/loginfixture.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/fedportlist.h"
#include "tests/support/patience.h"
#include "tests/support/sqlfixture.h"

#include <QtTest>

#include <memory>

using namespace Kestrova;
using Database::TDeviceState;
using Database::TKVDatabase;

namespace {

// The manager's signals as the GUI thread receives them: queued into this thread, in order.
class tSignalLog : public QObject
{
public:
    explicit tSignalLog(TCommsConnectionManager *manager)
    {
        // Makes a slot that notes one name. Each connection names this object as its context, so
        // the slots run in the test's thread and the lists need no lock; the connections also end
        // with this object.
        const auto note = [this](const QString &name) { return [this, name] { names << name; }; };
        connect(manager, &TCommsConnectionManager::LoggedIn, this, note(QStringLiteral("LoggedIn")),
                Qt::QueuedConnection);
        connect(manager, &TCommsConnectionManager::AttemptingConnection, this,
                note(QStringLiteral("AttemptingConnection")), Qt::QueuedConnection);
        connect(manager, &TCommsConnectionManager::PortsChanged, this,
                note(QStringLiteral("PortsChanged")), Qt::QueuedConnection);
        connect(manager, &TCommsManager::Connected, this, note(QStringLiteral("Connected")),
                Qt::QueuedConnection);
        connect(manager, &TCommsManager::Disconnected, this, note(QStringLiteral("Disconnected")),
                Qt::QueuedConnection);
        connect(
            manager, &TCommsConnectionManager::StatusChanged, this,
            [this](TStatus status) {
                // The name is noted along with the value, so a test can check the order across
                // different signals as well as the record.
                names << QStringLiteral("StatusChanged");
                statuses << status;
            },
            Qt::QueuedConnection);
        connect(
            manager, &TCommsConnectionManager::DiagnosticsChanged, this,
            [this](TDiagnostics diagnostics) {
                names << QStringLiteral("DiagnosticsChanged");
                diagnosticsList << diagnostics;
            },
            Qt::QueuedConnection);
        connect(
            manager, &TCommsManager::Error, this,
            [this](int code, const QString &text) {
                names << QStringLiteral("Error");
                errors << qMakePair(code, text);
            },
            Qt::QueuedConnection);
    }

    QStringList names;
    QList<TStatus> statuses;
    QList<TDiagnostics> diagnosticsList;
    QList<QPair<int, QString>> errors;
};

QStringList Texts(const QList<TEmulatorRequest> &requests)
{
    QStringList texts;
    for (const TEmulatorRequest &request : requests)
        texts << request.text;
    return texts;
}

// The digits are repeated literally in the SQL check and in the expected rows below, so a change
// here has to be made there too.
const QString Serial = QStringLiteral("12345678");

} // namespace

class TestConnectionManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoginFixture> fixture;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TFedPortList> portList;
    std::unique_ptr<TCommsThread> thread;
    // A second owner beside the thread itself. It has to be let go before the thread stops if the
    // thread is to destroy the manager on its way out.
    std::shared_ptr<TCommsConnectionManager> manager;
    std::unique_ptr<tSignalLog> log;

    // Any link other than "tcp" means serial. The PIN is the one init gives to the kiosk's user,
    // so a login succeeds unless a test changes either side. Port and path are read from the
    // emulator at each call and are therefore current.
    TCommsManagerSettings LinkSettings(const QString &link) const
    {
        TCommsManagerSettings settings(64, QStringLiteral("4321"),
                                       TCommsManagerSettings::LinkComPort);
        if (link == QLatin1String("tcp")) {
            settings.SetLinkType(TCommsManagerSettings::LinkEthernet);
            settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        } else {
            settings.SetSerialPortName(kiosk->SerialPath());
        }
        return settings;
    }

    // True means that the opening was accepted, not that the kiosk let us in: the login runs on in
    // the manager's thread, and in the failed login tests this returns true as well.
    bool Open(const QString &link)
    {
        return manager->SetConfig(LinkSettings(link)) && manager->OpenConnection();
    }

    // Runs the event loop while it waits, which is what delivers the queued signals. It looks
    // through the whole log, so a LoggedIn from earlier satisfies it at once; a test that logs in
    // again clears the names first.
    bool WaitLoggedIn()
    {
        return QTest::qWaitFor([this] { return log->names.contains(QStringLiteral("LoggedIn")); },
                               KestrovaTest::Patient(10000));
    }

    // The texts of the requests received after the first count.
    QStringList TextsFrom(int count) const { return Texts(kiosk->Requests()).mid(count); }

    QString DatabaseFile() const { return fixture->Path() + QStringLiteral("/kvu.db"); }

    // A database at the current version, which the manager then connects to.
    std::unique_ptr<TKVDatabase> MakeDatabase()
    {
        // This connection belongs to the test's thread. The manager is given settings for the same
        // file and opens its own.
        auto database
            = std::make_unique<TKVDatabase>(fixture->settings, SqliteSettings(DatabaseFile()));
        if (!database->Initialise(true).IsOk())
            return nullptr;
        return database;
    }

private slots:
    void init()
    {
        fixture = std::make_unique<LoginFixture>();
        kiosk = std::make_unique<TKioskEmulator>();
        // A failure returns from init here, with the members below still null.
        QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        state->SetLoginConstants(LoginFixture::Constants());
        // With a fixed challenge, the PIN 4321 and the fixture's constants the hashed answer is
        // the same in every run; the login test expects 27632.
        state->SetChallenge(QStringLiteral("5555"));
        state->SetUser(QStringLiteral("4321"), QStringLiteral("service"));
        state->SetSerial(Serial);

        // In place before the thread starts, so that the manager's port watcher meets the fed list
        // from its first look and not the ports of the machine.
        portList = std::make_unique<TFedPortList>();

        thread = std::make_unique<TCommsThread>(fixture->settings);
        QSignalSpy created(thread.get(), &TCommsThread::CommsManagerCreated);
        thread->start();
        // The manager is created inside the new thread, so it may not exist yet when start
        // returns.
        QTRY_VERIFY(thread->Manager());
        manager = thread->Manager();
        // Connected before a test opens the link, so nothing from Connected onwards is missed.
        log = std::make_unique<tSignalLog>(manager.get());
    }

    void cleanup()
    {
        // The test's share of the manager goes before Stop, and the log that listens to it goes
        // first.
        log.reset();
        manager.reset();
        // Null if init gave up early. The test of the silent kiosk has already stopped its thread,
        // so Stop must succeed on a finished thread too.
        if (thread)
            QVERIFY(thread->Stop());
        thread.reset();
        // Kept until the thread has ended, as the port watcher may look at it up to then.
        portList.reset();
        // The kiosk's thread may still be answering a request with the state's handlers.
        kiosk.reset();
        state.reset();
        fixture.reset();
    }

    void logsInThenPollsStatusAndDiagnosticsInTurn_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("serial") << "serial";
        QTest::newRow("tcp") << "tcp";
    }

    void logsInThenPollsStatusAndDiagnosticsInTurn()
    {
        QFETCH(QString, link);
        QVERIFY(Open(link));
        QVERIFY(WaitLoggedIn());

        // The records of the first two polls come before LoggedIn.
        QCOMPARE(log->names.mid(0, 4),
                 QStringList({QStringLiteral("Connected"), QStringLiteral("StatusChanged"),
                              QStringLiteral("DiagnosticsChanged"), QStringLiteral("LoggedIn")}));
        // Read without a wait: signals arrive in the order they were sent, so an error from the
        // login would be in the log ahead of LoggedIn.
        QVERIFY(log->errors.isEmpty());
        QVERIFY(manager->IsLoggedIn());
        QCOMPARE(manager->Status().Serial(), Serial);
        QVERIFY(manager->Diagnostics().IsValid());
        QCOMPARE(manager->FirmwareVersion(), QStringLiteral("1.1000"));
        QCOMPARE(manager->GrantedAccessLevel(), 64);

        // Two requests for the login and three rounds of status and diagnostics, enough to show
        // that the two keep taking turns.
        QVERIFY(kiosk->WaitForRequests(8, KestrovaTest::Patient(10000)));
        // More polls may have come in since the wait ended, so the list is cut to the eight
        // compared.
        const QStringList texts = Texts(kiosk->Requests()).mid(0, 8);
        QCOMPARE(texts,
                 QStringList({QStringLiteral("login.cgi?getKey"),
                              QStringLiteral("login.cgi?hashed&password=27632"),
                              QStringLiteral("status.cgi?"), QStringLiteral("diagnostics.cgi?"),
                              QStringLiteral("status.cgi?"), QStringLiteral("diagnostics.cgi?"),
                              QStringLiteral("status.cgi?"), QStringLiteral("diagnostics.cgi?")}));
        // Without a database nothing is pending and the record stays a new one.
        QVERIFY(!manager->LogsPending());
        QCOMPARE(manager->DeviceState().Serial(), Serial);
        QCOMPARE(manager->DeviceState().State(), int(TDeviceState::Online));
        // The key of a record that has no row in the table.
        QCOMPARE(manager->DeviceState().DevicesID(), qint64(-1));
    }

    void switchesToTheLongerLimitFromFirmware1_1000_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<int>("limit");
        // The two versions lie on either side of the switch: 1.1000 is the first with the longer
        // limit, 1.0999 the last without it. The limits also depend on the link, so each pair is
        // tried on both.
        QTest::newRow("serial 1.1000") << "serial"
                                       << "1.1000" << 507;
        QTest::newRow("serial 1.0999") << "serial"
                                       << "1.0999" << 63;
        QTest::newRow("tcp 1.1000") << "tcp"
                                    << "1.1000" << 422;
        QTest::newRow("tcp 1.0999") << "tcp"
                                    << "1.0999" << 110;
    }

    void switchesToTheLongerLimitFromFirmware1_1000()
    {
        QFETCH(QString, link);
        QFETCH(QString, firmware);
        QFETCH(int, limit);
        state->SetFirmware(firmware);
        QVERIFY(Open(link));
        QVERIFY(WaitLoggedIn());
        // A command takes its limit when it is made, so a new one is made at each try. Trying
        // again leaves open whether the switch comes just before or just after LoggedIn.
        QTRY_COMPARE(manager->MakeCommand(QStringLiteral("status.cgi")).MaxLength(), limit);

        // A new link starts short again.
        QVERIFY(manager->CloseConnectionBlocking());
        QVERIFY(manager->OpenConnectionBlocking());
        // The 1.1000 rows must fall back, from 507 to 63 or from 422 to 110. The kiosk behind a
        // new link may be another one with older firmware, so the old limit must not carry over.
        // In the 1.0999 rows the limit never changed.
        const int shortLimit = link == QLatin1String("tcp") ? 110 : 63;
        QCOMPARE(manager->MakeCommand(QStringLiteral("status.cgi")).MaxLength(), shortLimit);
    }

    void failedLoginClosesTheLink_data()
    {
        QTest::addColumn<QString>("kioskPin");
        QTest::addColumn<QString>("failingCgi");
        QTest::addColumn<bool>("reportsError");
        QTest::addColumn<QString>("errorText");

        // The kiosk's PIN differs from the 4321 that the manager sends. The kiosk gives no reason,
        // so the manager supplies a text of its own.
        QTest::newRow("refused, no text") << "1111"
                                          << "" << true << "Failed to Login";
        QTest::newRow("refused with the kiosk's text") << "4321"
                                                       << "login.cgi" << true << "Access Denied";
        // The login itself succeeds here, but the first polls belong to it: a failure in either
        // closes the link, without an Error signal.
        QTest::newRow("first status fails") << "4321"
                                            << "status.cgi" << false << "";
        QTest::newRow("first diagnostics fail") << "4321"
                                                << "diagnostics.cgi" << false << "";
    }

    void failedLoginClosesTheLink()
    {
        QFETCH(QString, kioskPin);
        QFETCH(QString, failingCgi);
        QFETCH(bool, reportsError);
        QFETCH(QString, errorText);

        state->SetUser(kioskPin, QStringLiteral("service"));
        if (failingCgi == QLatin1String("login.cgi")) {
            // The login makes two requests to the same CGI. This step has no answer of its own and
            // lets the challenge through as usual, so that the failure below meets the second
            // request, the hashed password.
            kiosk->Script(TEmulatorStep().For(failingCgi));
            kiosk->Script(TEmulatorStep()
                              .For(failingCgi)
                              .Answering(TEmulatorAnswer::Failure(failingCgi, errorText)));
        } else if (!failingCgi.isEmpty()) {
            kiosk->Script(
                TEmulatorStep()
                    .For(failingCgi)
                    .Answering(TEmulatorAnswer::Failure(failingCgi, QStringLiteral("Busy"))));
        }
        QVERIFY(Open(QStringLiteral("tcp")));
        QTRY_VERIFY_WITH_TIMEOUT(log->names.contains(QStringLiteral("Disconnected")), 10000);

        // The log keeps the order of the signals, so a LoggedIn sent before the disconnect would
        // already be in it.
        QVERIFY(!log->names.contains(QStringLiteral("LoggedIn")));
        QVERIFY(!manager->IsLoggedIn());
        // Comparing the whole list also proves that the error is reported once and not repeated.
        if (reportsError)
            QCOMPARE(log->errors, (QList<QPair<int, QString>>{qMakePair(9, errorText)}));
        else
            QVERIFY(log->errors.isEmpty());
    }

    void repeatsAFailedPollAtTheNextTick()
    {
        QVERIFY(Open(QStringLiteral("serial")));
        QVERIFY(WaitLoggedIn());
        // Marks where the log of requests stood, so that the polls of the login are left out
        // below.
        const int before = kiosk->RequestCount();
        kiosk->Script(TEmulatorStep()
                          .For(QStringLiteral("diagnostics.cgi"))
                          .Answering(TEmulatorAnswer::Failure(QStringLiteral("diagnostics.cgi"),
                                                              QStringLiteral("Busy"))));
        // Five requests hold the failed poll and the two after it wherever the turn stood. If
        // status came first, they are status, diagnostics (failed), diagnostics, status,
        // diagnostics: the failed one is at index 1 and the check reads 1 to 3.
        QVERIFY(kiosk->WaitForRequests(before + 5, KestrovaTest::Patient(10000)));

        // The failed diagnostics poll is the first after the script; the next tick asks again.
        const QStringList next = TextsFrom(before);
        const int failed = next.indexOf(QStringLiteral("diagnostics.cgi?"));
        QVERIFY(failed >= 0 && failed + 2 < next.size());
        // A failed poll does not pass the turn on. If it did, status would stand in the middle.
        QCOMPARE(next.mid(failed, 3),
                 QStringList({QStringLiteral("diagnostics.cgi?"),
                              QStringLiteral("diagnostics.cgi?"), QStringLiteral("status.cgi?")}));
        // After the login a refused poll is just a missed reading; the same refusal during the
        // login would have closed the link.
        QVERIFY(manager->IsLoggedIn());
    }

    void keepsTheDevicesRowAndFlagsPendingLogs_data()
    {
        QTest::addColumn<int>("bookmark");
        QTest::addColumn<int>("newest");
        QTest::addColumn<int>("oldest");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("diagnosticsStored");

        // A negative bookmark means that the test stores no row at all, so the manager has to
        // create one. With no bookmark to compare, the logs count as pending.
        QTest::newRow("no bookmark") << -1 << 120 << 5 << true << true;
        // One record behind is not yet pending, while six behind, 125 against 119, is.
        QTest::newRow("bookmark just behind") << 119 << 120 << 5 << false << true;
        QTest::newRow("bookmark further behind") << 119 << 125 << 5 << true << true;
        // Positions run from 0 to 7695 and start over, so 0 is the one after 7695: a single step,
        // as from 119 to 120. A plain subtraction would give -7695.
        QTest::newRow("ring wraps after 7695") << 7695 << 0 << 5 << false << true;
        // With both ends at 0 the kiosk names no log position. Nothing can be said about pending
        // logs, though the bookmark differs, and these diagnostics are not stored.
        QTest::newRow("no log position") << 119 << 0 << 0 << false << false;
    }

    void keepsTheDevicesRowAndFlagsPendingLogs()
    {
        QFETCH(int, bookmark);
        QFETCH(int, newest);
        QFETCH(int, oldest);
        QFETCH(bool, pending);
        QFETCH(bool, diagnosticsStored);

        std::unique_ptr<TKVDatabase> database = MakeDatabase();
        QVERIFY(database);
        if (bookmark >= 0) {
            // The kiosk has a row already, with a bookmark.
            TDeviceState known(Serial, QDateTime(QDate(2024, 1, 1), QTime(9, 0)),
                               TDeviceState::Offline);
            // The row has to be there first, as the bookmark below is written to the row with this
            // serial. It is saved as offline, so the online state checked at the end must come
            // from the manager.
            QVERIFY(database->DeviceStateTable().Save(known).IsOk());
            TLastLogRecord last;
            last.recordNo = bookmark;
            last.date = QDate(2024, 1, 1);
            last.time = QTime(8, 0);
            QVERIFY(database->DeviceStateTable()
                        .SetJsonColumn(last.ToJson(), 9, QStringLiteral("serial"), Serial)
                        .IsOk());
        }
        // Given before the link opens, so that the first status poll already finds the database.
        // Qt ties a database connection to the thread that made it, hence settings with a
        // connection name of their own instead of the connection used above.
        manager->SetDatabaseConnection(SqliteSettings(DatabaseFile(), QStringLiteral("Comms")));
        state->SetLogPosition(newest, oldest);

        QVERIFY(Open(QStringLiteral("serial")));
        QVERIFY(WaitLoggedIn());
        // Needs no waiting: the first status and diagnostics are handled before LoggedIn is sent.
        QCOMPARE(manager->LogsPending(), pending);

        // One row for the kiosk, online, with its status; checked with the sqlite3 program.
        QTRY_COMPARE(Sqlite3(DatabaseFile(),
                             QStringLiteral("SELECT count(*), serial, State, connected, "
                                            "Status LIKE '%12345678%', Diagnostics IS NOT NULL "
                                            "FROM Devices;"))
                         .trimmed(),
                     QStringLiteral("1|12345678|1|1|1|%1").arg(diagnosticsStored ? 1 : 0));
        // The next status poll finds the row and keeps its key.
        QTRY_VERIFY(manager->DeviceState().DevicesID() >= 0);
        QCOMPARE(manager->DeviceState().State(), int(TDeviceState::Online));
    }

    void aNewSerialGetsARowOfItsOwn()
    {
        std::unique_ptr<TKVDatabase> database = MakeDatabase();
        QVERIFY(database);
        manager->SetDatabaseConnection(SqliteSettings(DatabaseFile(), QStringLiteral("Comms")));
        QVERIFY(Open(QStringLiteral("tcp")));
        QVERIFY(WaitLoggedIn());
        // The manager must hold the key of the first row before the serial changes, or there would
        // be no row to take over by mistake.
        QTRY_VERIFY_WITH_TIMEOUT(manager->DeviceState().DevicesID() >= 0, 10000);

        // The kiosk is given another serial: its next status poll must not take over the row of
        // the first one.
        state->SetSerial(QStringLiteral("87654321"));
        QTRY_COMPARE_WITH_TIMEOUT(
            Sqlite3(DatabaseFile(), QStringLiteral("SELECT serial FROM Devices ORDER BY serial;"))
                .trimmed(),
            QStringLiteral("12345678\n87654321"), 10000);
    }

    void disconnectForgetsTheKiosk()
    {
        QVERIFY(Open(QStringLiteral("serial")));
        QVERIFY(WaitLoggedIn());
        // Drops what the login left behind, so that the records checked below come from the
        // disconnect.
        log->names.clear();
        log->statuses.clear();
        log->diagnosticsList.clear();

        // The kiosk vanishes in the middle of a poll: a quiet disconnect.
        kiosk->Script(TEmulatorStep().DroppedAfter(10));
        QTRY_VERIFY_WITH_TIMEOUT(log->names.contains(QStringLiteral("Disconnected")), 10000);
        // On a disconnect the manager sends blank records, so that a listener does not go on
        // showing the old kiosk. They may arrive after Disconnected, hence the wait for an invalid
        // one at the end of the list.
        QTRY_VERIFY(!log->diagnosticsList.isEmpty() && !log->diagnosticsList.last().IsValid());
        // Not waited for: the blank status is expected to come ahead of the blank diagnostics.
        QVERIFY(!log->statuses.last().IsValid());
        QVERIFY(log->errors.isEmpty());
        QVERIFY(!manager->IsLoggedIn());
        QVERIFY(!manager->LogsPending());
        QCOMPARE(manager->DeviceState().State(), int(TDeviceState::UnknownState));
        QVERIFY(manager->DeviceState().Serial().isEmpty());
        QCOMPARE(manager->FirmwareVersion(), QString());
        // Back to the value for no login, so the 64 granted by the lost kiosk is not taken for the
        // next one's.
        QCOMPARE(manager->GrantedAccessLevel(), kNoGrantedAccessLevel);
    }

    void linkLostDuringTheLoginTickEndsItQuietly_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("cgi");
        // Says which request to that CGI loses the link, counted from 1. For login.cgi, 1 is the
        // challenge and 2 the answer.
        QTest::addColumn<int>("nth");
        QTest::newRow("serial, at the challenge") << "serial"
                                                  << "login.cgi" << 1;
        QTest::newRow("tcp, at the answer") << "tcp"
                                            << "login.cgi" << 2;
        QTest::newRow("serial, at the first status") << "serial"
                                                     << "status.cgi" << 1;
        QTest::newRow("tcp, at the first diagnostics") << "tcp"
                                                       << "diagnostics.cgi" << 1;
    }

    void linkLostDuringTheLoginTickEndsItQuietly()
    {
        QFETCH(QString, link);
        QFETCH(QString, cgi);
        QFETCH(int, nth);
        // Lets the requests before the nth pass as usual: none for 1, one for 2.
        for (int i = 1; i < nth; ++i)
            kiosk->Script(TEmulatorStep().For(cgi));
        kiosk->Script(TEmulatorStep().For(cgi).DroppedAfter(5));
        QVERIFY(Open(link));
        QTRY_VERIFY_WITH_TIMEOUT(log->names.contains(QStringLiteral("Disconnected")), 10000);
        // A tick that went on would report a failed login, or start polling a closed link.
        QTest::qWait(100);
        QVERIFY(log->errors.isEmpty());
        QVERIFY(!log->names.contains(QStringLiteral("LoggedIn")));
        QVERIFY(!manager->IsLoggedIn());

        // The link opened again logs in as usual.
        if (link == QLatin1String("serial")) {
            // The serial line has to be set up again after the drop, and the settings are made
            // anew from the emulator's current path. Over TCP the old settings still hold.
            kiosk->ReopenSerial();
            QVERIFY(manager->SetConfig(LinkSettings(link)));
        }
        log->names.clear();
        QVERIFY(manager->OpenConnection());
        QVERIFY(WaitLoggedIn());
        // More than one would mean that the login cut off by the drop had come back to life beside
        // the new one.
        QCOMPARE(log->names.count(QStringLiteral("LoggedIn")), 1);
        QVERIFY(log->errors.isEmpty());
    }

    void connectsAUsbKioskWhenItsPortAppears_data()
    {
        QTest::addColumn<int>("linkType");
        QTest::addColumn<bool>("connects");
        QTest::newRow("USB") << int(TCommsManagerSettings::LinkUsb) << true;
        QTest::newRow("COM port") << int(TCommsManagerSettings::LinkComPort) << false;
        QTest::newRow("Ethernet") << int(TCommsManagerSettings::LinkEthernet) << false;
    }

    void connectsAUsbKioskWhenItsPortAppears()
    {
        QFETCH(int, linkType);
        QFETCH(bool, connects);
        // No port is named here. For USB the manager has to find it in the port list.
        TCommsManagerSettings settings(64, QStringLiteral("4321"), linkType);
        QVERIFY(manager->SetConfig(settings));

        // Another USB device first, then two kiosks: the first kiosk is opened.
        portList->Set({TSerialPortInfo(QStringLiteral("ttyS0")),
                       TSerialPortInfo(QStringLiteral("/dev/ttyUSB7"), 0x145A, 0x2003),
                       TSerialPortInfo(kiosk->SerialPath(), 0x145A, 0x2002),
                       TSerialPortInfo(QStringLiteral("/dev/ttyUSB9"), 0x145A, 0x2002)});
        QTRY_VERIFY(log->names.contains(QStringLiteral("PortsChanged")));
        // Both 0x2002 devices are listed, in the order of the port list and without their
        // directory. The port without ids and the 0x2003 device from the same vendor are left out.
        QCOMPARE(manager->DevicePortNames(),
                 QStringList(
                     {TSerialPortInfo(kiosk->SerialPath()).portName(), QStringLiteral("ttyUSB9")}));
        if (connects) {
            QVERIFY(WaitLoggedIn());
            // The attempt is announced before the change of ports that caused it.
            QCOMPARE(log->names.mid(0, 3),
                     QStringList({QStringLiteral("AttemptingConnection"),
                                  QStringLiteral("PortsChanged"), QStringLiteral("Connected")}));
            // The manager writes the port it chose into its own settings, as the test named none.
            QCOMPARE(manager->Settings().SerialPortName(),
                     TSerialPortInfo(kiosk->SerialPath()).portName());
        } else {
            // Gives an unwanted attempt time to show itself before its absence is checked.
            QTest::qWait(100);
            QCOMPARE(log->names, QStringList({QStringLiteral("PortsChanged")}));
            QCOMPARE(kiosk->RequestCount(), 0);
        }
    }

    void autoConnectToUsbOpensAKioskAlreadyPlugged()
    {
        portList->Set({TSerialPortInfo(kiosk->SerialPath(), 0x145A, 0x2002)});
        // The watcher's own first look happens while the link is still a COM port.
        QTRY_VERIFY(log->names.contains(QStringLiteral("PortsChanged")));
        // The kiosk was seen but left alone, so its port will not count as new later; the
        // connection has to come from the explicit call below.
        QVERIFY(!log->names.contains(QStringLiteral("AttemptingConnection")));
        QVERIFY(manager->SetConfig(
            TCommsManagerSettings(64, QStringLiteral("4321"), TCommsManagerSettings::LinkUsb)));
        // Called by name from another thread, so it is queued and runs in the manager's thread.
        // True means that the method was found and the call posted, not that a kiosk was opened.
        QVERIFY(QMetaObject::invokeMethod(manager.get(), "AutoConnectToUSB"));
        QVERIFY(WaitLoggedIn());
        QVERIFY(log->names.contains(QStringLiteral("AttemptingConnection")));
    }

    void stopEndsAPollWaitingOnASilentKiosk_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("serial") << "serial";
        QTest::newRow("tcp") << "tcp";
    }

    void stopEndsAPollWaitingOnASilentKiosk()
    {
        QFETCH(QString, link);
        QVERIFY(Open(link));
        QVERIFY(WaitLoggedIn());
        // More silent answers than the test needs, so that a repeated attempt meets silence too.
        kiosk->ScriptSilent(10);
        const int before = kiosk->RequestCount();
        // One more request after the script shows that a poll is under way, so the stop meets the
        // manager while it waits for an answer.
        QVERIFY(kiosk->WaitForRequests(before + 1, KestrovaTest::Patient(5000)));

        // Each silent poll would wait seconds for its two attempts; the stop does not.
        std::weak_ptr<TCommsConnectionManager> held = manager;
        // With the test's share gone, the thread holds the last one. The weak pointer can then
        // show that the manager was really destroyed, even though a poll was cut off.
        manager.reset();
        log.reset();
        QVERIFY(thread->Stop());
        QVERIFY(thread->isFinished());
        QVERIFY(!thread->Manager());
        QVERIFY(held.expired());
    }
};

// No window is needed, but an event loop is: without one the queued signals would never reach the
// log.
QTEST_GUILESS_MAIN(TestConnectionManager)
#include "tst_connectionmanager.moc"
