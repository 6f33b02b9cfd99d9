/*
 * Follows a TKVDatabase connection through its life on real SQLite files: opening, moving to
 * another file, checking the version, writing the Info row, checkpoints, and recovery when it
 * stops answering. init() provides a fresh folder, CurrentDatabase() puts a finished schema in it,
 * and the sqlite3 program changes or reads the file independently of the tested connection. For
 * the recovery tests BreakConnection() disables the open connection, and moving the folder away
 * makes reopening fail too. Foreign keys are checked after several openings because SQLite keeps
 * that setting per connection, not in the file.
 */
#include "database/TDeviceState.h"
#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"
#include "database/schemaupgrade.h"

#include "tests/support/databasefixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>

using namespace Kestrova::Database;

namespace {

// Makes an open SQLite connection stop answering: its statements may be no longer than a few
// characters, so even the liveness check fails. A reopened connection has the normal limits.
bool BreakConnection(TKVDatabase &database)
{
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so no second copy
    // of SQLite gets loaded. If the Qt driver does not use the shared library, there may be
    // nothing to find, and the test fails at its QVERIFY.
    void *library = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library) {
        return false;
    }
    using Limit = int (*)(void *, int, int);
    const auto limit = reinterpret_cast<Limit>(dlsym(library, "sqlite3_limit"));
    // The driver wraps its sqlite3 pointer in a QVariant; the type name is checked below before
    // the content is used as such a pointer.
    const QVariant handle = database.SQL().Database()->driver()->handle();
    const bool broken = limit && qstrcmp(handle.typeName(), "sqlite3*") == 0;
    if (broken) {
        constexpr int kSqlLengthLimit = 1;
        // With at most 4 bytes per statement not even the word SELECT fits. The limit belongs to
        // this handle, so other connections are not affected.
        limit(*static_cast<void *const *>(handle.constData()), kSqlLengthLimit, 4);
    }
    // Gives back the reference taken by dlopen; the library stays loaded for the driver.
    dlclose(library);
    return broken;
}

// Covers the main database file and not the WAL file beside it, which is what lets the checkpoint
// test tell the two apart. An unreadable file gives an empty result.
QByteArray FileHash(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

// Has to ask the tested connection: the sqlite3 program would report the setting of its own.
int ForeignKeys(TKVDatabase &database)
{
    return database.SQL().SelectFirst("PRAGMA foreign_keys;").value(0).toInt();
}

} // namespace

class TestKVDatabase : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void connectOpensSqliteWithForeignKeysOn();
    void connectWithoutDatabaseTypeStaysClosed();
    void connectAgainReplacesTheTableObjects();
    void versionCheck_data();
    void versionCheck();
    void infoRowWritesReachTheFile();
    void checkpointOnlyWhenForcedOrUnrestricted_data();
    void checkpointOnlyWhenForcedOrUnrestricted();
    void answeringConnectionIsLeftAlone();
    void closedConnectionIsOpened_data();
    void closedConnectionIsOpened();
    void lostConnectionIsReopenedWithForeignKeys();
    void lostConnectionKeepsTryingWhileEventsRun();
    void lostConnectionGivesUpAtTheEndOfItsWindow();

private:
    QString File(const QString &name) const { return dir->filePath(name); }
    // A new database at version 15 in the test's folder.
    QString CurrentDatabase(const QString &name);

    std::unique_ptr<QTemporaryDir> dir;
};

void TestKVDatabase::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// The connection is gone when the path is returned, so a test can change the file with sqlite3
// before opening it. An empty path means that creating the schema failed.
QString TestKVDatabase::CurrentDatabase(const QString &name)
{
    const QString file = File(name);
    auto database = OpenDatabase(file);
    const TNVXSQLResult r = CreateOrUpgradeSchema(*database);
    return r.IsOk() ? file : QString();
}

void TestKVDatabase::connectOpensSqliteWithForeignKeysOn()
{
    auto database = OpenDatabase(File("fk.db"));
    QVERIFY(database->IsOpen());
    QCOMPARE(database->Settings().DatabaseName(), File("fk.db"));
    QCOMPARE(ForeignKeys(*database), 1);
    database->Close();
    QVERIFY(!database->IsOpen());
}

void TestKVDatabase::connectWithoutDatabaseTypeStaysClosed()
{
    TKVDatabase database(std::make_shared<TTestSettings>(), TNVXSQLSettings());
    QVERIFY(!database.IsOpen());
    // The value -1 stands for a version that could not be read; a database without its Info row
    // gives the same.
    QCOMPARE(database.DatabaseVersion(), -1);
    QVERIFY(!database.Connect(TNVXSQLSettings()).IsOk());
    QVERIFY(!database.Initialise(false).IsOk());
}

// The table objects work on one connection, so after a second Connect they must read the new file.
// The different serials show which file has answered.
void TestKVDatabase::connectAgainReplacesTheTableObjects()
{
    const QString first = CurrentDatabase("first.db");
    const QString second = CurrentDatabase("second.db");
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QCOMPARE(Sqlite3(first, "INSERT INTO Devices (serial, connected) VALUES ('11111111', 0);"),
             QString());
    QCOMPARE(Sqlite3(second, "INSERT INTO Devices (serial, connected) VALUES ('22222222', 0);"),
             QString());

    auto database = OpenDatabase(first);
    // value(0) returns a default record for an empty list, so a missing row fails the comparison
    // instead of reading past the end.
    QCOMPARE(database->DeviceStateTable().GetAll().value(0).Serial(), QString("11111111"));
    QVERIFY(database->Connect(SqliteSettings(second)).IsOk());
    const QList<TDeviceState> devices = database->DeviceStateTable().GetAll();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.first().Serial(), QString("22222222"));
    QCOMPARE(ForeignKeys(*database), 1);
}

// Taken together, the rows accept a version of at least 15 whose minimum is a readable,
// non-negative number no higher than 15. So 16 with minimum 15 passes, and 16 with minimum 16 does
// not.
void TestKVDatabase::versionCheck_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<QString>("error");

    const QString mismatch = "KV Database version mismatch. Expected version 15 but actual "
                             "version is ";
    QTest::newRow("current") << "" << 15 << 5 << "";
    QTest::newRow("newer, usable")
        << "UPDATE Info SET dbVersion = 16, dbSoftwareMinimum = 15;" << 16 << 15 << "";
    // The message cites the version also when the minimum refuses.
    QTest::newRow("newer, needs newer program")
        << "UPDATE Info SET dbVersion = 16, dbSoftwareMinimum = 16;" << 16 << 16 << mismatch + "16";
    QTest::newRow("older") << "UPDATE Info SET dbVersion = 14;" << 14 << 5 << mismatch + "14";
    QTest::newRow("negative minimum is no minimum")
        << "UPDATE Info SET dbSoftwareMinimum = -1;" << 15 << -1 << mismatch + "15";
    // SQLite keeps a text that is no number even in an integer column, and it is then read as -1,
    // just like a negative minimum.
    QTest::newRow("unreadable minimum")
        << "UPDATE Info SET dbSoftwareMinimum = 'five';" << 15 << -1 << mismatch + "15";
    QTest::newRow("no Info row") << "DELETE FROM Info;" << -1 << -1 << mismatch + "-1";
}

void TestKVDatabase::versionCheck()
{
    QFETCH(QString, change);
    QFETCH(int, version);
    QFETCH(int, minimum);
    QFETCH(QString, error);
    const QString file = CurrentDatabase("version.db");
    QVERIFY(!file.isEmpty());
    if (!change.isEmpty()) {
        QCOMPARE(Sqlite3(file, change), QString());
    }
    auto database = OpenDatabase(file);
    QCOMPARE(database->DatabaseVersion(), version);
    QCOMPARE(database->SoftwareMinimum(), minimum);
    // A version of 16 is neither in need of an upgrade nor current, while the -1 of a missing Info
    // row does count as in need of one.
    QCOMPARE(database->NeedsUpgrade(), version < 15);
    QCOMPARE(database->IsCurrentVersion(), version == 15);
    const TNVXSQLResult r = database->CheckVersion();
    QCOMPARE(r.IsOk(), error.isEmpty());
    QCOMPARE(r.ErrorText(), error);
    // The mismatch is the program's own finding and not a failed statement, so there is no query
    // to report.
    QVERIFY(r.Query().isEmpty());
}

void TestKVDatabase::infoRowWritesReachTheFile()
{
    const QString file = CurrentDatabase("info.db");
    QVERIFY(!file.isEmpty());
    auto database = OpenDatabase(file);
    QVERIFY(database->IsUtilityUnrestricted());
    QVERIFY(database->SetRestrictUtility(true).IsOk());
    QVERIFY(!database->IsUtilityUnrestricted());
    QVERIFY(database->SetHeartbeat(QDateTime(QDate(2024, 3, 1), QTime(12, 0, 5), Qt::UTC)).IsOk());
    // Texts are bound: a quote in them is stored, not run.
    QVERIFY(database->SetServerState("Running", "can't reach 'mail'").IsOk());
    // Reading with a second program shows that the values are in the database and not merely
    // remembered by the object.
    QCOMPARE(Sqlite3(file, "SELECT restrictUtility, heartbeat, ServerState, errorMessage FROM "
                           "Info;"),
             QString("1|2024-03-01T12:00:05Z|Running|can't reach 'mail'"));
    QVERIFY(database->SetRestrictUtility(false).IsOk());
    QVERIFY(database->IsUtilityUnrestricted());
}

void TestKVDatabase::checkpointOnlyWhenForcedOrUnrestricted_data()
{
    QTest::addColumn<bool>("restricted");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("checkpointed");

    QTest::newRow("unrestricted") << false << false << true;
    QTest::newRow("restricted") << true << false << false;
    QTest::newRow("restricted, forced") << true << true << true;
}

void TestKVDatabase::checkpointOnlyWhenForcedOrUnrestricted()
{
    QFETCH(bool, restricted);
    QFETCH(bool, force);
    QFETCH(bool, checkpointed);
    const QString file = CurrentDatabase("wal.db");
    QVERIFY(!file.isEmpty());
    auto database = OpenDatabase(file);
    QVERIFY(database->SetRestrictUtility(restricted).IsOk());
    QVERIFY(database->SQL().Execute("PRAGMA journal_mode=WAL;").IsOk());
    // Moves the earlier writes out of the log so that the hash below starts from a settled file.
    // It is forced because the restricted rows would otherwise skip it.
    QVERIFY(database->CheckpointWal(true).IsOk());

    // In WAL mode a write stays in the log until a checkpoint copies it into the file.
    const QByteArray before = FileHash(file);
    QVERIFY(database->SetServerState("Busy", "").IsOk());
    // Without this check a write that went straight into the file could pass for a checkpoint.
    QCOMPARE(FileHash(file), before);
    QVERIFY(database->CheckpointWal(force).IsOk());
    QCOMPARE(FileHash(file) != before, checkpointed);
}

void TestKVDatabase::answeringConnectionIsLeftAlone()
{
    auto database = OpenDatabase(File("alive.db"));
    const TDBConnectionStatus status = database->CheckConnection();
    QVERIFY(status.IsOk());
    QCOMPARE(status.StatusCode(), TDBConnectionStatus::Answering);
    QVERIFY(status.IsConnected());
}

void TestKVDatabase::closedConnectionIsOpened_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorStart");

    QTest::newRow("opens") << true << int(TDBConnectionStatus::Opened) << "";
    QTest::newRow("cannot open") << false << int(TDBConnectionStatus::OpenFailed)
                                 << "Failed to open: ";
}

void TestKVDatabase::closedConnectionIsOpened()
{
    QFETCH(bool, reachable);
    QFETCH(int, code);
    QFETCH(QString, errorStart);
    // SQLite creates a missing file but not a missing folder, so the second path cannot be opened.
    const QString file = reachable ? File("closed.db") : File("missing/closed.db");
    auto database = OpenDatabase(file);
    database->Close();
    const TDBConnectionStatus status = database->CheckConnection();
    QCOMPARE(status.StatusCode(), code);
    QCOMPARE(status.IsOk(), reachable);
    QCOMPARE(database->IsOpen(), reachable);
    QCOMPARE(status.ErrorText().left(errorStart.size()), errorStart);
    // False even when the opening succeeded: a connection that was closed beforehand is reported
    // differently from one that was lost and reopened, for which this is true.
    QVERIFY(!status.IsConnected());
    if (reachable) {
        QCOMPARE(ForeignKeys(*database), 1);
    } else {
        // A cause must follow the fixed beginning of the message.
        QVERIFY(status.ErrorText().size() > errorStart.size());
    }
}

void TestKVDatabase::lostConnectionIsReopenedWithForeignKeys()
{
    auto database = OpenDatabase(File("lost.db"));
    QVERIFY(BreakConnection(*database));
    // The check on the SQL layer reports the loss without repairing it, so the connection is still
    // broken for the call below.
    QVERIFY(!database->SQL().CheckConnection().IsOk());

    const TDBConnectionStatus status = database->CheckConnection();
    QVERIFY2(status.IsOk(), qPrintable(status.ErrorText()));
    QCOMPARE(status.StatusCode(), TDBConnectionStatus::LostReopened);
    QVERIFY(status.IsConnected());
    // A new SQLite connection starts with foreign keys off.
    QCOMPARE(ForeignKeys(*database), 1);
}

void TestKVDatabase::lostConnectionKeepsTryingWhileEventsRun()
{
    QVERIFY(QDir(dir->path()).mkdir("share"));
    auto database = OpenDatabase(File("share/lost.db"));
    QVERIFY(BreakConnection(*database));
    // Renaming the folder alone would not be enough, since an open SQLite connection keeps its
    // file. The break makes the old connection fail, and the rename makes a new one fail by its
    // path.
    QVERIFY(QDir(dir->path()).rename("share", "away"));

    // The folder comes back only if the wait between attempts lets the timer run.
    database->SetReopenWindow(5000, 20);
    QTimer::singleShot(150, [this] { QDir(dir->path()).rename("away", "share"); });
    QElapsedTimer elapsed;
    elapsed.start();
    const TDBConnectionStatus status = database->CheckConnection();
    QVERIFY2(status.IsOk(), qPrintable(status.ErrorText()));
    QCOMPARE(status.StatusCode(), TDBConnectionStatus::LostReopened);
    // A success before 150 ms would mean that the folder had not really been out of reach.
    QVERIFY(elapsed.elapsed() >= 150);
    QVERIFY(elapsed.elapsed() < 5000);
}

void TestKVDatabase::lostConnectionGivesUpAtTheEndOfItsWindow()
{
    QVERIFY(QDir(dir->path()).mkdir("share"));
    auto database = OpenDatabase(File("share/lost.db"));
    // The defaults are checked before the next call replaces them with a shorter window.
    QCOMPARE(database->ReopenWindowMs(), 5000);
    QCOMPARE(database->ReopenPauseMs(), 200);
    database->SetReopenWindow(500, 20);
    QVERIFY(BreakConnection(*database));
    QVERIFY(QDir(dir->path()).rename("share", "away"));

    QElapsedTimer elapsed;
    elapsed.start();
    const TDBConnectionStatus status = database->CheckConnection();
    QCOMPARE(status.StatusCode(), TDBConnectionStatus::LostNotReopened);
    QVERIFY(!status.IsOk());
    QVERIFY2(status.ErrorText().startsWith("Lost Connection, failed to reopen: "),
             qPrintable(status.ErrorText()));
    // The text must go on after the fixed beginning, so that the cause of the last failure is not
    // lost.
    QVERIFY(status.ErrorText().size() > QString("Lost Connection, failed to reopen: ").size());
    // 480 is the window of 500 ms less one pause of 20 ms, which allows for a last attempt that
    // ends shortly before the window does.
    QVERIFY(elapsed.elapsed() >= 480);
    // Staying below 5000 ms shows that the window set above was used and not the default.
    QVERIFY(elapsed.elapsed() < 5000);
    // After giving up the connection is closed, so a later check starts from the closed state and
    // not from a lost one.
    QVERIFY(!database->IsOpen());
}

// The QCoreApplication created here is also what the single-shot timer needs to deliver its event
// during the wait.
QTEST_GUILESS_MAIN(TestKVDatabase)
#include "tst_kvdatabase.moc"
