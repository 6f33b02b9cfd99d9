// Downloaded rows around the hours that daylight saving skips and repeats, with the computer and
// the kiosk's location in that zone: each row is stored once, recognised as stored afterwards,
// and the bookmark names the last row.

#include "storefixture.h"
#include "tests/support/computerzone.h"

#include "records/TLogRecordKey.h"

#include <QFile>
#include <QtTest>

using namespace Kestrova;
using namespace Kestrova::Database;

namespace {

const QString kSerial = "12345678";

// Three rows of one kiosk: record 100 at noon the day before, then records 101 and 102 both at
// the given date and time (in a repeated hour, the first and the second time that it shows).
TLog RowsAt(const QDate &date, const QTime &time)
{
    const QString rest = "," + kSerial + ",Normal Test,Test Successful,.050,1111,Lee";
    TLog log(kSerial);
    log.AppendRow(TLogRow("100," + date.addDays(-1).toString(Qt::ISODate) + ",12:00:00" + rest));
    for (const QString record : {"101", "102"}) {
        log.AppendRow(TLogRow(record + "," + date.toString(Qt::ISODate) + ","
                              + time.toString("HH:mm:ss") + rest));
    }
    return log;
}

} // namespace

class TestLogStoreZones : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void rowsAroundZoneChangesAreStoredOnceAndBookmarked_data();
    void rowsAroundZoneChangesAreStoredOnceAndBookmarked();

private:
    // One database at the current version with the kiosk, copied for every row: creating the
    // schema again for each would cost most of the test's time.
    std::unique_ptr<TStoreFixture> base;
};

void TestLogStoreZones::initTestCase()
{
    // A later season than the rows: rows dated after now would be re-stamped and bookmarks
    // discarded.
    base = std::make_unique<TStoreFixture>(QDateTime(QDate(2024, 12, 1), QTime(12, 0), Qt::UTC));
    QVERIFY(base->initialised);
    QVERIFY(base->Exec({"INSERT INTO Devices (serial, connected) VALUES ('" + kSerial + "', 0)"}));
    base->database.reset(); // closed, so that the whole file can be copied
}

void TestLogStoreZones::cleanupTestCase()
{
    base.reset();
}

void TestLogStoreZones::rowsAroundZoneChangesAreStoredOnceAndBookmarked_data()
{
    QTest::addColumn<QByteArray>("zone"); // of the computer and of the kiosk's location
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");

    struct TChange
    {
        const char *zone;
        const char *name;
        QDate date;
        QTime first; // first time of the hour that is skipped or shown twice
    };
    const TChange changes[] = {
        {"Australia/Sydney", "skipped", QDate(2024, 10, 6), QTime(2, 0)},
        {"Australia/Sydney", "repeated", QDate(2024, 4, 7), QTime(2, 0)},
        {"Europe/Berlin", "skipped", QDate(2024, 3, 31), QTime(2, 0)},
        {"Europe/Berlin", "repeated", QDate(2024, 10, 27), QTime(2, 0)},
        {"America/New_York", "skipped", QDate(2024, 3, 10), QTime(2, 0)},
        {"America/New_York", "repeated", QDate(2024, 11, 3), QTime(1, 0)},
    };
    for (const TChange &change : changes) {
        const std::pair<const char *, QTime> times[] = {
            {"inside", change.first.addSecs(30 * 60)},
            {"just before", change.first.addSecs(-1)},
            {"just after", change.first.addSecs(3600)},
        };
        for (const auto &at : times) {
            QTest::addRow("%s, %s %s hour", change.zone, at.first, change.name)
                << QByteArray(change.zone) << change.date << at.second;
        }
    }
}

void TestLogStoreZones::rowsAroundZoneChangesAreStoredOnceAndBookmarked()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    if (!QTimeZone(zone).isValid()) {
        QSKIP("time zone data is not installed");
    }
    const TComputerZone computer(zone);
    QTemporaryDir dir;
    const QString file = dir.path() + "/kvu.db";
    QVERIFY(QFile::copy(base->file, file));
    const auto database = OpenDatabase(file, base->settings);
    QVERIFY(database->IsOpen());
    const QStringList location
        = {"INSERT INTO Location (name, Timezone) VALUES ('Depot', '" + QString(zone) + "')",
           "INSERT INTO DeviceConfigs (DevicesID, LocationID, DeviceName) VALUES "
           "(1, (SELECT LocationID FROM Location WHERE name = 'Depot'), 'Kiosk')"};
    for (const QString &statement : location) {
        QVERIFY2(database->SQL().Execute(statement).IsOk(), qPrintable(statement));
    }

    const TLog log = RowsAt(date, time);
    QCOMPARE(log.Size(), 3);
    const QString day = date.toString(Qt::ISODate);
    const QString clock = time.toString("HH:mm:ss");
    const QString rows = "SELECT recordNo, date, time FROM DeviceLogs ORDER BY DeviceLogsID";
    const QString expected = "100|" + date.addDays(-1).toString(Qt::ISODate) + "|12:00:00\n101|"
                             + day + "|" + clock + "\n102|" + day + "|" + clock;

    QVERIFY(database->SaveDownloadedLogs(log, false, true).IsOk());
    QCOMPARE(Sqlite3(file, rows), expected);
    QCOMPARE(QJsonDocument::fromJson(Sqlite3(file, "SELECT lastLogRecord FROM Devices").toUtf8())
                 .object(),
             QJsonObject({{"recordNo", 102}, {"date", day}, {"time", clock}}));
    const TLastLogRecord bookmark = database->GetLastLogRecord(kSerial);
    QVERIFY(bookmark.IsValid());
    QVERIFY(bookmark.Key().Matches(TLogRecordKey::Of(log.Back())));
    QVERIFY(!bookmark.Key().Matches(TLogRecordKey::Of(log.Row(1))));

    // Every row is recognised as stored, each as itself; a second store adds nothing.
    TLog again = log;
    QVERIFY(database->RemoveStoredLogs(again).IsOk());
    QCOMPARE(again.Size(), 0);
    QVERIFY(database->SaveDownloadedLogs(log, false, true).IsOk());
    QCOMPARE(Sqlite3(file, rows), expected);
}

QTEST_GUILESS_MAIN(TestLogStoreZones)
#include "tst_logstorezones.moc"
