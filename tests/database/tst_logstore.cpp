/*
 * Checks how downloaded kiosk logs are written to, recognised in and purged from a real database.
 * Every test starts from a new fixture holding one Devices row and an old bookmark, builds a TLog
 * in memory, passes it to the database object and reads the tables back with f->Read, which joins
 * columns with "|" and rows with line breaks. Failures are provoked from inside SQLite with
 * triggers or a view, so the store code runs as it would otherwise. The rows and their photo are
 * derived from record numbers, which lets the expected texts be written out by hand.
 */
#include "storefixture.h"

#include "database/TDeviceStateTable.h"
#include "foundation/sharedfunctions.h"

#include "sql/TNVXSQLTransaction.h"
#include "tests/support/logfixture/TLogFixture.h"

#include <QBuffer>
#include <QImage>
#include <QTimer>
#include <QtTest>

using namespace Kestrova;
using namespace Kestrova::Database;

namespace {

// Serves both as the Devices row's serial and as the name of the downloaded logs; a store finds
// its kiosk only if the two agree.
const QString kSerial = "12345678";
// Record 50 lies before the downloaded records, so a moved bookmark can't be mistaken for this
// one. Some tests compare it as plain text, spacing included.
const QString kOldBookmark = R"({"recordNo": 50, "date": "2024-01-01", "time": "08:00:00"})";

// Encoded anew at each call. Tests compare stored bytes with a second call, which relies on the
// same image giving the same bytes.
QByteArray Jpeg()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Five downloaded rows, records 100 to 104, a day apart from 2024-01-10, in the kiosk's order.
// Record 101 carries a photo in slot 0 and bytes that are no photo in slot 1.
TLog DownloadedLog(const QList<int> &records = {100, 101, 102, 103, 104})
{
    TLog log(kSerial);
    for (const int record : records) {
        // The day is the record number less 90, padded to two digits: 100 gives 2024-01-10 and 99
        // gives 2024-01-09. Only records 91 to 121 give a January date that exists.
        TLogRow row(QString("%1,2024-01-%2,09:00:00,%3,Normal Test,Test Successful,.050,1111,Lee")
                        .arg(record)
                        .arg(record - 90, 2, 10, QChar('0'))
                        .arg(kSerial));
        // Slot 0 must survive the store and slot 1 must be left out, so one row covers both
        // outcomes.
        if (record == 101) {
            row.SetImage(0, TLogImage("IM000101.JPG", Jpeg()));
            row.SetImage(1, TLogImage("IM000102.JPG", "not a photo"));
        }
        log.AppendRow(row);
    }
    return log;
}

// The log fixture's rows of those numbers as kiosk 10000002 downloads them again, changed as
// the case says: "number" (the next record number), "second" (a second later), "unnumbered"
// (read from a file, without numbers).
TLog FixtureDownload(const TLogFixtureOptions &options, const QList<int> &indexes,
                     const QString &change)
{
    // The log's name decides which kiosk the rows are compared with, even where the indexes pick
    // rows of another one.
    TLog log("10000002");
    for (const int index : indexes) {
        const TLogFixture::TRow stored = TLogFixture::RowAt(index, options);
        TLogRow row(stored.recordNo + (change == "number" ? 1 : 0));
        // A time that can't be parsed stays invalid through addSecs and comes out as empty text. A
        // second added to 23:59:59 would wrap to 00:00:00 without changing the date.
        const QTime time = QTime::fromString(stored.time, "HH:mm:ss");
        // The position in this list is the column number given to SetColumn, so the order must
        // follow the row's columns.
        const QStringList fields{
            stored.date,          time.addSecs(change == "second" ? 1 : 0).toString("HH:mm:ss"),
            stored.serial,        stored.type,
            stored.outcome,       stored.result,
            stored.firstName,     stored.lastName,
            stored.imageNames[0], stored.imageNames[1],
            stored.imageNames[2], "0"};
        for (int column = 0; column < fields.size(); ++column) {
            row.SetColumn(column, fields.at(column));
        }
        if (change == "unnumbered") {
            row.ClearRecordNo();
        }
        // Comes after the columns and the record number have their final state, so that what is
        // normalised is the changed row and not the fixture's.
        row.Normalise();
        log.AppendRow(row);
    }
    return log;
}

// One line per row in log order, so comparing two logs also compares their order, and a failed
// comparison prints the rows that differ.
QString Keys(const TLog &log)
{
    QStringList lines;
    for (const TLogRow &row : log) {
        lines << QString::number(row.RecordNo().Value()) + "|" + row.DateText() + "|"
                     + row.TimeText();
    }
    return lines.join('\n');
}

} // namespace

// Qt Test runs init and cleanup around every row of a _data function as well as around plain
// tests, so no case sees what another has stored.
class TestLogStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void storeFailingPartWayLeavesNothingAndTheBookmarkUnmoved_data();
    void storeFailingPartWayLeavesNothingAndTheBookmarkUnmoved();
    void repeatedStoreAddsNothing();
    void refusedBookmarkWriteIsReportedAfterTheRowsAreStored();
    void storeOutOfDeviceOrderSortsAndLeavesTheBookmark();
    void storeForUnknownKioskWritesNothing();
    void failedDuplicateCheckStopsTheStore();
    void duplicatesAreFoundAsAmongTheWholeDays_data();
    void duplicatesAreFoundAsAmongTheWholeDays();
    void rowsTakeTheTechniciansUnitAndTheKiosksZone_data();
    void rowsTakeTheTechniciansUnitAndTheKiosksZone();
    void imageNamesTheKioskDidNotSendAreStoredAsNull_data();
    void imageNamesTheKioskDidNotSendAreStoredAsNull();
    void bookmarkComesFromTheDevicesRowOrTheNewestRow_data();
    void bookmarkComesFromTheDevicesRowOrTheNewestRow();
    void purgingRemovesRowsUpToTheDay();
    void workFromEventsDuringAStoreIsRefusedNotRolledBack();

private:
    // Reads without a WHERE clause and therefore suits tests whose database holds a single Devices
    // row.
    QString Bookmark() const { return f->Read("SELECT lastLogRecord FROM Devices"); }

    std::unique_ptr<TStoreFixture> f;
};

void TestLogStore::init()
{
    f = std::make_unique<TStoreFixture>();
    QVERIFY(f->initialised);
    // The update needs no WHERE clause, as the row just inserted is the only one. Later statements
    // refer to that row as DevicesID 1.
    QVERIFY(f->Exec({"INSERT INTO Devices (serial, connected) VALUES ('" + kSerial + "', 0)",
                     "UPDATE Devices SET lastLogRecord = '" + kOldBookmark + "'"}));
}

void TestLogStore::cleanup()
{
    // Destroys the fixture before the next init builds another, so two are never alive together.
    f.reset();
}

void TestLogStore::storeFailingPartWayLeavesNothingAndTheBookmarkUnmoved_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("when"); // the insert that fails
    QTest::newRow("first row") << "DeviceLogs"
                               << "NEW.recordNo = 100";
    // By then records 100 and 101 and the photo have been inserted, so the rollback has to cover
    // both tables.
    QTest::newRow("third row, after a photo") << "DeviceLogs"
                                              << "NEW.recordNo = 102";
    QTest::newRow("last row") << "DeviceLogs"
                              << "NEW.recordNo = 104";
    // The condition 1 holds for any insert. Record 101 has the only valid photo, so the store
    // fails at the second record, with record 100 already inserted.
    QTest::newRow("photo of the second row") << "DeviceImages"
                                             << "1";
}

void TestLogStore::storeFailingPartWayLeavesNothingAndTheBookmarkUnmoved()
{
    QFETCH(QString, table);
    QFETCH(QString, when);
    // RAISE(ABORT) undoes only the statement that failed and leaves an open transaction open. The
    // empty tables below therefore show that the store itself rolls back the earlier rows.
    QVERIFY(f->Exec({"CREATE TRIGGER full BEFORE INSERT ON " + table + " WHEN " + when
                     + " BEGIN SELECT RAISE(ABORT, 'disk full'); END"}));

    const TNVXSQLResult r = f->database->SaveDownloadedLogs(DownloadedLog(), false, true);
    QVERIFY(!r.IsOk());
    QVERIFY2(r.ErrorText().contains("disk full"), qPrintable(r.ErrorText()));
    QCOMPARE(f->Read("SELECT count(*) FROM DeviceLogs"), QString("0"));
    QCOMPARE(f->Read("SELECT count(*) FROM DeviceImages"), QString("0"));
    QCOMPARE(Bookmark(), kOldBookmark);

    // The next synchronisation starts from the same place and stores the whole set.
    QVERIFY(f->Exec({"DROP TRIGGER full"}));
    // Storing all five rows also shows that the failed attempt left no transaction open and no row
    // that would count as a duplicate.
    QVERIFY(f->database->SaveDownloadedLogs(DownloadedLog(), false, true).IsOk());
    QCOMPARE(f->Read("SELECT count(*) FROM DeviceLogs"), QString("5"));
}

void TestLogStore::repeatedStoreAddsNothing()
{
    QVERIFY(f->database->SaveDownloadedLogs(DownloadedLog(), false, true).IsOk());
    const QString stored = "SELECT recordNo, date, time, serial, type, outcome, result, firstName, "
                           "lastName, offsetFromUTC FROM DeviceLogs ORDER BY DeviceLogsID";
    QCOMPARE(f->Read(stored).split('\n').size(), 5);
    // The kiosk's ".050" is stored as "0.050"; the last field is the offset from UTC, 0 because
    // this kiosk has no location.
    QCOMPARE(f->Read(stored).split('\n').first(),
             QString("100|2024-01-10|09:00:00|12345678|Normal Test|Test Successful|0.050|1111|"
                     "Lee|0"));
    // Only the valid photo is stored, with its row.
    QCOMPARE(f->Read("SELECT l.recordNo, i.imageNo, i.filename, hex(i.data) FROM DeviceImages i "
                     "JOIN DeviceLogs l ON l.DeviceLogsID = i.DeviceLogsID"),
             "101|0|IM000101.JPG|" + QString::fromLatin1(Jpeg().toHex().toUpper()));
    TLogRow withPhoto;
    // Row ids start at 1 in the new table, so id 2 is the second row stored, record 101.
    QVERIFY(f->database->GetLogRow(withPhoto, 2, true, TLogRowOptions()).IsOk());
    QCOMPARE(withPhoto.RecordNo().Value(), 101);
    QCOMPARE(withPhoto.ImageSlot(0).Data(), Jpeg());
    QVERIFY(!withPhoto.ImageSlot(1).IsValid());
    // Compared as JSON objects, so key order and spacing in the stored text don't matter.
    QCOMPARE(QJsonDocument::fromJson(Bookmark().toUtf8()).object(),
             QJsonObject({{"recordNo", 104}, {"date", "2024-01-14"}, {"time", "09:00:00"}}));

    // Every row already stored: nothing is written, the bookmark stays where it was put.
    QVERIFY(f->Exec({"UPDATE Devices SET lastLogRecord = '" + kOldBookmark + "'"}));
    // Had the bookmark been left at 104, writing 104 again would look the same as not writing at
    // all; putting it back to 50 first makes the difference visible.
    const TNVXSQLResult again = f->database->SaveDownloadedLogs(DownloadedLog(), false, true);
    QVERIFY(again.IsOk());
    QCOMPARE(f->Read("SELECT count(*) FROM DeviceLogs"), QString("5"));
    QCOMPARE(f->Read("SELECT count(*) FROM DeviceImages"), QString("1"));
    QCOMPARE(Bookmark(), kOldBookmark);

    // An overlapping download adds only its new rows.
    QVERIFY(
        f->database->SaveDownloadedLogs(DownloadedLog({103, 104, 105, 106}), false, true).IsOk());
    QCOMPARE(f->Read("SELECT group_concat(recordNo) FROM DeviceLogs"),
             QString("100,101,102,103,104,105,106"));
    // Record 106 is dated 2024-01-16, later than the fixture's present of 2024-01-15 10:30; only
    // the number is compared here.
    QCOMPARE(QJsonDocument::fromJson(Bookmark().toUtf8()).object().value("recordNo").toInt(), 106);
}

void TestLogStore::refusedBookmarkWriteIsReportedAfterTheRowsAreStored()
{
    // Fires only for updates that name lastLogRecord. The fixture's own bookmark was set in init,
    // before the trigger existed.
    QVERIFY(f->Exec({"CREATE TRIGGER locked BEFORE UPDATE OF lastLogRecord ON Devices "
                     "BEGIN SELECT RAISE(ABORT, 'bookmark locked'); END"}));

    const TNVXSQLResult r = f->database->SaveDownloadedLogs(DownloadedLog(), false, true);
    QVERIFY(!r.IsOk());
    // With the database's own reason.
    QVERIFY2(r.ErrorText().startsWith("Failed to set log info: ")
                 && r.ErrorText().contains("bookmark locked"),
             qPrintable(r.ErrorText()));
    // The error carries its message but no statement text.
    QVERIFY(r.Query().isEmpty());
    // The rows were committed before the bookmark; the next synchronisation skips them.
    QCOMPARE(f->Read("SELECT count(*) FROM DeviceLogs"), QString("5"));
    QCOMPARE(Bookmark(), kOldBookmark);
}

void TestLogStore::storeOutOfDeviceOrderSortsAndLeavesTheBookmark()
{
    QVERIFY(f->database->SaveDownloadedLogs(DownloadedLog({103, 100, 104, 101, 102}), false, false)
                .IsOk());
    // group_concat has no ORDER BY here and follows SQLite's scan of the table, so the list shows
    // the order in which the rows were inserted: sorted, although they came as 103, 100, 104, 101,
    // 102.
    QCOMPARE(f->Read("SELECT group_concat(recordNo) FROM DeviceLogs"),
             QString("100,101,102,103,104"));
    // The last argument of the store was false, which is what leaves the bookmark alone; with true
    // it would have moved to 104.
    QCOMPARE(Bookmark(), kOldBookmark);
}

void TestLogStore::storeForUnknownKioskWritesNothing()
{
    TLog log = DownloadedLog();
    TLog unknown("99999999");
    // The rows still carry serial 12345678, which is in Devices. The store fails all the same,
    // because the kiosk is looked up by the log's name.
    unknown.AppendLog(log);
    const TNVXSQLResult r = f->database->SaveDownloadedLogs(unknown, true, true);
    QVERIFY(!r.IsOk());
    QVERIFY(!r.NoError());
    QCOMPARE(r.ErrorText(), QString("The database holds no Devices row for Kestrova 99999999"));
    QVERIFY(r.Query().isEmpty());

    const TNVXSQLResult invalid = f->database->InsertLog(TLogRow(), 1);
    // A row that isn't valid is refused without any error text, so callers have to test NoError
    // and can't rely on the message.
    QVERIFY(!invalid.NoError() && invalid.ErrorText().isEmpty());
    // Here the row is valid and the Devices id is not; that alone is enough for a refusal.
    QVERIFY(!f->database->InsertLog(log.Row(0), -1).NoError());
    QCOMPARE(f->Read("SELECT count(*) FROM DeviceLogs"), QString("0"));
}

// Puts a view in the place of DeviceLogs. Its recordNo takes abs() of the smallest 64-bit integer,
// which SQLite answers with an overflow error; the "0 * recordNo" term ties the expression to the
// stored row, so it fails when a row is read. An INSTEAD OF trigger passes inserts on to the
// renamed table.
void TestLogStore::failedDuplicateCheckStopsTheStore()
{
    // Without a stored row the view would have nothing to evaluate, and the duplicate check would
    // succeed.
    QVERIFY(f->database->SaveDownloadedLogs(DownloadedLog({100}), false, true).IsOk());
    // Stored rows can be written but no longer read back: reading a stored row fails.
    QVERIFY(f->Exec({
        "ALTER TABLE DeviceLogs RENAME TO StoredLogs",
        "CREATE VIEW DeviceLogs AS SELECT DeviceLogsID, DevicesID, "
        "abs(-9223372036854775807 - 1 + 0 * recordNo) AS recordNo, date, time, serial, type, "
        "outcome, result, firstName, lastName, imageName1, imageName2, imageName3, offsetFromUTC "
        "FROM StoredLogs",
        "CREATE TRIGGER DeviceLogsInsert INSTEAD OF INSERT ON DeviceLogs BEGIN INSERT INTO "
        "StoredLogs (DevicesID, recordNo, date, time, serial, type, outcome, result, firstName, "
        "lastName, imageName1, imageName2, imageName3, offsetFromUTC) VALUES (NEW.DevicesID, "
        "NEW.recordNo, NEW.date, NEW.time, NEW.serial, NEW.type, NEW.outcome, NEW.result, "
        "NEW.firstName, NEW.lastName, NEW.imageName1, NEW.imageName2, NEW.imageName3, "
        "NEW.offsetFromUTC); END",
    }));
    // Rules out the other explanation for the failure below: an insert through the view succeeds,
    // so the error can only come from reading.
    QVERIFY(f->database->InsertLog(DownloadedLog({99}).Row(0), 1).IsOk()); // writes still work

    // Record 101 is new. If a failed check were taken for "no duplicates", it would be inserted,
    // and record 100 a second time.
    const TNVXSQLResult r = f->database->SaveDownloadedLogs(DownloadedLog({100, 101}), false, true);
    QVERIFY(!r.IsOk());
    QVERIFY2(r.ErrorText().contains("overflow"), qPrintable(r.ErrorText()));
    // Read from the renamed table, since the view would overflow here too. Only the first store
    // and the direct insert have left rows.
    QCOMPARE(f->Read("SELECT group_concat(recordNo) FROM StoredLogs"), QString("100,99"));
}

void TestLogStore::rowsTakeTheTechniciansUnitAndTheKiosksZone_data()
{
    QTest::addColumn<QString>("zone"); // of the kiosk's location; empty for none
    QTest::addColumn<int>("units");
    QTest::addColumn<QString>("stored");

    QTest::newRow("no location: settings' zone") << "" << 10 << "0.050|0";
    // Sydney is 11 hours ahead of UTC in January: 11 * 3600 = 39600.
    QTest::newRow("location in summer time") << "Australia/Sydney" << 10 << "0.050|39600";
    // New York is 5 hours behind in January: -5 * 3600 = -18000. The other unit also changes the
    // stored result, from 0.050 to 0.22.
    QTest::newRow("location west of UTC, other unit") << "America/New_York" << 9 << "0.22|-18000";
}

void TestLogStore::rowsTakeTheTechniciansUnitAndTheKiosksZone()
{
    QFETCH(QString, zone);
    QFETCH(int, units);
    QFETCH(QString, stored);

    // With an empty zone neither Location nor DeviceConfigs gets a row, which leaves the store to
    // fall back on the settings.
    if (!zone.isEmpty()) {
        QVERIFY(f->Exec({"INSERT INTO Location (name, Timezone) VALUES ('Depot', '" + zone + "')",
                         "INSERT INTO DeviceConfigs (DevicesID, LocationID, DeviceName) VALUES "
                         "(1, (SELECT LocationID FROM Location WHERE name = 'Depot'), 'Kiosk')"}));
    }
    // Has to be set before the store, because the result is converted when the row is written and
    // the table keeps the converted text.
    f->settings->SetUnitsOfMeasure(units);
    QVERIFY(f->database->SaveDownloadedLogs(DownloadedLog({100}), true, true).IsOk());
    QCOMPARE(f->Read("SELECT result, offsetFromUTC FROM DeviceLogs"), stored);
}

void TestLogStore::imageNamesTheKioskDidNotSendAreStoredAsNull_data()
{
    QTest::addColumn<QString>("imageFields"); // after the last name of a kiosk line
    QTest::addColumn<QString>("stored");      // quote() of imageName1 to imageName3

    QTest::newRow("none sent") << ""
                               << "NULL|NULL|NULL";
    // Three commas after the last name make three fields that are present but empty, unlike a line
    // that ends at the name.
    QTest::newRow("sent empty") << ",,,"
                                << "''|''|''";
    QTest::newRow("first sent") << ",IM000100.JPG,,"
                                << "'IM000100.JPG'|''|''";
}

// As a row bound through Qt's driver has them, and as the companion server reads them.
void TestLogStore::imageNamesTheKioskDidNotSendAreStoredAsNull()
{
    QFETCH(QString, imageFields);
    QFETCH(QString, stored);
    TLog log(kSerial);
    log.AppendRow(TLogRow("100,2024-01-10,09:00:00," + kSerial
                          + ",Normal Test,Test Successful,.050,1111,Lee" + imageFields));
    // A line without the image fields still counts as a complete row.
    QVERIFY(log.Row(0).IsValid());
    QVERIFY(f->database->SaveDownloadedLogs(log, false, true).IsOk());
    // InsertLog doesn't look for duplicates, so the same row is stored again. The two writing
    // paths can then be compared in one query.
    QVERIFY(f->database->InsertLog(log.Row(0), 1).IsOk());
    // quote() shows NULL and an empty string differently, as NULL and ''. The first name is read
    // along as a field that was sent.
    QCOMPARE(f->Read("SELECT quote(imageName1), quote(imageName2), quote(imageName3), "
                     "quote(firstName) FROM DeviceLogs"),
             stored + "|'1111'\n" + stored + "|'1111'");
}

void TestLogStore::bookmarkComesFromTheDevicesRowOrTheNewestRow_data()
{
    QTest::addColumn<QString>("bookmark"); // Devices.lastLogRecord as SQL text
    QTest::addColumn<int>("recordNo");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");

    // The single quotes inside the raw string belong to the SQL literal, so that the NULL case can
    // go through the same column unquoted.
    const auto json = [](int record, const QString &date, const QString &time) {
        return QString(R"('{"recordNo": %1, "date": "%2", "time": "%3"}')")
            .arg(record)
            .arg(date, time);
    };
    // Now is 2024-01-15 10:30; the newest stored row is record 104 of 2024-01-14 09:00.
    QTest::newRow("stored bookmark")
        << json(7, "2024-01-02", "03:04:05") << 7 << QDate(2024, 1, 2) << QTime(3, 4, 5);
    // Exactly 24 hours after now, the last moment that is accepted; the next case is one minute
    // later.
    QTest::newRow("a day ahead is kept")
        << json(8, "2024-01-16", "10:30:00") << 8 << QDate(2024, 1, 16) << QTime(10, 30);
    QTest::newRow("more than a day ahead is dropped")
        << json(9, "2024-01-16", "10:31:00") << -1 << QDate() << QTime();
    QTest::newRow("none: newest row") << "NULL" << 104 << QDate(2024, 1, 14) << QTime(9, 0);
    // Text that isn't JSON is treated like a missing bookmark and not as an error.
    QTest::newRow("unreadable: newest row")
        << "'{recordNo'" << 104 << QDate(2024, 1, 14) << QTime(9, 0);
    // The date and time would be acceptable; the number alone makes the bookmark unusable.
    QTest::newRow("outside the ring: newest row")
        << json(7696, "2024-01-02", "03:04:05") << 104 << QDate(2024, 1, 14) << QTime(9, 0);
}

void TestLogStore::bookmarkComesFromTheDevicesRowOrTheNewestRow()
{
    QFETCH(QString, bookmark);
    QFETCH(int, recordNo);
    QFETCH(QDate, date);
    QFETCH(QTime, time);

    // The last argument is false, so the rows are there to fall back on while the bookmark is set
    // by the update below.
    QVERIFY(f->database->SaveDownloadedLogs(DownloadedLog(), false, false).IsOk());
    QVERIFY(f->Exec({"UPDATE Devices SET lastLogRecord = " + bookmark}));
    const TLastLogRecord read
        = f->database->GetLastLogRecord(kSerial, Database::TKVDatabase::TBookmarkUse::ByDate);
    // A bookmark dropped for its date gives -1 and not the newest row's 104: falling back is kept
    // for bookmarks that are missing or can't be used.
    QCOMPARE(read.recordNo, recordNo);
    QCOMPARE(read.date, date);
    QCOMPARE(read.time, time);
    // Checked against the kiosk's own record, a bookmark ahead of now is kept as stored.
    QCOMPARE(f->database->GetLastLogRecord(kSerial).recordNo, recordNo < 0 ? 9 : recordNo);
}

void TestLogStore::purgingRemovesRowsUpToTheDay()
{
    QVERIFY(f->database->SaveDownloadedLogs(DownloadedLog(), false, true).IsOk());
    // The second event lies in the last second of the purged day. As text it sorts after
    // "2024-01-11", so a plain comparison with the day would leave it behind.
    QVERIFY(f->Exec({"INSERT INTO EventLog (timeStamp, serial) VALUES ('2024-01-10', '1')",
                     "INSERT INTO EventLog (timeStamp, serial) VALUES ('2024-01-11T23:59:59', '1')",
                     "INSERT INTO EventLog (timeStamp, serial) VALUES ('2024-01-12', '1')"}));

    // The photo belongs to record 101 of 2024-01-11. It outlasts a purge up to the 10th and goes
    // with the 11th: the given day is included.
    QVERIFY(f->database->PurgeImagesBefore(QDate(2024, 1, 10)).IsOk());
    QCOMPARE(f->Read("SELECT count(*) FROM DeviceImages"), QString("1"));
    QVERIFY(f->database->PurgeImagesBefore(QDate(2024, 1, 11)).IsOk());
    QCOMPARE(f->Read("SELECT count(*) FROM DeviceImages"), QString("0"));

    // Records 100 to 102 are dated the 10th to the 12th, so 103 and 104 remain.
    QVERIFY(f->database->PurgeLogsBefore(QDate(2024, 1, 12)).IsOk());
    QCOMPARE(f->Read("SELECT group_concat(recordNo) FROM DeviceLogs"), QString("103,104"));
    QVERIFY(f->database->PurgeEventsBefore(QDate(2024, 1, 11)).IsOk());
    QCOMPARE(f->Read("SELECT timeStamp FROM EventLog"), QString("2024-01-12"));

    QVERIFY(f->database->DeleteAllImages().IsOk());
    QVERIFY(f->database->DeleteAllLogs().IsOk());
    QVERIFY(f->database->DeleteAllEvents().IsOk());
    QCOMPARE(f->Read("SELECT (SELECT count(*) FROM DeviceLogs) + (SELECT count(*) FROM EventLog)"),
             QString("0"));
}

void TestLogStore::duplicatesAreFoundAsAmongTheWholeDays_data()
{
    // Positions in the fixture's generated rows, not record numbers; "kept" is how many of them
    // are left once the stored ones are removed.
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("storedFirst");
    QTest::addColumn<int>("kept");

    // Kiosk 10000002 holds the fixture's rows 1, 4, 7, ...; row 54 has no date.
    QTest::newRow("stored rows of one day") << QList<int>{4, 7, 10, 13} << "" << false << 0;
    // The indexes jump back and forth in time, so a stretch taken from the first and last row of
    // the download would miss some of the stored rows.
    QTest::newRow("stored rows of several days, out of order")
        << QList<int>{100, 40, 163, 70, 4} << "" << false << 0;
    QTest::newRow("next record numbers") << QList<int>{100, 40, 163} << "number" << false << 3;
    QTest::newRow("a second later") << QList<int>{4, 7, 10} << "second" << false << 3;
    // Read from the SD card's files, which carry no numbers: the same records.
    QTest::newRow("without numbers") << QList<int>{4, 7, 10} << "unnumbered" << false << 0;
    QTest::newRow("without numbers, stored so before")
        << QList<int>{4, 7, 10} << "unnumbered" << true << 0;
    QTest::newRow("another kiosk's rows") << QList<int>{3, 6, 9} << "" << false << 3;
    // The row without a date is the one left over. It must not keep its two dated neighbours from
    // being found.
    QTest::newRow("a row without date") << QList<int>{4, 54, 7} << "" << false << 1;
}

// Only the stored rows of a download's own stretch of time are read to find its duplicates;
// what they remove is what reading every stored row of its days removes.
void TestLogStore::duplicatesAreFoundAsAmongTheWholeDays()
{
    QFETCH(QList<int>, indexes);
    QFETCH(QString, change);
    QFETCH(bool, storedFirst);
    QFETCH(int, kept);
    TLogFixtureOptions options;
    // Enough for the highest index used, 163.
    options.rows = 300;
    // Generate answers with an error text; an empty one means success.
    QCOMPARE(TLogFixture::Generate(*f->database, options), QString());
    const TLog download = FixtureDownload(options, indexes, change);
    if (storedFirst) {
        QVERIFY(f->database->SaveDownloadedLogs(download, true, false).IsOk());
    }

    TLogQueryFilter days;
    days.serial = download.Name();
    // No limit, as a stored row cut off here would make the expected result wrong.
    days.limit = -1;
    days.flags = TLogQueryFilter::DateRange;
    // Fills both ends of the range from the download's own dates.
    download.DateSpan(days.from, days.to);
    TLog stored;
    QVERIFY(f->database->GetLogs(stored, days).IsOk());
    TLog expected = download;
    // Works in memory on whole days and so gives the reference that the narrower database search
    // is held against.
    expected.RemoveStoredDuplicates(stored);

    TLog found = download;
    QVERIFY(f->database->RemoveStoredLogs(found).IsOk());
    QCOMPARE(Keys(found), Keys(expected));
    // Equal keys alone would also pass if both ways made the same mistake, so the count is fixed
    // by the case.
    QCOMPARE(found.Size(), kept);
}

void TestLogStore::workFromEventsDuringAStoreIsRefusedNotRolledBack()
{
    // The last row fails; meanwhile a timer of the same thread updates the kiosk's state, once
    // as a single statement and once in a transaction of its own.
    QVERIFY(f->Exec({"CREATE TRIGGER full BEFORE INSERT ON DeviceLogs WHEN NEW.recordNo = 104 "
                     "BEGIN SELECT RAISE(ABORT, 'disk full'); END"}));
    // Declared before the timer and therefore destroyed after it: if a check returns early, the
    // slot can't run on lists that are gone.
    QList<TNVXSQLResult> updates;
    QList<TNVXSQLResult> transactions;
    QTimer timer;
    // An interval of 0 fires whenever the event loop runs, so the slot gets its turn each time the
    // store lets events through.
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [&] {
        TNVXSQLBase &sql = f->database->SQL();
        // Executed before its result is appended, so the first call writes 1 and State equals the
        // length of the list after a successful call.
        updates << sql.Execute("UPDATE Devices SET State = ?", {updates.size() + 1});
        TNVXSQLTransaction own(sql);
        // A transaction that couldn't begin has the reason in BeginResult; one that did is ended
        // with the outcome of its statement.
        transactions << (own.IsOpen() ? own.End(sql.Execute("UPDATE Devices SET connected = 1"))
                                      : own.BeginResult());
    });
    timer.start();

    // Logged as well, for work that drops its results.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Database busy storing downloaded logs: refused"));
    const TNVXSQLResult r = f->database->SaveDownloadedLogs(DownloadedLog(), true, true);
    // Taken before events can run again, so it counts just the attempts made while the store was
    // working.
    const int duringStore = updates.size();
    QVERIFY(!r.IsOk());
    QVERIFY2(r.ErrorText().contains("disk full"), qPrintable(r.ErrorText()));
    QCOMPARE(f->Read("SELECT count(*) FROM DeviceLogs"), QString("0"));
    QCOMPARE(Bookmark(), kOldBookmark);

    // The events ran between the rows, and what they did was refused, not lost unseen.
    QVERIFY(duringStore > 0);
    // Each attempt must have failed with the store's message; a single success would have written
    // inside the store's transaction and been rolled back with it.
    for (int i = 0; i < duringStore; ++i) {
        QVERIFY2(!updates.at(i).IsOk() && !transactions.at(i).IsOk(),
                 qPrintable(QString::number(i)));
        QCOMPARE(updates.at(i).ErrorText().trimmed(),
                 QString("Database busy storing downloaded logs"));
        QCOMPARE(transactions.at(i).ErrorText().trimmed(),
                 QString("Database busy storing downloaded logs"));
    }
    QCOMPARE(f->Read("SELECT State, connected FROM Devices"), QString("0|0"));

    // Once the store has ended the same work goes through.
    QTRY_VERIFY(updates.size() > duringStore);
    // Stopped before the comparison, as another firing would change both State and the length of
    // the list.
    timer.stop();
    QVERIFY(updates.last().IsOk());
    QVERIFY(transactions.last().IsOk());
    // The list also holds the refused attempts, so State is the number of the last attempt and not
    // of the successful ones.
    QCOMPARE(f->Read("SELECT State, connected FROM Devices"),
             QString::number(updates.size()) + "|1");
}

// Runs on a QCoreApplication: the timer gets its event loop, and no display is needed. The moc
// include follows because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLogStore)
#include "tst_logstore.moc"
