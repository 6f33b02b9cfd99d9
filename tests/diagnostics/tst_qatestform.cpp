// The QA tester's window: a run shown row by row with its averages, the parameters locked
// during a run, the kiosk's logs synchronised into the open database when a run finishes, and
// the flow bench's "Enter" key, against the kiosk emulator through the program's own
// connection manager. Both windows closed, or their owner deleted, in the middle of each kind
// of request they make: under the address sanitizer a window deleted inside its request fails.

#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/singletonregistry.h"
#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"
#include "diagnostics/TFactoryWindows.h"
#include "diagnostics/tInterfaceDevice.h"
#include "diagnostics/tMFCForm.h"
#include "diagnostics/tQATestForm.h"
#include "foundation/TConcentration.h"
#include "records/TLastLogRecord.h"
#include "tests/comms/loginfixture.h"
#include "tests/diagnostics/mfcfixture.h"
#include "tests/diagnostics/scriptedkiosk.h"
#include "tests/support/emulator/TDuringRequest.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedKioskLog.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/sqlfixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;
using Kestrova::Utility::AutomatedTester::tTester;

namespace {

// The same serial names the kiosk in its status, in its log ring and in the Devices row, so that
// the records the emulator serves belong to the device the database knows.
const QString kSerial = QStringLiteral("00012345");
const QString kPin = QStringLiteral("4321");
// Time of the first of the 12 log records, number 0. OpenDatabase stores the same date and time as
// the bookmark, so record 0 counts as already synchronised.
const QDateTime kFirst(QDate(2024, 1, 10), QTime(8, 0, 0));

// The GUI thread waits for a request of its own (the connection manager polls in its thread).
bool InRequestWait()
{
    // The test functions run outside any exec(), and the QTRY macros only process events, which
    // does not raise the loop level. A level above zero therefore means that a nested event loop
    // is running, which here is a request's wait.
    return QThread::currentThread()->loopLevel() > 0;
}

// One status the scripted kiosk answers for a number of requests, the clock moving on by the
// step's time at each.
struct Step
{
    ScriptedKiosk::tStatus status;
    int requests;
    qint64 advanceMs;
};

// The steps of one successful test, eight requests in all. The 4, 3 step and the first 4, 4
// request together move the clock on by blowMs: for 2500 that is 2450 + 50, shown as "2.5" in the
// table. The result is first answered with 4, 6 and is still there when the kiosk is idle again at
// 0, 0.
QList<Step> OneTest(double base, qint64 blowMs)
{
    using K = ScriptedKiosk;
    return {{K::Status(4, 0), 1, 50},          {K::Status(4, 2), 1, 50},
            {K::Status(4, 3), 1, blowMs - 50}, {K::Status(4, 4), 2, 50},
            {K::Status(4, 6, 1, base), 2, 50}, {K::Status(0, 0, 1, base), 1, 50}};
}

} // namespace

// Two kiosks take part. The scripted one answers a form's status requests in process, on a clock
// the test moves. The emulated one is reached over TCP by the real connection manager, and serves
// the logs, the real status requests and the key presses. A test of the synchronisation uses both:
// the script ends the run and the emulator supplies the records.
class TestQATestForm : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MfcFixture> fixture;
    // Shared by the test and the device inside the form: the test sets the status to answer and
    // reads the request count here, so it has to outlive the form.
    ScriptedKiosk::Shared scripted;
    QList<Step> script;
    // Request count at which the script begins; negative while no script runs, and Serve then
    // leaves the status alone.
    int scriptFrom = -1;
    // The form's clock in milliseconds, moved only by Serve. It is not set back between tests, so
    // expectations have to rest on differences and not on the value itself.
    qint64 now = 1000;
    // Declared after the members its callbacks read through this, so that it is also destroyed
    // before them.
    std::unique_ptr<tQATestForm> form;

    // From here to the thread the members are made once by ConnectKiosk and kept until
    // cleanupTestCase, so what a test changes in them has to be put back in cleanup or set anew by
    // the next test. The database below is made anew for each test that needs one.
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TEmulatedKioskLog> ring;
    std::shared_ptr<TCommsThread> thread;
    std::shared_ptr<Database::TKVDatabase> database;

    // Searches the scripted form only, so OpenScripted has to come first; windows made by
    // TFactoryWindows are searched directly. A missing child aborts the program, because the
    // QVERIFY macros return without a value and cannot be used in a function that returns one.
    template <typename T>
    T *Child(const QString &name) const
    {
        T *child = form->findChild<T *>(name);
        if (!child)
            qFatal("no child %s", qPrintable(name));
        return child;
    }
    QString Text(const QString &label) const { return Child<QLabel>(label)->text(); }
    QString Cell(int row, int column) const
    {
        const QTableWidgetItem *item = Child<QTableWidget>("twResults")->item(row, column);
        // A cell without an item reads as empty text, the same as a blank one.
        return item ? item->text() : QString();
    }

    // Serves the script from the request after Start on, the last step for good.
    void Serve()
    {
        if (scriptFrom < 0)
            return;
        // Walks through the steps, taking each one's request count off the index until it falls
        // inside a step. With counts 1, 1, 1, 2 an index of 4 becomes 3, 2, 1 and lands in the
        // fourth step. A negative index, for a request before the script's start, falls in the
        // first step.
        int index = scripted.requests - scriptFrom;
        for (const Step &step : qAsConst(script)) {
            // The last step is recognised by its address. That holds because the prepend in
            // StartRun leaves script with data of its own, so last() does not detach and return an
            // element of another copy.
            if (index < step.requests || &step == &script.last()) {
                scripted.status = step.status;
                now += step.advanceMs;
                return;
            }
            index -= step.requests;
        }
    }

    void OpenScripted()
    {
        scripted = ScriptedKiosk::Shared();
        scripted.status = ScriptedKiosk::Status(0, 0);
        // Runs within each scripted request, so the status and the clock move with the number of
        // requests and not with real time.
        scripted.duringRequest = [this] { Serve(); };
        form = std::make_unique<tQATestForm>(TKioskContext::Of(GetCommsManager()),
                                             std::make_unique<ScriptedKiosk>(scripted),
                                             [this] { return now; });
        form->show();
        // The form turns to Ready only after it has asked the device, so the event loop has to run
        // before a test may press Start.
        QTRY_COMPARE(Text("lStatus"), QString("Ready"));
    }

    void StartRun(int tests, const QList<Step> &steps)
    {
        script = steps;
        // An idle kiosk is answered first, so that a run can begin even when the script before it
        // ended on a busy status, which would otherwise go on being served.
        script.prepend({ScriptedKiosk::Status(0, 0), 1, 50});
        // Worked out before the click, because the click itself may already lead to requests.
        scriptFrom = scripted.requests + 1;
        Child<QSpinBox>("sbTestCount")->setValue(tests);
        QTest::mouseClick(Child<QPushButton>("pbStart"), Qt::LeftButton);
    }

    // The kiosk emulator holding 12 log records, logged in to through the registry's manager;
    // once for all the tests that need it.
    void ConnectKiosk()
    {
        // The thread doubles as the mark that the kiosk is connected; later tests reuse the same
        // login.
        if (thread)
            return;
        kiosk = std::make_unique<TKioskEmulator>();
        QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        state->SetLoginConstants(LoginFixture::Constants());
        state->SetUser(kPin, QStringLiteral("service"));
        state->SetSerial(kSerial);
        state->SetFirmware(QStringLiteral("1.0900"));
        state->SetConfigValue(6, 10);
        ring = std::make_unique<TEmulatedKioskLog>(*kiosk, kSerial);
        ring->AddRecords(12, kFirst);
        // Taken from the ring after its records were added, so that the position the kiosk reports
        // agrees with the 12 records it can serve.
        state->SetLogPosition(ring->WritePosition(), ring->OldestRecord());

        thread = std::make_shared<TCommsThread>(fixture->settings);
        thread->start();
        // The manager is made in the comms thread once that runs, so it is not there directly
        // after start().
        QTRY_VERIFY(thread->Manager());
        // Registered before the manager is fetched, since GetCommsManager goes through the
        // registry.
        SetCommsThread(thread);
        const std::shared_ptr<TCommsConnectionManager> manager = GetCommsManager();
        TCommsManagerSettings link(64, kPin, TCommsManagerSettings::LinkEthernet);
        link.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        QVERIFY(manager->SetConfig(link) && manager->OpenConnection());
        // Opening the connection only begins the login. Waiting for the login and for valid
        // diagnostics keeps the tests from starting on a half-connected kiosk.
        QTRY_VERIFY_WITH_TIMEOUT(manager->IsLoggedIn() && manager->Diagnostics().IsValid(), 10000);
    }

    void OpenDatabase(bool open)
    {
        database = std::make_shared<Database::TKVDatabase>(fixture->settings,
                                                           SqliteSettings(DatabaseFile()));
        QVERIFY(database->Initialise(true).IsOk());
        // The bookmark below is written to the row with this serial, so the device has to be
        // inserted first.
        QVERIFY(
            database->SQL()
                .Execute(QStringLiteral("INSERT INTO Devices (serial, connected) VALUES ('%1', 1)")
                             .arg(kSerial))
                .IsOk());
        // The kiosk's first record is stored already: the others are new.
        TLastLogRecord bookmark;
        bookmark.recordNo = 0;
        bookmark.date = kFirst.date();
        bookmark.time = kFirst.time();
        QVERIFY(database->DeviceStateTable()
                    .SetJsonColumn(bookmark.ToJson(), 9, QStringLiteral("serial"), kSerial)
                    .IsOk());
        // Closed only after it was prepared: the file then holds its tables, and a count of 0
        // means that nothing was synchronised and not that the table is absent. The closed
        // database is still registered, so the form meets one that exists but is not open.
        if (!open)
            database->Close();
        SetDatabase(database);
    }

    // A new file for each test.
    QString DatabaseFile() const
    {
        // Named after the data row, so tags have to differ across all the tests that open a
        // database; a repeated tag would find the records of the earlier test.
        return fixture->dir.filePath(QStringLiteral("%1.db").arg(QTest::currentDataTag()));
    }

    int LogRequests() const
    {
        // Counts since the last ClearRequests, which a test calls just before its run to leave out
        // earlier traffic.
        int count = 0;
        for (const TEmulatorRequest &request : kiosk->Requests())
            count += request.cgi == QLatin1String("log.cgi");
        return count;
    }

    void KioskStatus(const char *process, const char *test)
    {
        // Sets the whole list of elements, so the outcome and result another test gave the shared
        // kiosk do not stay behind.
        state->SetStatusElements({{"Serial", kSerial},
                                  {"Firmware", "1.0900"},
                                  {"ProcessState", process},
                                  {"TestState", test}});
    }

private slots:
    void initTestCase()
    {
        fixture = std::make_unique<MfcFixture>(MfcFixture::Both, QString(),
                                               QStringList{QStringLiteral("FT4R5U78A")},
                                               LoginFixture::IniText());
    }

    void cleanup()
    {
        // The ring is shared by the tests, so special pieces and damaged records are taken out
        // again here. It is null when no test has connected yet.
        if (ring) {
            ring->ServePieces({});
            ring->ServeInPlace({});
        }
        // The form goes before the database is taken out of the registry, so it never runs on
        // without the one it was opened with.
        form.reset();
        scriptFrom = -1;
        SetDatabase(nullptr);
        database.reset();
    }

    void cleanupTestCase()
    {
        // The registry lets go of the thread first, then the thread is stopped while the emulator
        // at the other end still exists. Without a thread, as when only scripted tests were
        // chosen, there is nothing to stop.
        SetCommsThread(nullptr);
        if (thread)
            QVERIFY(thread->Stop());
        thread.reset();
        kiosk.reset();
        ring.reset();
        state.reset();
        fixture.reset();
    }

    void opensWithItsDefaults()
    {
        OpenScripted();
        QCOMPARE(Child<QSpinBox>("sbTestCount")->value(), 10);
        QCOMPARE(Child<QSpinBox>("sbTestCount")->minimum(), 1);
        QCOMPARE(Child<QSpinBox>("sbTestCount")->maximum(), 100);
        QVERIFY(Child<QCheckBox>("cbUseMFC")->isChecked());
        const QTableWidget *table = Child<QTableWidget>("twResults");
        QCOMPARE(table->rowCount(), 10);
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QString("Blow Time"));
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    void runShowsEachResultAndTheAverages()
    {
        OpenScripted();
        // The averages follow from the two tests: (3300 + 4400) / 2 = 3850 and (2.5 + 3.5) / 2 = 3
        // seconds. The status "Injecting Sample" is seen in passing, and the locked parameters are
        // checked while the run is still under way.
        StartRun(2, OneTest(3300, 2500) + OneTest(4400, 3500));
        QTRY_COMPARE(Text("lStatus"), QString("Injecting Sample"));
        QVERIFY(!Child<QGroupBox>("gbParameters")->isEnabled());
        QCOMPARE(Child<QTableWidget>("twResults")->rowCount(), 2);
        QTRY_COMPARE(Text("lStatus"), QString("Ready"));
        QCOMPARE(Text("lOutcome"), QString("Completed Successfully"));
        QVERIFY(Child<QGroupBox>("gbParameters")->isEnabled());
        QCOMPARE(Cell(0, 0), FormatConcentrationValue(3300, 10, 2));
        QCOMPARE(Cell(0, 1), QString("2.5"));
        QCOMPARE(Cell(1, 0), FormatConcentrationValue(4400, 10, 2));
        QCOMPARE(Cell(1, 1), QString("3.5"));
        QCOMPARE(Text("lAverageResult"), FormatConcentrationValue(3850, 10, 3));
        QVERIFY(Text("lAverageResult").endsWith(" g/210L"));
        QCOMPARE(Text("lAverageBlow"), QString("3 Seconds"));
    }

    void failedRunClearsTheAverages()
    {
        OpenScripted();
        // After the idle answer the kiosk reports another process, so the run ends before any
        // result. The table still has a row for each of the three tests asked for, with empty
        // cells.
        StartRun(3, {{ScriptedKiosk::Status(2, 0), 1, 50}});
        QTRY_COMPARE(Text("lOutcome"), QString("Failed test, device not ready"));
        QCOMPARE(Text("lAverageResult"), QString());
        QCOMPARE(Text("lAverageBlow"), QString());
        QCOMPARE(Child<QTableWidget>("twResults")->rowCount(), 3);
        QCOMPARE(Cell(0, 0), QString());
    }

    // The synchronisation has no progress to cancel it: a kiosk answering in circles still
    // lets it end, each record stored once.
    void finishedRunSynchronisesOnlyAnOpenDatabase_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QList<QList<int>>>("pieces");
        QTest::addColumn<int>("stored");
        QTest::newRow("closed") << false << QList<QList<int>>{} << 0;
        // Of the 12 records number 0 is bookmarked, which leaves 11.
        QTest::newRow("open") << true << QList<QList<int>>{} << 11;
        // The pieces go back from records 3 to 5 to records 1 and 2: five different records, each
        // to be stored once.
        QTest::newRow("open, kiosk answering in circles")
            << true << QList<QList<int>>{{3, 4, 5}, {1, 2}} << 5;
    }

    void finishedRunSynchronisesOnlyAnOpenDatabase()
    {
        QFETCH(bool, open);
        QFETCH(QList<QList<int>>, pieces);
        QFETCH(int, stored);
        ConnectKiosk();
        ring->ServePieces(pieces);
        OpenDatabase(open);
        OpenScripted();
        // Clears the login's traffic, so that the log requests counted below come from this run
        // alone.
        kiosk->ClearRequests();
        // A kiosk busy with another process ends the run at once.
        StartRun(1, {{ScriptedKiosk::Status(2, 0), 1, 50}});
        QTRY_COMPARE(Text("lOutcome"), QString("Failed test, device not ready"));
        QCOMPARE(LogRequests() > 0, open);
        // The total and the count of distinct record numbers are both compared with the same
        // figure, so a record stored twice fails the first and a missing one fails both.
        QCOMPARE(Sqlite3(DatabaseFile(), "SELECT count(*) FROM DeviceLogs;").trimmed().toInt(),
                 stored);
        QCOMPARE(Sqlite3(DatabaseFile(), "SELECT count(DISTINCT recordNo) FROM DeviceLogs;")
                     .trimmed()
                     .toInt(),
                 stored);
    }

    // Records the kiosk answers but the program cannot read do not hold back the ones after
    // them; the next run finds nothing new.
    void finishedRunSynchronisesPastUnreadableRecords_data()
    {
        QTest::addColumn<TEmulatedKioskLog::Damage>("damage");
        QTest::addColumn<QList<int>>("damaged");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message");
        QTest::newRow("clock failed")
            << TEmulatedKioskLog::Damage::ClockFailed << QList<int>{6, 7, 8, 9, 10}
            << "1 2 3 4 5 11"
            << QString("Log sync failed: Could not read 5 log records: records 6") + QChar(0x2013)
                   + "10";
        QTest::newRow("NUL byte") << TEmulatedKioskLog::Damage::NulByte << QList<int>{6}
                                  << "1 2 3 4 5 7 8 9 10 11"
                                  << "Log sync failed: Could not read 1 log record: record 6";
    }

    void finishedRunSynchronisesPastUnreadableRecords()
    {
        QFETCH(TEmulatedKioskLog::Damage, damage);
        QFETCH(QList<int>, damaged);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        ConnectKiosk();
        QMap<int, QByteArray> inPlace;
        for (const int position : qAsConst(damaged))
            inPlace[position] = TEmulatedKioskLog::Damaged(ring->Record(position), damage);
        ring->ServeInPlace(inPlace);
        OpenDatabase(true);
        OpenScripted();
        // The test fails if this message does not appear. It is expected once for both runs, since
        // the first run is the one that meets the damaged records.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
        for (int run = 0; run < 2; ++run) {
            // A run starts from Ready; the outcome shows once its synchronisation has ended.
            QTRY_COMPARE(Text("lStatus"), QString("Ready"));
            // Cleared so that the wait below cannot be met by the outcome left from the first run.
            Child<QLabel>("lOutcome")->clear();
            StartRun(1, {{ScriptedKiosk::Status(2, 0), 1, 50}});
            QTRY_COMPARE(Text("lOutcome"), QString("Failed test, device not ready"));
            QCOMPARE(Sqlite3(DatabaseFile(), "SELECT group_concat(recordNo, ' ') FROM (SELECT "
                                             "recordNo FROM DeviceLogs ORDER BY recordNo);")
                         .trimmed(),
                     stored);
        }
    }

    void deviceInterfaceReadsTheKioskAndDrivesTheController()
    {
        fixture->Unplug();
        fixture->Plug(QStringLiteral("ttyUSB5"));
        // Calls() returns what the driver was asked since the last call and starts afresh; here it
        // drops what came before.
        fixture->Calls();
        bool useMFC = true;
        // Reads the variable at each call, so changing useMFC later acts on a device that already
        // exists.
        const auto useMFCBox = [&useMFC] { return useMFC; };
        // Without a logged-in kiosk there is no status.
        QVERIFY(!AutomatedTester::MakeDeviceInterface(nullptr, useMFCBox)->GetStatus().valid);

        ConnectKiosk();
        // The result takes its unit from the settings while its base value stays 3300. The
        // settings belong to the shared fixture, so unit 10 is put back afterwards for the other
        // tests.
        fixture->settings->SetUnitsOfMeasure(2);
        state->SetStatusElements({{"Serial", kSerial},
                                  {"Firmware", "1.0900"},
                                  {"ProcessState", "QA Test"},
                                  {"TestState", "Waiting For Blow Finish"},
                                  {"Outcome", "Test Successful"},
                                  {"LastResult", "3300"}});
        std::unique_ptr<tTester::tInterface> device
            = AutomatedTester::MakeDeviceInterface(GetCommsManager(), useMFCBox);
        const tTester::tStatus status = device->GetStatus();
        QVERIFY(status.valid);
        QCOMPARE(int(status.processState), 4);
        QCOMPARE(int(status.testState), 3);
        QCOMPARE(int(status.lastOutcome), 1);
        QCOMPARE(status.result.BaseValue(), 3300.0);
        QCOMPARE(int(status.result.Unit().Get()), 2);
        fixture->settings->SetUnitsOfMeasure(10);

        fixture->Calls();
        QVERIFY(device->Inject(12.0));
        // The port is opened by the first flow set, not when the device is made. A flow of 12.0
        // reaches the driver as 0.06, which is 12 / 200.
        QCOMPARE(fixture->Calls(), QStringList({"OpenPort 0 /dev/ttyUSB5, 115200, ECHOOFF",
                                                "SetSetpoint 1 0 0.06 0"}));
        // "Use MFC" off: nothing is sent and the flow counts as set.
        useMFC = false;
        QVERIFY(device->Inject(0.0));
        QVERIFY(fixture->Calls().isEmpty());
        device.reset();
        // Deleting the device sets the flow to zero and then closes the port, in that order, even
        // though "Use MFC" is off by now: what counts is that the port was opened.
        QCOMPARE(fixture->Calls(), QStringList({"SetSetpoint 1 0 0 0", "ClosePort 1"}));

        // The stand-in driver answering is told once, and only when the flow was set.
        QStringList told;
        useMFC = false;
        device = AutomatedTester::MakeDeviceInterface(
            GetCommsManager(), useMFCBox, [&told](const QString &text) { told << text; });
        QVERIFY(device->Inject(12.0));
        QVERIFY(told.isEmpty());
        useMFC = true;
        QVERIFY(device->Inject(12.0));
        QVERIFY(device->Inject(0.0));
        // Two flows were set with the box on, but the notice came once.
        QCOMPARE(told, QStringList{TMFCController::StandInNotice()});
        fixture->Calls();
        device.reset();
        QCOMPARE(fixture->Calls(), QStringList({"SetSetpoint 1 0 0 0", "ClosePort 1"}));
    }

    // The window shows the stand-in's answer on a line of its own.
    void saysThatAStandInDriverAnswered()
    {
        ConnectKiosk();
        fixture->Unplug();
        fixture->Plug(QStringLiteral("ttyUSB5"));
        KioskStatus("QA Test", "Waiting For Blow Start");
        TFactoryWindows windows;
        windows.SetComms(TKioskContext::Of(GetCommsManager()));
        windows.OpenQATester();
        QWidget *window = windows.QATester();
        QLabel *notice = window->findChild<QLabel *>("lNotice");
        // isHidden() tells whether the label itself is hidden; isVisible() would also be false for
        // a shown label in a window that is not on screen.
        QVERIFY(notice->isHidden());
        QTRY_COMPARE(window->findChild<QLabel *>("lStatus")->text(), QString("Ready"));
        QTest::mouseClick(window->findChild<QPushButton *>("pbStart"), Qt::LeftButton);
        QTRY_VERIFY(!notice->isHidden());
        QCOMPARE(notice->text(), TMFCController::StandInNotice());
    }

    void enterPressesTheKiosksRightKey()
    {
        ConnectKiosk();
        tMFCForm bench(TKioskContext::Of(GetCommsManager()));
        QTest::mouseClick(bench.findChild<QPushButton *>("pbEnter3"), Qt::LeftButton);
        QCOMPARE(state->ButtonsPressed(), QStringList{"e"});
    }

    void closedDuringARequestGoesAfterIt_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("owner"); // the owner is deleted instead of the window closed
        for (const char *request : {"status", "sync", "enter"}) {
            // The tag also names the database file of the "sync" rows, so the two ways of closing
            // get separate files.
            QTest::addRow("%s, window closed", request) << QString(request) << false;
            QTest::addRow("%s, owner deleted", request) << QString(request) << true;
        }
    }

    void closedDuringARequestGoesAfterIt()
    {
        QFETCH(QString, request);
        QFETCH(bool, owner);

        ConnectKiosk();
        fixture->Unplug();
        fixture->Plug(QStringLiteral("ttyUSB5"));
        auto windows = std::make_unique<TFactoryWindows>();
        windows->SetComms(TKioskContext::Of(GetCommsManager()));
        // A guarded pointer, which turns null when the window is deleted; that is how the test
        // sees when the deletion really happens.
        QPointer<QWidget> window;
        bool flowStarted = false;
        std::unique_ptr<TDuringRequest> hook;
        bool closedInside = false;
        bool looked = false;
        bool keptInside = false;
        const auto close = [&] {
            // Noted before the close, to prove that the hook ran inside a request's wait with the
            // window still there.
            closedInside = InRequestWait() && window;
            if (owner)
                windows.reset();
            else
                window->close();
            // Looked at on the next pass of the request's wait, before the kiosk's answer.
            QMetaObject::invokeMethod(
                this,
                [&] {
                    looked = true;
                    // Deletion has to be put off until the request returns: one pass of the event
                    // loop later the window must still exist.
                    keptInside = InRequestWait() && window;
                },
                Qt::QueuedConnection);
        };

        if (request == "enter") {
            windows->OpenFlowBench();
            window = windows->FlowBench();
            // The flow is started first, so that closing the bench has a flow to stop and a port
            // to close.
            QTest::mouseClick(window->findChild<QPushButton *>("pbStartStop"), Qt::LeftButton);
            flowStarted = true;
            hook = std::make_unique<TDuringRequest>(
                *kiosk, TEmulatorStep().For("diagnostics.cgi").Containing("button"), 0, close);
            fixture->Calls();
            QTest::mouseClick(window->findChild<QPushButton *>("pbEnter0"), Qt::LeftButton);
        } else {
            if (request == "sync") {
                OpenDatabase(true);
                // A kiosk busy calibrating ends the run at once; the closing synchronisation
                // checks where it stands (three requests), then reads the new records in pieces
                // of 5, each after a look at where the last one ended: the fifth request is that
                // look after the first piece was stored.
                KioskStatus("Calibrate", "None");
                // Four log requests are let through and the fifth calls close.
                hook = std::make_unique<TDuringRequest>(*kiosk, TEmulatorStep().For("log.cgi"), 4,
                                                        close);
            } else {
                // Waiting for a blow: the tester starts the flow, then the next status request
                // is cut.
                KioskStatus("QA Test", "Waiting For Blow Start");
                flowStarted = true;
            }
            windows->OpenQATester();
            window = windows->QATester();
            QLabel *status = window->findChild<QLabel *>("lStatus");
            QTRY_COMPARE(status->text(), QString("Ready"));
            if (request == "status") {
                const QPointer<QLabel> shown(status);
                hook = std::make_unique<TDuringRequest>(
                    *kiosk, TEmulatorStep().For("status.cgi"), 0, close, [shown] {
                        // Requests made while the window is still Ready are passed over; the hook
                        // waits for one made after the flow was started. The label is guarded
                        // because this may be asked again after the window is gone.
                        return InRequestWait() && shown
                               && shown->text() == QLatin1String("Injecting Sample");
                    });
            }
            fixture->Calls();
            kiosk->ClearRequests();
            // The click can return only after the whole request, close included, so from here on
            // the window is reached through the guarded pointer alone.
            QTest::mouseClick(window->findChild<QPushButton *>("pbStart"), Qt::LeftButton);
        }

        QTRY_VERIFY_WITH_TIMEOUT(hook->Called(), 20000);
        QVERIFY(closedInside);
        QTRY_VERIFY(looked);
        QVERIFY(keptInside);
        // Once the request has ended the window does have to go; keeping it for good would be as
        // wrong as deleting it too early.
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
        if (!owner) {
            // A closed window is also forgotten by its owner, which must not hand out a deleted
            // one.
            QVERIFY(windows->FlowBench() == nullptr && windows->QATester() == nullptr);
            windows.reset();
        }

        if (flowStarted) {
            const QStringList calls = fixture->Calls();
            QVERIFY2(calls.size() >= 2, qPrintable(calls.join('\n')));
            // Only the last two calls are compared, as the number before them depends on how far
            // the flow had got. However the window went, the flow must end at zero with the port
            // closed.
            QCOMPARE(calls.mid(calls.size() - 2),
                     QStringList({"SetSetpoint 1 0 0 0", "ClosePort 1"}));
        }
        if (request == "sync") {
            // The piece stored before the close stays stored, and no other was asked for.
            QCOMPARE(LogRequests(), 5);
            QCOMPARE(Sqlite3(DatabaseFile(), "SELECT count(DISTINCT recordNo) FROM DeviceLogs;")
                         .trimmed()
                         .toInt(),
                     5);
            QCOMPARE(Sqlite3(DatabaseFile(), "SELECT count(*) FROM DeviceLogs;").trimmed().toInt(),
                     5);
        }
    }
};

// Supplies the QApplication that widgets need and runs the private slots in the order they are
// declared. The moc file is included below because the class with Q_OBJECT is declared in a source
// file and not in a header.
QTEST_MAIN(TestQATestForm)
#include "tst_qatestform.moc"
