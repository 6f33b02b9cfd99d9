// The main window offscreen, on the program's own singletons in the test's HOME: the status
// panel, the pages' polling, the setup page's save, the database at start and the resize rule.

#include "app/MainWindow.h"
#include "app/startup.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/singletonregistry.h"
#include "database/TKVDatabase.h"
#include "database/schemaupgrade.h"
#include "diagnostics/TDiagnosticsForm.h"
#include "foundation/TKVUSettings.h"
#include "logs/TLogForm.h"
#include "samplesystem/TSampleSystemForm.h"
#include "sql/TNVXSQLite.h"
#include "tests/database/recordingserver.h"
#include "tests/support/databasefixture.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"

#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSplashScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

// Builds the main window in this process and checks what its labels, tabs, message boxes and
// settings show after each step. The singletons are created once before the first test and outlive
// every window, so settings changed by one test reach the next unless they are put back. Each test
// makes its window through Open, after preparing any settings the start has to see, and cleanup
// destroys it again. The panel tests feed the window a TStatus parsed from the XML built here; the
// database tests arrange a broken, outdated or locked database first and then read the boxes the
// start produced.
TStatus Status(const QString &bootloader, int days, int coins)
{
    // The arguments fill the lowest-numbered place marker left, so their order must stay
    // bootloader, days, coins. Status("B1", 0, 0) gives a Bootloader of "B1" and zeros for
    // DaysTillService and CoinCount; the other values are fixed and are the ones statusPanel
    // expects.
    TStatus status;
    status.ParseXml(
        QStringLiteral(
            "<status.cgi><success value=\"1\"/><ProcessState value=\"Idle\"/>"
            "<Serial value=\"00012345\"/><Firmware value=\"1.0900\"/>"
            "<Bootloader value=\"%1\"/><SSSerial value=\"AB\"/><SSFirmware value=\"2.1\"/>"
            "<TestCount value=\"42\"/><DaysTillService value=\"%2\"/><CoinCount value=\"%3\"/>"
            "<LastResult value=\"3300\"/></status.cgi>")
            .arg(bootloader)
            .arg(days)
            .arg(coins)
            .toUtf8());
    return status;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. A new test that alters the settings must
// restore them itself, as cleanup only resets the window.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Owned by the test and empty between tests. Pointers got from Child are valid only as long as
    // this window lives.
    std::unique_ptr<MainWindow> window;

    // Searches the whole widget tree by object name and type, and gives null when either does not
    // match. Text uses the result unchecked, so the names passed here must be those of the
    // window's widgets.
    template <typename T>
    T *Child(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    QString Text(const QString &label) const { return Child<QLabel>(label)->text(); }

    // The answerer is not used in the body; asking for it makes each caller have one alive before
    // the window is built, because the constructor itself can open message boxes.
    void Open(TScriptedDialogAnswerer &answerer, QSplashScreen *splash = nullptr)
    {
        Q_UNUSED(answerer);
        window = std::make_unique<MainWindow>(splash);
        QVERIFY(window->IsInitialised());
    }

private slots:
    void initTestCase()
    {
        // Each run starts from the settings' defaults.
        QFile::remove(TKVUSettings::StandardIniFile());
        CreateSingletons();
        // No kiosk is looked for: the link is TCP to nowhere.
        TCommsManagerSettings link = GetCommsManager()->Settings();
        // The settings are a local copy; the change takes effect only when SetConfig hands them
        // back.
        link.SetLinkType(TCommsManagerSettings::LinkEthernet);
        QVERIFY(GetCommsManager()->SetConfig(link));
    }

    // Called after every test and every data row, also when a check failed, so no window meets the
    // singletons of the next row.
    void cleanup() { window.reset(); }

    void cleanupTestCase()
    {
        // The thread is reached through the registry, so it has to be stopped before the
        // singletons are released.
        GetCommsThread()->Stop();
        ReleaseSingletons();
    }

    void statusPanel_data()
    {
        QTest::addColumn<QString>("bootloader");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("coins");
        QTest::addColumn<QString>("shownBootloader");
        QTest::addColumn<QString>("serviceDue");
        QTest::addColumn<QString>("coinCount");
        // Minus one marks both edge cases: service is due "Now", and there is no coin count, so
        // its label is empty and hidden.
        QTest::newRow("no bootloader, due") << "" << -1 << -1 << "Unknown"
                                            << "Now"
                                            << "";
        // Zero is an ordinary value, not a missing one: the service is still "in 0 days" and a
        // count of "0" is shown.
        QTest::newRow("today") << "B1" << 0 << 0 << "B1"
                               << "in 0 days"
                               << "0";
        QTest::newRow("tomorrow") << "B2" << 1 << 7 << "B2"
                                  << "in 1 days"
                                  << "7";
    }

    void statusPanel()
    {
        QFETCH(QString, bootloader);
        QFETCH(int, days);
        QFETCH(int, coins);
        QFETCH(QString, shownBootloader);
        QFETCH(QString, serviceDue);
        QFETCH(QString, coinCount);
        TScriptedDialogAnswerer answerer;
        Open(answerer);
        const TStatus status = Status(bootloader, days, coins);
        // An invalid status would empty the panel, so a mistake in the XML is caught here and not
        // as a wrong label.
        QVERIFY(status.IsValid());
        window->UpdateStatus(status);
        QCOMPARE(Text("lSerialNo"), QString("00012345"));
        QCOMPARE(Text("lFirmware"), QString("1.0900"));
        QCOMPARE(Text("lState"), QString("Idle"));
        QCOMPARE(Text("lTestCount"), QString("42"));
        QCOMPARE(Text("lBootloader"), shownBootloader);
        QCOMPARE(Text("lServiceDue"), serviceDue);
        // Asks whether the label would be seen if the window were, so the result does not depend
        // on the window being on screen.
        QCOMPARE(Child<QLabel>("lCoinCount")->isVisibleTo(window.get()), coins >= 0);
        QCOMPARE(Child<QLabel>("lCoinCountTitle")->isVisibleTo(window.get()), coins >= 0);
        QCOMPARE(Text("lCoinCount"), coinCount);
    }

    void lastResultFollowsTheUnitSetting()
    {
        TScriptedDialogAnswerer answerer;
        Open(answerer);
        const std::shared_ptr<TKVUSettings> settings = GetSettings();
        // The unit lives in the shared settings and would otherwise carry over into later tests.
        const TUnitsOfMeasure before = settings->UnitsOfMeasure();
        const TStatus status = Status("B", 1, 1);
        QStringList shown;
        for (uint8_t unit : {uint8_t(0), uint8_t(10)}) {
            settings->SetUnitsOfMeasure(unit);
            window->UpdateStatus(status);
            QCOMPARE(Text("lLastResult"), status.LastResult(unit).ToString(1));
            shown << Text("lLastResult");
        }
        settings->SetUnitsOfMeasure(before);
        // Without this the loop would also pass if both units gave the same text, which would
        // prove nothing about the window following the setting.
        QVERIFY(shown.at(0) != shown.at(1));
    }

    void invalidStatusEmptiesThePanelOnly()
    {
        TScriptedDialogAnswerer answerer;
        Open(answerer);
        // Fills the labels and shows the coin count first, so that their emptiness afterwards is
        // the work of the invalid status.
        window->UpdateStatus(Status("B", 1, 3));
        window->UpdateStatus(TStatus());
        for (const char *name : {"lState", "lSerialNo", "lFirmware", "lBootloader", "lSSSerialNo",
                                 "lSSFirmware", "lTestCount", "lServiceDue", "lLastResult"})
            QVERIFY2(Text(name).isEmpty(), name);
        QVERIFY(!Child<QLabel>("lCoinCount")->isVisibleTo(window.get()));
        // Time, date and revision do not come from the kiosk's status and must survive.
        QVERIFY(!Text("lTime").isEmpty());
        QVERIFY(!Text("lDate").isEmpty());
        QCOMPARE(Text("lRevision"), QString("Version 1.4.1.15"));
    }

    // Only the page shown polls; leaving the Setup page stores the window's settings.
    void pagesPollByCaption()
    {
        TScriptedDialogAnswerer answerer;
        Open(answerer);
        auto *tabs = Child<QTabWidget>("tabWidget");
        auto *sampleSystem = window->findChild<TSampleSystemForm *>();
        auto *diagnostics = window->findChild<TDiagnosticsForm *>();
        tabs->setCurrentIndex(3);
        QVERIFY(diagnostics->IsActive() && !sampleSystem->IsActive());
        tabs->setCurrentIndex(2);
        QVERIFY(!diagnostics->IsActive() && sampleSystem->IsActive());
        tabs->setCurrentIndex(0);
        QVERIFY(!diagnostics->IsActive() && !sampleSystem->IsActive());

        const std::shared_ptr<TKVUSettings> settings = GetSettings();
        // Emptied so that a geometry found later can only have been stored by the page changes
        // below.
        settings->SetGeometry(QByteArray());
        // Entering page 4, the Setup page, stores nothing; the switch to page 1 is what leaves it
        // and stores the geometry.
        tabs->setCurrentIndex(4);
        QVERIFY(settings->Geometry().isEmpty());
        tabs->setCurrentIndex(1);
        QVERIFY(!settings->Geometry().isEmpty());
    }

    void transactionWithoutLoginLeavesThePagesEnabled()
    {
        TScriptedDialogAnswerer answerer;
        Open(answerer);
        auto *form = window->findChild<TDiagnosticsForm *>();
        // The signals are emitted by hand, so the window reacts as to a transaction while no kiosk
        // is involved.
        emit form->CommsStarted();
        QVERIFY(Child<QTabWidget>("tabWidget")->isEnabled());
        emit form->CommsFinished();
        QVERIFY(Child<QTabWidget>("tabWidget")->isEnabled());
    }

    void statusFrameKeepsASixthOfTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("minimum");
        QTest::newRow("1200") << 1200 << 200;
        // The sixth is cut to whole pixels: 1000 / 6 is 166.67 and gives 166.
        QTest::newRow("1000") << 1000 << 166;
    }

    void statusFrameKeepsASixthOfTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, minimum);
        TScriptedDialogAnswerer answerer;
        Open(answerer);
        window->resize(width, 700);
        // Retries while events are processed, as the resize may reach the window only later.
        QTRY_COMPARE(Child<QFrame>("fStatus")->minimumWidth(), minimum);
    }

    // Off: no database is touched and nothing is said. A connection that fails: the window
    // opens, the splash has gone, and the error is shown once.
    void databaseAtStart_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("boxes");
        QTest::newRow("disabled") << false << 0;
        QTest::newRow("failing connection") << true << 1;
    }

    void databaseAtStart()
    {
        QFETCH(bool, enabled);
        QFETCH(int, boxes);
        const std::shared_ptr<TKVUSettings> settings = GetSettings();
        const TNVXSQLSettings saved = settings->Database();
        const bool wasEnabled = settings->DatabaseEnabled();
        TNVXSQLSettings broken = saved;
        broken.SetType(TNVXSQLSettings::TypeSQLite);
        // SQLite creates a missing file but not a missing folder, so opening this fails. Both rows
        // use it, so the absence of a box in the disabled row shows that no connection was tried.
        broken.SetDatabaseName(QStringLiteral("/nonexistent-folder/kvu.db"));
        settings->SetDatabase(broken);
        settings->SetDatabaseEnabled(enabled);
        GetDatabase()->Close();

        TScriptedDialogAnswerer answerer;
        answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
        // The guarded pointer turns null when the splash is deleted, which is how its end is
        // checked below.
        QPointer<QSplashScreen> splash = new QSplashScreen(QPixmap(16, 16));
        splash->show();
        Open(answerer, splash);
        // Put back before the checks, since a failing check returns from the test at once.
        settings->SetDatabase(saved);
        settings->SetDatabaseEnabled(wasEnabled);

        QVERIFY(splash.isNull());
        QCOMPARE(answerer.Boxes().size(), boxes);
        QVERIFY(!GetDatabase()->IsOpen());
        if (boxes) {
            QCOMPARE(answerer.Boxes().first().title, QString("Database Error"));
            QCOMPARE(answerer.Boxes().first().text, window->DatabaseError());
            QVERIFY(!window->DatabaseError().isEmpty());
        }
        // The Setup page says the database is not in use only when it was asked for.
        QCOMPARE(!Child<QLabel>("lDatabaseState")->isHidden(), enabled);
    }

    // An older server database holding a row that breaks a key, as an earlier program left it
    // with the key off: the start upgrades it, keeps the row, and says which table holds how
    // many in a box once the window is up.
    void rowsLeftAsTheyWereAreNamedAtStart()
    {
        // Takes the place of the real ODBC driver under its name, so connections to the server
        // reach the recording server in this process.
        QSqlDatabase::registerSqlDriver("QODBC", new QSqlDriverCreator<TRecordingDriver>);
        TRecordingServer::Reset();
        const std::shared_ptr<TKVUSettings> settings = GetSettings();
        {
            Database::TKVDatabase older(settings, RecordingServerSettings());
            QVERIFY(Database::CreateFirstSchema(older).IsOk());
            // The first schema is version 1 and each step builds on the one before, so they run in
            // order up to 12 and leave the rest to the program's start.
            for (int version = 2; version <= 12; ++version)
                QVERIFY(Database::UpgradeSchemaStep(older, version).IsOk());
        }
        TServerTable &location = *TRecordingServer::Instance().model.Table("Location");
        for (TServerConstraint &c : location.constraints) {
            c.enabled = false;
            c.trusted = false;
        }
        location.rows.append({{"LocationID", 5}, {"name", "Depot"}, {"EmailConfigID", 99}});
        // The row was given number 5 by hand, so the next number the server hands out must be 6.
        location.nextIdentity = 6;
        const TNVXSQLSettings saved = settings->Database();
        const bool wasEnabled = settings->DatabaseEnabled();
        settings->SetDatabase(RecordingServerSettings());
        settings->SetDatabaseEnabled(true);
        // Runs on every way out, failed checks included. The window goes first, before the
        // settings and the connection it uses are changed.
        const auto restore = qScopeGuard([&] {
            window.reset();
            settings->SetDatabase(saved);
            settings->SetDatabaseEnabled(wasEnabled);
            GetDatabase()->Close();
            GetCommsManager()->SetDatabaseConnection(saved);
        });

        TScriptedDialogAnswerer answerer;
        answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
        // Must come before the start that logs the warning; the test also fails if the warning
        // never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Database upgrade: Location holds"));
        Open(answerer);

        QVERIFY(GetDatabase()->IsOpen());
        QCOMPARE(TRecordingServer::Instance().StoredVersion(),
                 Database::TKVDatabase::CurrentVersion);
        QCOMPARE(answerer.Boxes().size(), 1);
        QCOMPARE(answerer.Boxes().first().title, QString("Database Notice"));
        QCOMPARE(answerer.Boxes().first().text,
                 QString("Location holds a row written before this version of the program that "
                         "refers to rows no longer there; it is kept as it is, and its "
                         "constraints check the rows written from now on"));
        QCOMPARE(window->DatabaseError(), QString());
    }

    // Another program holds the database locked for longer than the start waits for it: the
    // window opens without it and says so, in the box, in log.txt and on the Setup page; the
    // setting stays, so the next start uses the database again.
    void databaseLockedAtStartIsNamed()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("kvu.db");
        const std::shared_ptr<TKVUSettings> settings = GetSettings();
        {
            // Created in full and closed beforehand, so the lock is the only thing that can stop
            // the start.
            Database::TKVDatabase made(settings, SqliteSettings(file));
            QVERIFY(made.Initialise(true).IsOk());
            made.Close();
        }
        const TNVXSQLSettings saved = settings->Database();
        const bool wasEnabled = settings->DatabaseEnabled();
        settings->SetDatabase(SqliteSettings(file));
        settings->SetDatabaseEnabled(true);
        GetDatabase()->Close();
        TNVXSQLite::SetBusyTimeout(200);
        SetLogFilePath(dir.filePath("log.txt"));
        // Replaces Qt Test's own handler, so that warnings go to log.txt where the test can read
        // them.
        const QtMessageHandler testHandler = qInstallMessageHandler(FileMessageHandler);
        const auto restore = qScopeGuard([&] {
            qInstallMessageHandler(testHandler);
            SetLogFilePath(QString());
            TNVXSQLite::SetBusyTimeout(0);
            settings->SetDatabase(saved);
            settings->SetDatabaseEnabled(wasEnabled);
        });
        TExclusiveLock lock(file);
        QVERIFY(lock.IsHeld());

        TScriptedDialogAnswerer answerer;
        answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
        Open(answerer);
        // Released before the checks: the database stays out of use although nothing holds it any
        // more.
        lock.Release();

        QVERIFY(!GetDatabase()->IsOpen());
        QCOMPARE(answerer.Boxes().size(), 1);
        QCOMPARE(answerer.Boxes().first().title, QString("Database Error"));
        QCOMPARE(answerer.Boxes().first().text,
                 QString("The database could not be initialised: another program holds the "
                         "database locked.\nThe utility works without it, saving logs to files, "
                         "until it is started again."));
        QFile log(dir.filePath("log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString lines = QString::fromLocal8Bit(log.readAll());
        QVERIFY2(lines.contains(QRegularExpression(
                     "Warning: Database Error: could not initialise Utility Default \\(SQLite\\): "
                     ".*database is locked")),
                 qPrintable(lines));
        auto *state = Child<QLabel>("lDatabaseState");
        QVERIFY(!state->isHidden());
        QCOMPARE(state->text(), QString("The database is not in use until the utility is started "
                                        "again: another program holds the database locked."));
        QVERIFY(Child<QCheckBox>("cbUseDatabase")->isChecked());
        QVERIFY(settings->DatabaseEnabled());
        // The log page works with files.
        QVERIFY(!window->findChild<TLogForm *>()->DatabaseMode());
        // Unticked, the database is out of use as asked; ticked again, the reason shows again.
        Child<QCheckBox>("cbUseDatabase")->setChecked(false);
        QVERIFY(state->isHidden());
        Child<QCheckBox>("cbUseDatabase")->setChecked(true);
        QVERIFY(!state->isHidden());
    }
};

// The class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
