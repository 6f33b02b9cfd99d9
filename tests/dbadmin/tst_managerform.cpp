/*
 * Opens the database manager dialog on settings and databases made in a temporary folder and
 * checks what it reports, which buttons it offers and what it writes. A test typically makes files
 * with MakeDatabase, saves connections through the fixture, builds the manager and runs it, with
 * drives for the editors it opens and queued answers for its boxes. Files are checked from outside
 * the dialog, with Sqlite3 or by their bytes. A message handler installed for the whole run
 * collects thread warnings, and cleanup fails the test that caused one.
 */
#include "dbadmin/TDBManagerForm.h"
#include "editorfixture.h"
#include "foundation/TKVUSettings.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

using namespace Kestrova;
using Kestrova::Database::TDBManagerForm;
using Kestrova::Database::TKVDatabase;

namespace {

// Filled by the message handler and emptied by cleanup after each test, so a warning counts
// against the test it came from.
QStringList &ThreadWarnings()
{
    static QStringList warnings;
    return warnings;
}

QtMessageHandler &PreviousHandler()
{
    static QtMessageHandler previous = nullptr;
    return previous;
}

// Qt reports a connection used from a thread that does not own it with a warning naming the
// thread; every one of them fails the test that caused it.
void WatchForThreadWarnings(QtMsgType type, const QMessageLogContext &context,
                            const QString &message)
{
    // The message type is not looked at: any message containing the word, in either case, is kept
    // as a failure.
    if (message.contains("thread", Qt::CaseInsensitive))
        ThreadWarnings() << message;
    // Passing the message on keeps Qt Test's own output working. The check covers a message that
    // arrives after the handler is installed but before the previous one is stored.
    if (PreviousHandler())
        PreviousHandler()(type, context, message);
}

TNVXSQLSettings Sqlite(const QString &name, const QString &path)
{
    TNVXSQLSettings connection;
    connection.SetType(TNVXSQLSettings::TypeSQLite);
    connection.SetConnectionName(name);
    connection.SetDatabaseName(path);
    return connection;
}

// Returns UnitTableRows, one past the last valid index, when no unit has the name.
uint8_t UnitIndex(const QString &name)
{
    for (int index = 0; index < UnitTableRows; ++index)
        if (UnitName(uint8_t(index)) == name)
            return uint8_t(index);
    return UnitTableRows;
}

// A port on this machine that nothing listens on.
quint16 ClosedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port. Closing the server gives it up again, so a later
    // connection to that port finds no listener.
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// States a database file can be in before the dialog opens it. The values travel through the data
// tables as int and are cast back in the tests.
enum class Schema {
    Current,
    Version12,
    Newer,
    NewerRequiringNewer,
    Empty,
    Restricted,
    WithoutReservation // made before the Info row could reserve a database
};

// A database file in the given state, checked from outside.
bool MakeDatabase(const QString &file, Schema schema)
{
    if (schema == Schema::Empty)
        return QFile(file).open(QIODevice::WriteOnly);
    if (schema == Schema::Version12) {
        TKVDatabase database(std::make_shared<TTestSettings>(), SqliteSettings(file));
        if (!Kestrova::Database::CreateFirstSchema(database).IsOk())
            return false;
        // Each step raises the schema by one version, so they run in order from 2 and stop at 12,
        // three short of the current 15.
        for (int version = 2; version <= 12; ++version)
            if (!Kestrova::Database::UpgradeSchemaStep(database, version).IsOk())
                return false;
    } else if (!CopyCurrentSchema(file)) {
        return false;
    }
    QString change;
    // Both newer states claim version 16 against this software's 15 and differ in the minimum
    // software: 15 still admits it, 16 does not.
    if (schema == Schema::Newer)
        change = "UPDATE Info SET dbVersion = 16, dbSoftwareMinimum = 15;";
    else if (schema == Schema::NewerRequiringNewer)
        change = "UPDATE Info SET dbVersion = 16, dbSoftwareMinimum = 16;";
    else if (schema == Schema::Restricted)
        change = "UPDATE Info SET restrictUtility = 1;";
    else if (schema == Schema::WithoutReservation)
        change = "ALTER TABLE Info DROP COLUMN restrictUtility;";
    // These statements print nothing when they succeed, so any text from Sqlite3 means an error.
    // Schema::Current has no change to make and succeeds without running the tool.
    return change.isEmpty() || Sqlite3(file, change).isEmpty();
}

// The utility's settings in a temporary folder, and databases beside them.
struct TManagerFixture
{
    // The settings take their paths from dir, so dir has to be initialised first. Members are
    // initialised in the order they are declared below, so dir must stay ahead of settings there.
    TManagerFixture()
        : settings(std::make_shared<TKVUSettings>(dir.filePath("setup/KestrovaUtility.ini"),
                                                  dir.filePath("setup/"), dir.filePath("docs")))
    {
    }
    QString File(const QString &name) const { return dir.filePath(name); }
    // Saves the connections and makes the first (or the given one) the utility's.
    void Save(const TNVXSQLSettingsList &list, const TNVXSQLSettings &application)
    {
        // The utility's connection is stored apart from the list and need not be in it; two of the
        // tests rely on that.
        settings->SetDatabaseList(list);
        settings->SetDatabase(application);
    }

    QTemporaryDir dir;
    std::shared_ptr<TKVUSettings> settings;
    TScriptedDialogAnswerer answerer;
};

QLabel *Label(QObject *dialog, const char *name)
{
    return Child<QLabel>(dialog, name);
}

QByteArray Bytes(const QString &file)
{
    QFile read(file);
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}

// Follows a manager while it runs: what its first paint showed, and every text that its
// connection label was painted with. Once the label has shown a first dot the connection's
// wait is handed `release`; once the dialog is painted and enabled it is closed.
class TPaintWatch : public QObject
{
public:
    TPaintWatch(TDBManagerForm &manager, std::function<void()> release)
        : manager(manager), release(std::move(release))
    {
    }

    bool painted = false;
    QString firstText;
    // Starts as the opposite of what the test expects, as does firstModal, so a paint that never
    // came cannot pass.
    bool firstEnabled = true;
    bool firstModal = false;
    // Texts in the order painted; a repaint with the same text adds nothing.
    QStringList texts;

protected:
    // Installed on the application, so it sees the events of all objects in the GUI thread and has
    // to pick out the manager and its label. It runs before the receiver handles the event, and
    // what it learns is stored for the test to check after exec returns.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched == &manager && !painted) {
            painted = true;
            firstText = Label(&manager, "lConnectionResult")->text();
            firstEnabled = manager.isEnabled();
            firstModal = QApplication::activeModalWidget() == &manager;
        }
        if (event->type() == QEvent::Paint && watched->objectName() == "lConnectionResult"
            && static_cast<QWidget *>(watched)->window() == &manager) {
            const QString text = static_cast<QLabel *>(watched)->text();
            if (texts.isEmpty() || texts.last() != text)
                texts << text;
            // Exchanging release for null makes this happen once. The zero timer delays the call
            // until the paint event is over and control is back in the event loop.
            if (text == "Connecting." && release)
                QTimer::singleShot(0, &manager, std::exchange(release, nullptr));
        }
        // The manager may be enabled after its last paint, so both kinds of event are watched.
        // Requiring painted keeps the dialog open until it has been on screen, and closing stops
        // later events from queueing a second reject.
        if ((event->type() == QEvent::Paint || event->type() == QEvent::EnabledChange)
            && watched == &manager && painted && manager.isEnabled() && !closing) {
            closing = true;
            QTimer::singleShot(0, &manager, &QDialog::reject);
        }
        // Let every event through; the watch must not change what the dialog does.
        return false;
    }

private:
    TDBManagerForm &manager;
    std::function<void()> release;
    bool closing = false;
};

// Every connection of the process may be looked up by the GUI thread: it owns them all.
void LookUpEveryConnection()
{
    // QSqlDatabase::database checks that the calling thread owns the connection and warns if not;
    // false keeps the lookup from opening a closed one.
    for (const QString &name : QSqlDatabase::connectionNames())
        QSqlDatabase::database(name, false);
}

// The manager with the e-mail, HTTP notification and user-list editors offered.
class TFullManager : public TDBManagerForm
{
public:
    using TDBManagerForm::TDBManagerForm;

protected:
    // A virtual call from the base constructor would not reach this override, so the manager has
    // to ask after it has been constructed.
    bool AllowExtraEditors() const override { return true; }
};

} // namespace

class TestManagerForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void editorsWorkThroughTheDialogsConnection();
    void extraEditorsWorkWhereOffered();
    void statusOfTheSelectedDatabase_data();
    void statusOfTheSelectedDatabase();
    void unreadableDatabaseIsReportedAndLeftAsItIs_data();
    void unreadableDatabaseIsReportedAndLeftAsItIs();
    void onScreenAndConnectingWhileAnotherProgramLocksTheFile();
    void upgradeAsksThenCreatesOrUpgrades_data();
    void upgradeAsksThenCreatesOrUpgrades();
    void unreachableServerIsReportedWithoutHanging();
    void missingUtilityConnectionSelectsTheFirstSaved();
    void emptyListConnectsToNothing();
    void managingConnectionsFollowsTheUtilitysConnection_data();
    void managingConnectionsFollowsTheUtilitysConnection();
};

void TestManagerForm::initTestCase()
{
    PreviousHandler() = qInstallMessageHandler(WatchForThreadWarnings);
}

void TestManagerForm::cleanup()
{
    // Provokes a warning for any remaining connection that belongs to another thread, even if the
    // test itself never looked it up.
    LookUpEveryConnection();
    // Copied and cleared before the check, because a failing QVERIFY2 returns at once and would
    // leave the warnings to fail the next test too.
    const QStringList warnings = ThreadWarnings();
    ThreadWarnings().clear();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TestManagerForm::editorsWorkThroughTheDialogsConnection()
{
    TManagerFixture f;
    const QString file = f.File("main.db");
    QVERIFY(MakeDatabase(file, Schema::Current));
    f.Save({Sqlite("Main", file)}, Sqlite("Main", file));
    TDBManagerForm manager(nullptr, f.settings);
    QStringList titles;
    // Each editor adds a record through the dialog's database.
    const QList<TDrive> editors{
        [&](QDialog &editor) {
            titles << editor.windowTitle();
            LookUpEveryConnection();
            Click(&editor, "pbNew");
            Type(&editor, "serialEdit", "12345678");
            Click(&editor, "pbSave");
        },
        [&](QDialog &editor) {
            titles << editor.windowTitle();
            Click(&editor, "pbNew");
            // The serial chosen here was saved by the device editor before it, so the three drives
            // depend on their order.
            Child<QComboBox>(&editor, "cbSerial")->setCurrentText("12345678");
            Type(&editor, "leName", "Front");
            Click(&editor, "pbSave");
        },
        [&](QDialog &editor) {
            titles << editor.windowTitle();
            Click(&editor, "pbNew");
            Type(&editor, "leName", "Annex");
            Click(&editor, "pbSave");
        }};
    // The first drive works the manager; each editor it opens takes the next drive from the list,
    // which the order of titles confirms.
    RunModal(
        f.answerer, manager,
        [&](QDialog &) {
            QCOMPARE(manager.windowTitle(), QString("Database Manager"));
            QCOMPARE(Label(&manager, "lConnectionResult")->text(),
                     QString("Connected to: Main (SQLite)"));
            QCOMPARE(Label(&manager, "lApplicationConnection")->text(),
                     QString("Application Connection: Main (SQLite)"));
            QVERIFY(!Child<QPushButton>(&manager, "pbUseSelected")->isEnabled());
            QVERIFY(Label(&manager, "lBanner")->isHidden());
            for (const char *absent :
                 {"pbManageEmailConfigs", "pbManageHTTPConfigs", "pbManageUserListConfigs"})
                QVERIFY2(!manager.findChild<QPushButton *>(absent), absent);
            LookUpEveryConnection();
            Click(&manager, "pbManageDevices");
            Click(&manager, "pbManageDeviceConfigs");
            Click(&manager, "pbManageLocationConfigs");
            QCOMPARE(Label(&manager, "lConnectionResult")->text(),
                     QString("Connected to: Main (SQLite)"));
            QVERIFY(manager.isEnabled());
        },
        editors);
    QCOMPARE(titles, QStringList({"DB Device", "DB Device Config", "DB Location Config"}));
    QVERIFY2(f.answerer.Unexpected().isEmpty(), qPrintable(f.answerer.Unexpected().join('\n')));
    // Read from outside the dialog's connection, so the rows have to be committed to the file and
    // not just visible inside the dialog.
    QCOMPARE(
        Sqlite3(
            file,
            "SELECT d.serial, c.DeviceName FROM Devices d JOIN DeviceConfigs c USING (DevicesID);"),
        QString("12345678|Front"));
    QCOMPARE(Sqlite3(file, "SELECT count(*) FROM Location WHERE name = 'Annex';"), QString("1"));
    QVERIFY(!manager.ApplicationConnectionChanged());
}

void TestManagerForm::extraEditorsWorkWhereOffered()
{
    TManagerFixture f;
    const QString file = f.File("main.db");
    QVERIFY(MakeDatabase(file, Schema::Current));
    f.Save({Sqlite("Main", file)}, Sqlite("Main", file));
    // Set before the manager is made, since the e-mail editor takes the unit in its limit label
    // from the settings.
    f.settings->SetUnitsOfMeasure(TUnitsOfMeasure(UnitIndex("ug/L")));
    TFullManager manager(nullptr, f.settings);
    QStringList titles;
    // The name is captured by value because the returned drive runs after addNamed has ended;
    // titles is captured by reference and outlives the run.
    const auto addNamed = [&](const QString &name) {
        return [&titles, name](QDialog &editor) {
            titles << editor.windowTitle();
            Click(&editor, "pbNew");
            Type(&editor, "leName", name);
            Click(&editor, "pbSave");
        };
    };
    RunModal(f.answerer, manager,
             [&](QDialog &) {
                 Click(&manager, "pbManageEmailConfigs");
                 Click(&manager, "pbManageHTTPConfigs");
                 Click(&manager, "pbManageUserListConfigs");
             },
             {[&](QDialog &editor) {
                  // Limits are shown in the settings' unit.
                  QCOMPARE(Child<QLabel>(&editor, "lResultLimit")->text(),
                           QString("Result Limit (ug/L) >="));
                  // addNamed returns a drive, which is called at once so that the unit check and
                  // the new record happen in the same editor.
                  addNamed("Alerts")(editor);
              },
              addNamed("Hook"), addNamed("Staff")});
    QCOMPARE(titles, QStringList({"DB Email Config", "DB HTTP Notification Config",
                                  "DB User List Config"}));
    // Joining with NULL gives NULL in SQL, so one missing record empties the whole text and fails
    // the comparison.
    QCOMPARE(
        Sqlite3(file,
                "SELECT (SELECT Name FROM EmailConfig) || (SELECT name FROM NotificationConfig) || "
                "(SELECT Name FROM UserLists);"),
        QString("AlertsHookStaff"));
}

void TestManagerForm::statusOfTheSelectedDatabase_data()
{
    QTest::addColumn<int>("schema");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("upgrade");
    QTest::addColumn<bool>("editors");
    QTest::newRow("current") << int(Schema::Current)
                             << QString("Database Version 15, Software Library Version 15.")
                             << false << true;
    // Version 12 is readable but too old: the upgrade is offered and the editors stay disabled
    // until it is done.
    QTest::newRow("version 12")
        << int(Schema::Version12)
        << QString("Database Version 12, Software Library Version 15. This database must "
                   "be upgraded before continuing.")
        << true << false;
    // A newer schema is accepted when its dbSoftwareMinimum is no higher than this software's
    // version, here 15 against 15.
    QTest::newRow("newer, admits this software")
        << int(Schema::Newer) << QString("Database Version 16, Software Library Version 15.")
        << false << true;
    QTest::newRow("newer, needs newer software")
        << int(Schema::NewerRequiringNewer)
        << QString(
               "Database Version 16, Software Library Version 15. This database is not compatible.")
        << false << false;
    // A file with no bytes counts as a database still to be created, and the editors frame stays
    // enabled next to the upgrade button.
    QTest::newRow("empty file")
        << int(Schema::Empty)
        << QString("This database does not yet exist. Press \"Upgrade\" to create it.") << true
        << true;
    QTest::newRow("restricted") << int(
        Schema::Restricted) << QString("This database is restricted for use with Kestrova Server.")
                                << false << false;
    // The missing restrictUtility column has to be read as not restricted, not as an unreadable
    // Info row.
    QTest::newRow("older than the reservation")
        << int(Schema::WithoutReservation)
        << QString("Database Version 15, Software Library Version 15.") << false << true;
}

void TestManagerForm::statusOfTheSelectedDatabase()
{
    QFETCH(int, schema);
    QFETCH(QString, status);
    QFETCH(bool, upgrade);
    QFETCH(bool, editors);
    TManagerFixture f;
    const QString file = f.File("kv.db");
    QVERIFY(MakeDatabase(file, Schema(schema)));
    f.Save({Sqlite("Main", file)}, Sqlite("Main", file));
    TDBManagerForm manager(nullptr, f.settings);
    RunModal(f.answerer, manager, [&](QDialog &) {
        QCOMPARE(Label(&manager, "lDatabaseStatus")->text(), status);
        QCOMPARE(!Child<QPushButton>(&manager, "pbUpgrade")->isHidden(), upgrade);
        QCOMPARE(Child<QFrame>(&manager, "fEditors")->isEnabled(), editors);
    });
}

void TestManagerForm::unreadableDatabaseIsReportedAndLeftAsItIs_data()
{
    QTest::addColumn<int>("damage"); // a TDamage, or -1 for a lock held by another program
    QTest::addColumn<QString>("error");
    // The messages for garbage, the cut file and the lock are SQLite's own; the two about the Info
    // row come from the software under test.
    QTest::newRow("8 KiB of garbage") << int(TDamage::Garbage) << "file is not a database";
    QTest::newRow("cut to half its size")
        << int(TDamage::CutInHalf) << "database disk image is malformed";
    QTest::newRow("Info row deleted") << int(TDamage::NoInfoRow) << "The Info table holds no row";
    QTest::newRow("dbVersion is text")
        << int(TDamage::TextVersion)
        << "The Info row's dbVersion is not a schema version: \"fifteen\"";
    QTest::newRow("locked by another program") << -1 << "database is locked";
}

// Not taken for a database still to be made: the status says what went wrong, nothing that
// would write to it is offered, and its bytes stay as they were.
void TestManagerForm::unreadableDatabaseIsReportedAndLeftAsItIs()
{
    QFETCH(int, damage);
    QFETCH(QString, error);
    TManagerFixture f;
    const QString file = f.File("kv.db");
    QVERIFY(MakeDatabase(file, Schema::Current));
    if (damage >= 0)
        QVERIFY(Damage(file, TDamage(damage)));
    // Taken after the damage, so the comparison is with the file as the dialog finds it, and
    // before the lock, so that the lock cannot get in the way of reading.
    const QByteArray before = Bytes(file);
    std::unique_ptr<TExclusiveLock> lock;
    if (damage < 0) {
        // Held through the whole run, so the dialog never gets past it. It is released before the
        // bytes are read again.
        lock = std::make_unique<TExclusiveLock>(file);
        QVERIFY(lock->IsHeld());
    }
    f.Save({Sqlite("Main", file)}, Sqlite("Main", file));
    TDBManagerForm manager(nullptr, f.settings);
    RunModal(f.answerer, manager, [&](QDialog &) {
        // Opening a SQLite file succeeds even when its content is bad; the fault appears with the
        // first read, so it shows in the status and not in the connection line.
        QCOMPARE(Label(&manager, "lConnectionResult")->text(),
                 QString("Connected to: Main (SQLite)"));
        const QString status = Label(&manager, "lDatabaseStatus")->text();
        QVERIFY2(status.startsWith("This database cannot be read: ") && status.contains(error),
                 qPrintable(status));
        QVERIFY(Child<QPushButton>(&manager, "pbUpgrade")->isHidden());
        QVERIFY(!Child<QFrame>(&manager, "fEditors")->isEnabled());
        QVERIFY(manager.isEnabled());
    });
    lock.reset();
    QVERIFY(f.answerer.Unexpected().isEmpty());
    QVERIFY(Bytes(file) == before);
}

// The dialog is on screen, modal and disabled, with its "Connecting" dots counting, while
// another program's lock holds up the connection; released, the connection goes on.
void TestManagerForm::onScreenAndConnectingWhileAnotherProgramLocksTheFile()
{
    TManagerFixture f;
    const QString file = f.File("kv.db");
    QVERIFY(MakeDatabase(file, Schema::Current));
    f.Save({Sqlite("Main", file)}, Sqlite("Main", file));
    TExclusiveLock lock(file);
    QVERIFY(lock.IsHeld());
    TDBManagerForm manager(nullptr, f.settings);
    // The lock goes once the label is painted with its first dot, so the wait lasts long enough to
    // be seen and does not depend on a fixed delay.
    TPaintWatch watch(manager, [&lock] { lock.Release(); });
    qApp->installEventFilter(&watch);
    // Run directly and not through RunModal: the watch itself ends the loop, by rejecting the
    // dialog once it is enabled again.
    manager.exec();
    qApp->removeEventFilter(&watch);

    QVERIFY(watch.painted);
    // The first paint comes before any dot and while the dialog is disabled, so waiting for the
    // connection has not held up the window.
    QCOMPARE(watch.firstText, QString("Connecting"));
    QVERIFY(!watch.firstEnabled);
    QVERIFY(watch.firstModal);
    QVERIFY2(watch.texts.contains("Connecting."), qPrintable(watch.texts.join('|')));
    // Shows that the watch released it, since nothing else in the test does.
    QVERIFY(!lock.IsHeld());
    QCOMPARE(Label(&manager, "lConnectionResult")->text(), QString("Connected to: Main (SQLite)"));
    QCOMPARE(Label(&manager, "lDatabaseStatus")->text(),
             QString("Database Version 15, Software Library Version 15."));
}

void TestManagerForm::upgradeAsksThenCreatesOrUpgrades_data()
{
    QTest::addColumn<int>("schema");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("version");
    QTest::newRow("empty, yes") << int(Schema::Empty) << int(QMessageBox::Yes) << QString("15");
    // An empty expected version means the file is still without an Info table.
    QTest::newRow("empty, no") << int(Schema::Empty) << int(QMessageBox::No) << QString();
    QTest::newRow("version 12, yes")
        << int(Schema::Version12) << int(QMessageBox::Yes) << QString("15");
}

void TestManagerForm::upgradeAsksThenCreatesOrUpgrades()
{
    QFETCH(int, schema);
    QFETCH(int, answer);
    QFETCH(QString, version);
    TManagerFixture f;
    const QString file = f.File("kv.db");
    QVERIFY(MakeDatabase(file, Schema(schema)));
    f.Save({Sqlite("Main", file)}, Sqlite("Main", file));
    TDBManagerForm manager(nullptr, f.settings);
    f.answerer.AnswerNextBox(QMessageBox::StandardButton(answer));
    RunModal(f.answerer, manager, [&](QDialog &) {
        Click(&manager, "pbUpgrade");
        // By the time the click returns, the upgrade is finished and the dialog has read the
        // database again.
        if (answer == QMessageBox::Yes) {
            QCOMPARE(Label(&manager, "lDatabaseStatus")->text(),
                     QString("Database Version 15, Software Library Version 15."));
            QVERIFY(Child<QPushButton>(&manager, "pbUpgrade")->isHidden());
            QVERIFY(Child<QFrame>(&manager, "fEditors")->isEnabled());
        } else {
            QVERIFY(!Child<QPushButton>(&manager, "pbUpgrade")->isHidden());
        }
    });
    QCOMPARE(f.answerer.Boxes().size(), 1);
    QCOMPARE(f.answerer.Boxes().first().title, QString("Upgrade Database"));
    QCOMPARE(
        f.answerer.Boxes().first().text,
        QString(
            "Once upgraded the database cannot be reverted and will no longer work with some older "
            "versions of Kestrova software.\nWould you like to upgrade now?"));
    const QString read = Sqlite3(file, "SELECT dbVersion FROM Info;");
    // After a No the file still has no Info table, so the query itself fails and the tool's error
    // text is expected.
    if (version.isEmpty())
        QVERIFY2(read.startsWith("sqlite3 failed"), qPrintable(read));
    else
        QCOMPARE(read, version);
}

void TestManagerForm::unreachableServerIsReportedWithoutHanging()
{
    TManagerFixture f;
    TNVXSQLSettings server;
    server.SetType(TNVXSQLSettings::TypeMSSqlServer);
    server.SetConnectionName("Main");
    server.SetAddress("127.0.0.1");
    server.SetPort(ClosedPort());
    server.SetDatabaseName("kestrova");
    server.SetUserName("sa");
    f.Save({server}, server);
    TDBManagerForm manager(nullptr, f.settings);
    RunModal(f.answerer, manager, [&](QDialog &) {
        const QString result = Label(&manager, "lConnectionResult")->text();
        const QString prefix = "Unable to connect to: Main (Microsoft SQL Server) - ";
        // The reason after the prefix depends on the driver and platform, so the test asks just
        // that there is one.
        QVERIFY2(result.startsWith(prefix) && result.size() > prefix.size(), qPrintable(result));
        QCOMPARE(Label(&manager, "lDatabaseStatus")->text(), QString());
        QVERIFY(Child<QPushButton>(&manager, "pbUpgrade")->isHidden());
        QVERIFY(!Child<QFrame>(&manager, "fEditors")->isEnabled());
        QVERIFY(manager.isEnabled());
    });
}

void TestManagerForm::missingUtilityConnectionSelectsTheFirstSaved()
{
    TManagerFixture f;
    QVERIFY(MakeDatabase(f.File("a.db"), Schema::Current));
    QVERIFY(MakeDatabase(f.File("b.db"), Schema::Current));
    // Gone is the utility's connection but is not in the list, so the first saved one, Alpha, is
    // selected instead.
    f.Save({Sqlite("Alpha", f.File("a.db")), Sqlite("Beta", f.File("b.db"))},
           Sqlite("Gone", f.File("g.db")));
    TDBManagerForm manager(nullptr, f.settings);
    RunModal(f.answerer, manager, [&](QDialog &) {
        auto *combo = Child<QComboBox>(&manager, "cbConnections");
        QCOMPARE(ComboTexts(combo), QStringList({"Alpha (SQLite)", "Beta (SQLite)"}));
        QCOMPARE(combo->currentText(), QString("Alpha (SQLite)"));
        QCOMPARE(Label(&manager, "lConnectionResult")->text(),
                 QString("Connected to: Alpha (SQLite)"));
        auto *useSelected = Child<QPushButton>(&manager, "pbUseSelected");
        QVERIFY(useSelected->isEnabled());

        // Changing the selection connects before the call returns, so the label can be checked on
        // the next line.
        combo->setCurrentIndex(1);
        QCOMPARE(Label(&manager, "lConnectionResult")->text(),
                 QString("Connected to: Beta (SQLite)"));
        useSelected->click();
        QCOMPARE(Label(&manager, "lApplicationConnection")->text(),
                 QString("Application Connection: Beta (SQLite)"));
        // The utility's own connection is selected now.
        QVERIFY(!useSelected->isEnabled());
    });
    QVERIFY(manager.ApplicationConnectionChanged());
    QVERIFY(f.settings->Database() == Sqlite("Beta", f.File("b.db")));
    // No file was made for the connection that is not saved.
    QVERIFY(!QFile::exists(f.File("g.db")));
}

void TestManagerForm::emptyListConnectsToNothing()
{
    TManagerFixture f;
    // The utility has a connection here, but with an empty list the dialog must not open it. The
    // file check at the end would catch that, as SQLite can create a missing file when it is
    // opened.
    f.Save({}, Sqlite("Main", f.File("main.db")));
    TDBManagerForm manager(nullptr, f.settings);
    RunModal(f.answerer, manager, [&](QDialog &) {
        QCOMPARE(Child<QComboBox>(&manager, "cbConnections")->count(), 0);
        QCOMPARE(Label(&manager, "lConnectionResult")->text(), QString());
        QCOMPARE(Label(&manager, "lDatabaseStatus")->text(), QString());
        QVERIFY(!Child<QFrame>(&manager, "fEditors")->isEnabled());
        QVERIFY(!Child<QPushButton>(&manager, "pbUseSelected")->isEnabled());
    });
    QVERIFY(!QFile::exists(f.File("main.db")));
}

void TestManagerForm::managingConnectionsFollowsTheUtilitysConnection_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("application"); // the utility's connection afterwards
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<bool>("changed");
    QTest::newRow("closed unchanged")
        << QString("none") << QString("Beta") << QStringList({"Alpha", "Beta"}) << false;
    // The name stays Beta but its file changes, and that is enough to count as changed.
    QTest::newRow("utility's edited")
        << QString("edit") << QString("Beta") << QStringList({"Alpha", "Beta"}) << true;
    // Deleting Beta moves the utility to the connection that is left, Alpha.
    QTest::newRow("utility's deleted")
        << QString("delete") << QString("Alpha") << QStringList({"Alpha"}) << true;
    // With no connection left to move to, the utility keeps Beta in its settings and nothing
    // counts as changed.
    QTest::newRow("every one deleted")
        << QString("delete all") << QString("Beta") << QStringList() << false;
}

void TestManagerForm::managingConnectionsFollowsTheUtilitysConnection()
{
    QFETCH(QString, action);
    QFETCH(QString, application);
    QFETCH(QStringList, saved);
    QFETCH(bool, changed);
    TManagerFixture f;
    QVERIFY(MakeDatabase(f.File("a.db"), Schema::Current));
    QVERIFY(MakeDatabase(f.File("b.db"), Schema::Current));
    const TNVXSQLSettings beta = Sqlite("Beta", f.File("b.db"));
    f.Save({Sqlite("Alpha", f.File("a.db")), beta}, beta);
    TDBManagerForm manager(nullptr, f.settings);
    // Answers the deletion questions, one for "delete" and two for "delete all".
    f.answerer.SetDefaultBoxAnswer(QMessageBox::Yes);
    const TDrive connectionEditor = [&](QDialog &editor) {
        QCOMPARE(editor.windowTitle(), QString("DB Connection Config"));
        // The utility's own connection is shown first.
        QCOMPARE(Items(&editor)->currentText(), QString("Beta (SQLite)"));
        if (action == "edit") {
            Click(&editor, "pbSave");
            Type(&editor, "leDatabase", f.File("a.db"));
            Click(&editor, "pbSave");
        } else if (action == "delete") {
            Click(&editor, "pbDelete");
        } else if (action == "delete all") {
            Click(&editor, "pbDelete");
            // After the first deletion Alpha is shown, so this click removes it too.
            Click(&editor, "pbDelete");
        }
    };
    RunModal(f.answerer, manager,
             [&](QDialog &) {
                 Click(&manager, "pbManageConnections");
                 auto *combo = Child<QComboBox>(&manager, "cbConnections");
                 QCOMPARE(combo->count(), saved.size());
                 QCOMPARE(Label(&manager, "lApplicationConnection")->text(),
                          "Application Connection: " + application + " (SQLite)");
                 if (!saved.isEmpty())
                     QCOMPARE(Label(&manager, "lConnectionResult")->text(),
                              "Connected to: " + combo->currentText());
                 else
                     QVERIFY(!Child<QFrame>(&manager, "fEditors")->isEnabled());
             },
             {connectionEditor});
    QStringList names;
    for (const TNVXSQLSettings &connection : f.settings->DatabaseList())
        names << connection.ConnectionName();
    QCOMPARE(names, saved);
    QCOMPARE(f.settings->Database().ConnectionName(), application);
    QCOMPARE(manager.ApplicationConnectionChanged(), changed);
    // The edit has to reach the utility's own copy of the connection as well as the saved list.
    if (action == "edit")
        QCOMPARE(f.settings->Database().DatabaseName(), f.File("a.db"));
}

QTEST_MAIN(TestManagerForm)
#include "tst_managerform.moc"
