/*
 * Tests how log rows, their photos and the names of their subjects are read from the store. init()
 * fills a new database with five records of one kiosk and one of another, whose stored order,
 * dates and record numbers disagree, so that an answer sorted or keyed by the wrong column is
 * noticed. The tests then ask through a filter, by key or for the newest row, and compare the
 * record numbers or photo bytes. The expected values are tied to that data, so changing a row in
 * init() means checking them all again.
 */
#include "storefixture.h"

#include "database/TLogQueryFilter.h"
#include "foundation/sharedfunctions.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using namespace Kestrova;
using namespace Kestrova::Database;

using TRecordNumbers = QList<int>;

namespace {

const QString kSerial = "12345678";

// Encodes a small one-coloured picture in memory. The result of save() is not looked at here;
// without a JPEG writer the bytes stay empty, which init() catches with IsImageDataValid().
QByteArray Jpeg(Qt::GlobalColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Keeps the order of the log, so comparing the result checks the sorting as well as the choice of
// rows.
TRecordNumbers RecordNumbers(const TLog &log)
{
    TRecordNumbers numbers;
    for (const TLogRow &row : log) {
        numbers << row.RecordNo().Value();
    }
    return numbers;
}

// Returns a reference into the log, good until the log is filled again or destroyed. A number that
// is not found ends in Row(-1), so a caller that is not sure of its row should check IsValid() as
// the subject test does.
const TLogRow &RowWithRecordNo(const TLog &log, int recordNo)
{
    for (const TLogRow &row : log) {
        if (row.RecordNo().Value() == recordNo) {
            return row;
        }
    }
    return log.Row(-1);
}

} // namespace

class TestLogQueries : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void queriesFollowEveryFilterFlag_data();
    void queriesFollowEveryFilterFlag();
    void photosAreReadBackWithTheirRows();
    void singleRowsAndPhotosAreReadByKey();
    void subjectPinsBecomeNamesOnRequest_data();
    void subjectPinsBecomeNamesOnRequest();
    void recentTestsAreThoseAtOrAboveTheLimit();

private:
    std::unique_ptr<TStoreFixture> f;
    // The photo bytes stored by init(), kept so the tests can compare what they read back byte for
    // byte.
    QByteArray red;
    QByteArray blue;
};

void TestLogQueries::init()
{
    f = std::make_unique<TStoreFixture>();
    QVERIFY(f->initialised);
    red = Jpeg(Qt::red);
    blue = Jpeg(Qt::blue);
    QVERIFY(IsImageDataValid(red) && IsImageDataValid(blue));

    // Sorted by time the records run 10, 12, 11, 14, 13, and by key 10 to 14. Keys and record
    // numbers differ by 9, so mixing them up shows. For tests firstName holds a PIN: 1111 and 2222
    // have users and 9999 has none, while the calibration has two measured values in the name
    // columns.
    const QString insert
        = "INSERT INTO DeviceLogs (DevicesID, recordNo, date, time, serial, type, "
          "outcome, result, firstName, lastName, imageName1, offsetFromUTC) VALUES ";
    // DeviceLogsID 1 to 5 for the first kiosk, in an order that differs from their dates; 6 for
    // the second kiosk.
    QVERIFY(f->Exec({
        "INSERT INTO Devices (serial, connected) VALUES ('12345678', 0)",
        "INSERT INTO Devices (serial, connected) VALUES ('87654321', 0)",
        insert
            + "(1, 10, '2024-01-10', '09:00:00', '12345678', 'Normal Test', 'Test Successful', "
              "'0.050', '1111', '', 'IM1.JPG', 0)",
        insert + "(1, 11, '2024-01-12', '08:00:00', '12345678', 'MULTI', '', '', '', '', '', 0)",
        insert
            + "(1, 12, '2024-01-11', '23:00:00', '12345678', 'Formal Test', 'Test Successful', "
              "'0.010', '2222', '', '', 0)",
        insert
            + "(1, 13, '2024-01-13', '07:00:00', '12345678', 'Calibration', 'Cal Passed', "
              "'0.080', '1.0312', '1013', '', 0)",
        insert
            + "(1, 14, '2024-01-12', '12:00:00', '12345678', 'Normal Test', 'Test Successful', "
              "'0.000', '9999', '', 'IM_STORED.JPG', 0)",
        insert + "(2, 1, '2024-01-12', '10:00:00', '87654321', 'Turned On', '', '', '', '', '', 0)",
        "INSERT INTO Users (FirstName, LastName, ID) VALUES ('Ann', 'Lee', '1111')",
        "INSERT INTO Users (FirstName, LastName, ID) VALUES ('Bo', 'Ek', '2222')",
    }));
    // The bytes are bound as parameters, since binary data cannot be written into the statement as
    // text. imageNo counts from 0, while the row's name getters count from 1.
    const QString photo = "INSERT INTO DeviceImages (DeviceLogsID, imageNo, filename, data) "
                          "VALUES (?, ?, ?, ?)";
    TNVXSQLBase &sql = f->database->SQL();
    QVERIFY(sql.Execute(photo, {1, 0, "IM1.JPG", red}).IsOk());
    // Leaves number 1 of this record free, so that a reader packing photos together instead of
    // keeping their slots would be noticed.
    QVERIFY(sql.Execute(photo, {1, 2, "IM3.JPG", blue}).IsOk());
    // A photo the kiosk named but never sent.
    QVERIFY(sql.Execute(photo, {3, 1, "IM5.JPG", QByteArray("")}).IsOk());
}

void TestLogQueries::cleanup()
{
    f.reset();
}

void TestLogQueries::queriesFollowEveryFilterFlag_data()
{
    QTest::addColumn<QString>("serial");
    // The type streamed into a row has to be exactly that of its column, hence the 0u, 0ull and
    // quint32 casts in the rows below.
    QTest::addColumn<quint32>("flags");
    // -1 means no limit.
    QTest::addColumn<int>("limit");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<quint64>("deviceLogsId");
    QTest::addColumn<TRecordNumbers>("expected");

    // An invalid date leaves that end of the range open.
    const QDate none;
    const quint32 ascending = TLogQueryFilter::Ascending;
    const quint32 range = TLogQueryFilter::DateRange;
    const quint32 photos = TLogQueryFilter::WithPhotos;

    // Without DateRange the order is that of storing, not of time: record 14 comes first although
    // record 13 has a later date.
    QTest::newRow("newest stored first")
        << kSerial << 0u << -1 << none << none << 0ull << TRecordNumbers{14, 13, 12, 11, 10};
    QTest::newRow("oldest stored first")
        << kSerial << ascending << -1 << none << none << 0ull << TRecordNumbers{10, 11, 12, 13, 14};
    QTest::newRow("without MULTI") << kSerial << quint32(TLogQueryFilter::NoMulti) << -1 << none
                                   << none << 0ull << TRecordNumbers{14, 13, 12, 10};
    // Both days count in full. Record 12 at 23:00 on the 11th and record 14 at noon on the 12th
    // are both in.
    QTest::newRow("range, newest first")
        << kSerial << range << -1 << QDate(2024, 1, 11) << QDate(2024, 1, 12) << 0ull
        << TRecordNumbers{14, 11, 12};
    QTest::newRow("range from a day on, oldest first")
        << kSerial << (range | ascending) << -1 << QDate(2024, 1, 12) << none << 0ull
        << TRecordNumbers{11, 14, 13};
    // The flag alone leaves no row out but changes the sorting from stored order to time.
    QTest::newRow("range without dates orders by time")
        << kSerial << range << -1 << none << none << 0ull << TRecordNumbers{13, 14, 11, 12, 10};
    QTest::newRow("first page") << kSerial << ascending << 2 << none << none << 0ull
                                << TRecordNumbers{10, 11};
    // The limit is applied before the final sorting: the three oldest by time are 10, 12 and 11,
    // and with photos they are answered newest first. Sorting first would have picked 13, 14 and
    // 11.
    QTest::newRow("oldest page with photos, answered newest first")
        << kSerial << (ascending | range | photos) << 3 << none << none << 0ull
        << TRecordNumbers{11, 12, 10};
    // DeviceLogsID 3 is record 12. The other values would each shut it out if they were used: a
    // serial without a kiosk, a limit of 0 and a range in 2030.
    QTest::newRow("one row ignores serial, range, order and page")
        << "nobody" << (quint32(TLogQueryFilter::SingleRow) | ascending | range) << 0
        << QDate(2030, 1, 1) << QDate(2030, 1, 1) << 3ull << TRecordNumbers{12};
    // This kiosk has no photos, so the row has to survive asking for them.
    QTest::newRow("another kiosk")
        << "87654321" << photos << -1 << none << none << 0ull << TRecordNumbers{1};
    QTest::newRow("unknown kiosk")
        << "00000000" << 0u << -1 << none << none << 0ull << TRecordNumbers{};
}

void TestLogQueries::queriesFollowEveryFilterFlag()
{
    QFETCH(QString, serial);
    QFETCH(quint32, flags);
    QFETCH(int, limit);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(quint64, deviceLogsId);
    QFETCH(TRecordNumbers, expected);

    TLogQueryFilter filter;
    filter.serial = serial;
    filter.flags = flags;
    filter.limit = limit;
    filter.from = from;
    filter.to = to;
    filter.deviceLogsId = deviceLogsId;

    // The log starts with a name and a row of its own, so GetLogs() has to replace both. For the
    // unknown kiosk this means an empty log and not the old row.
    TLog log("stale");
    log.AppendRow(TLogRow("2024-01-01,00:00:00,1,Turned On,,,,"));
    const TNVXSQLResult r = f->database->GetLogs(log, filter);
    QVERIFY2(r.IsOk(), qPrintable(r.ErrorText() + " " + r.Query()));
    QCOMPARE(RecordNumbers(log), expected);
    // The name comes from the filter, even for the single row, whose own serial is not "nobody".
    QCOMPARE(log.Name(), serial);
}

void TestLogQueries::photosAreReadBackWithTheirRows()
{
    TLogQueryFilter filter;
    filter.serial = kSerial;
    filter.flags = TLogQueryFilter::WithPhotos;
    TLog log;
    QVERIFY(f->database->GetLogs(log, filter).IsOk());
    // Record 10 has two photos but must appear once; a plain join would have answered it twice.
    QCOMPARE(log.Size(), 5);

    const TLogRow &withPhotos = RowWithRecordNo(log, 10);
    QVERIFY(withPhotos.ImageSlot(0).IsValid());
    QCOMPARE(withPhotos.ImageSlot(0).Data(), red);
    // Slot 1 stays empty between two filled ones, as each photo goes to the slot of its imageNo.
    QVERIFY(!withPhotos.ImageSlot(1).IsValid());
    QCOMPARE(withPhotos.ImageSlot(2).Data(), blue);
    QCOMPARE(withPhotos.ImageName1(), QString("IM1.JPG"));
    QCOMPARE(withPhotos.ImageName3(), QString("IM3.JPG"));

    // Named without bytes: no photo, but the row names it.
    const TLogRow &unsent = RowWithRecordNo(log, 12);
    QVERIFY(unsent.ValidImages().empty());
    // The name comes from the photo row with imageNo 1 and so lands in the second name, although
    // the log row itself names nothing.
    QCOMPARE(unsent.ImageName2(), QString("IM5.JPG"));

    // No photo rows: the stored name stays.
    const TLogRow &stored = RowWithRecordNo(log, 14);
    QVERIFY(stored.ValidImages().empty());
    QCOMPARE(stored.ImageName1(), QString("IM_STORED.JPG"));

    // Without the flag no photo is fetched.
    filter.flags = 0;
    // Fills the same log again, which ends the references taken above; the row is looked up anew
    // below.
    QVERIFY(f->database->GetLogs(log, filter).IsOk());
    QVERIFY(RowWithRecordNo(log, 10).ValidImages().empty());
}

void TestLogQueries::singleRowsAndPhotosAreReadByKey()
{
    TLogRow row;
    // The key is the DeviceLogsID, not the record number: key 1 is record 10.
    QVERIFY(f->database->GetLogRow(row, 1, true, TLogRowOptions()).IsOk());
    QCOMPARE(row.RecordNo().Value(), 10);
    QCOMPARE(row.ImageSlot(0).Data(), red);
    QCOMPARE(row.ImageSlot(2).Data(), blue);
    QCOMPARE(row.ImageSlot(2).FileName(), QString("IM3.JPG"));

    // row still holds the two photos from the read before, so this also checks that they are
    // cleared.
    QVERIFY(f->database->GetLogRow(row, 1, false, TLogRowOptions()).IsOk());
    QVERIFY(row.ValidImages().empty());
    const TNVXSQLResult missing = f->database->GetLogRow(row, 99, true, TLogRowOptions());
    // A key without a row is not an SQL error. NoError() stays true and Outcome() is false, so
    // callers can tell "not found" from a failed query.
    QVERIFY(missing.NoError() && !missing.Outcome());

    QVERIFY(f->database->GetNewestLogRow(row, kSerial, true, TLogRowOptions()).IsOk());
    // Newest means stored last. Record 14 has the highest key, while record 13 has the later date.
    QCOMPARE(row.RecordNo().Value(), 14);
    QVERIFY(f->database->GetNewestLogRow(row, "87654321", false, TLogRowOptions()).IsOk());
    QCOMPARE(row.RecordNo().Value(), 1);

    // Asks the database for the key instead of assuming one; just one photo row has imageNo 2.
    const QString blueId = f->Read("SELECT DeviceImagesID FROM DeviceImages WHERE imageNo = 2");
    const TLogImage image = f->database->GetImage(blueId.toLongLong());
    QVERIFY(image.IsValid());
    QCOMPARE(image.FileName(), QString("IM3.JPG"));
    QCOMPARE(image.Data(), blue);
    QVERIFY(!f->database->GetImage(999).IsValid());
}

void TestLogQueries::subjectPinsBecomeNamesOnRequest_data()
{
    QTest::addColumn<bool>("lookUp");
    QTest::addColumn<bool>("unknownWhenMissing");
    QTest::addColumn<QStringList>("names"); // first|last of records 10, 13, 14

    QTest::newRow("looked up, unknown named")
        << true << true << QStringList{"Ann|Lee", "1.0312|1013", "Unknown|"};
    // With unknownWhenMissing off, a PIN without a user is left as it is, so the record can still
    // be told from others.
    QTest::newRow("looked up, unknown kept")
        << true << false << QStringList{"Ann|Lee", "1.0312|1013", "9999|"};
    // unknownWhenMissing has no effect unless names are looked up: 9999 stays although it is set.
    QTest::newRow("not looked up") << false << true << QStringList{"1111|", "1.0312|1013", "9999|"};
}

void TestLogQueries::subjectPinsBecomeNamesOnRequest()
{
    QFETCH(bool, lookUp);
    QFETCH(bool, unknownWhenMissing);
    QFETCH(QStringList, names);

    TLogQueryFilter filter;
    filter.serial = kSerial;
    filter.options.lookUpUserNames = lookUp;
    filter.options.unknownWhenMissing = unknownWhenMissing;
    TLog log;
    QVERIFY(f->database->GetLogs(log, filter).IsOk());
    QStringList read;
    // Covers a known PIN, a calibration and an unknown PIN. The calibration's values must come
    // through unchanged in all three data rows.
    for (const int recordNo : {10, 13, 14}) {
        const TLogRow &row = RowWithRecordNo(log, recordNo);
        QVERIFY(row.IsValid());
        read << row.FirstName() + "|" + row.LastName();
    }
    QCOMPARE(read, names);
}

void TestLogQueries::recentTestsAreThoseAtOrAboveTheLimit()
{
    const QString insert = "INSERT INTO DeviceLogs (DevicesID, date, time, serial, type, result, "
                           "firstName, lastName, offsetFromUTC) VALUES (2, ";
    // The rows vary one thing at a time around the tested row. Against the limit of 0.020, the
    // result 0.010 is too low; Ox is another subject; and the test of 9 January, 77 hours before
    // by the clock, is left out in spite of its 0.090. The two that remain carry different
    // serials, so a subject's tests count across kiosks.
    QVERIFY(f->Exec({
        insert + "'2024-01-09', '10:00:00', '87654321', 'Normal Test', '0.090', 'Jo', 'Ng', 0)",
        insert + "'2024-01-10', '11:00:00', '87654321', 'Normal Test', '0.050', 'Jo', 'Ng', 36000)",
        insert + "'2024-01-11', '12:00:00', '87654321', 'Normal Test', '0.010', 'Jo', 'Ng', 0)",
        insert + "'2024-01-12', '13:00:00', '12345678', 'Normal Test', '0.100', 'Jo', 'Ng', -3600)",
        insert + "'2024-01-12', '14:00:00', '12345678', 'Normal Test', '0.100', 'Jo', 'Ox', 0)",
    }));
    TLogRow row("2024-01-12,15:00:00,12345678,Normal Test,Test Successful,0.070,Jo,Ng");
    QVERIFY(row.IsValid());
    const TConcentration limit = TConcentration::Parse("0.020", 0.0, TUnitsOfMeasure(10));

    // Starts with a time in the list, which has to be gone afterwards.
    QList<QDateTime> times{QDateTime::currentDateTimeUtc()};
    QVERIFY(f->database->GetRecentTestTimes(times, row, limit).IsOk());
    QStringList read;
    for (const QDateTime &time : times) {
        read << time.toString(Qt::ISODate);
    }
    // The times come oldest first, with the stored clock time kept and offsetFromUTC, in seconds,
    // attached: 36000 gives +10:00 and -3600 gives -01:00.
    QCOMPARE(read, QStringList({"2024-01-10T11:00:00+10:00", "2024-01-12T13:00:00-01:00"}));
}

QTEST_GUILESS_MAIN(TestLogQueries)
#include "tst_logqueries.moc"
