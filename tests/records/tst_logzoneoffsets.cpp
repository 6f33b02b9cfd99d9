// A kiosk's rows given their offsets from UTC in its location's zone over the nights the clocks
// change: the two passes of a repeated hour told apart by the record order, the moment the log
// was read and the row stored before it; the skipped hour as before.

#include "foundation/TKVSettingsBase.h"
#include "records/TLog.h"
#include "records/TLogZoneOffsets.h"
#include "tests/support/computerzone.h"

#include <QtTest>

#include <algorithm>
#include <numeric>

using namespace Kestrova;

namespace {

constexpr int kBerlinSummer = 7200;
constexpr int kBerlinWinter = 3600;
constexpr int kSydneySummer = 39600;
constexpr int kSydneyWinter = 36000;

QDateTime Utc(const char *text)
{
    QDateTime moment = QDateTime::fromString(QLatin1String(text), Qt::ISODate);
    moment.setTimeSpec(Qt::UTC);
    return moment;
}

} // namespace

class TestLogZoneOffsets : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { TKVSettingsBase::SetClock({}); }

    void rowsKeepTheMomentsTheyWereTaken_data();
    void rowsKeepTheMomentsTheyWereTaken();
    void offsetsOfATimeInTheZone();
};

void TestLogZoneOffsets::rowsKeepTheMomentsTheyWereTaken_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("read");     // the moment the log was read
    QTest::addColumn<QDateTime>("previous"); // of the row stored before the log, or invalid
    QTest::addColumn<QStringList>("times");  // the kiosk's clock, in record order
    QTest::addColumn<QList<int>>("offsets");

    // Berlin, 2026-10-25: 03:00 summer time (00:59:59 UTC) becomes 02:00 winter time.
    const QString autumn = "2026-10-25T";
    QTest::newRow("Berlin, repeated hour read after the change")
        << QByteArray("Europe/Berlin") << Utc("2026-10-25T03:00:00") << QDateTime()
        << QStringList{autumn + "01:50", autumn + "02:10", autumn + "02:40",
                       autumn + "02:10", autumn + "02:40", autumn + "03:10"}
        << QList<int>{kBerlinSummer, kBerlinSummer, kBerlinSummer,
                      kBerlinWinter, kBerlinWinter, kBerlinWinter};
    QTest::newRow("Berlin, first pass read before the change")
        << QByteArray("Europe/Berlin") << Utc("2026-10-25T00:45:00") << QDateTime()
        << QStringList{autumn + "02:10", autumn + "02:40"}
        << QList<int>{kBerlinSummer, kBerlinSummer};
    // A step back read before the clocks went back is a clock set back, not the change.
    QTest::newRow("Berlin, clock set back before the change")
        << QByteArray("Europe/Berlin") << Utc("2026-10-25T00:50:00") << QDateTime()
        << QStringList{autumn + "02:40", autumn + "02:10"}
        << QList<int>{kBerlinSummer, kBerlinSummer};
    QTest::newRow("Berlin, second pass after a first stored earlier")
        << QByteArray("Europe/Berlin") << Utc("2026-10-25T02:00:00") << Utc("2026-10-25T00:40:00")
        << QStringList{autumn + "02:10", autumn + "02:40"}
        << QList<int>{kBerlinWinter, kBerlinWinter};
    QTest::newRow("Berlin, first pass after a row stored earlier")
        << QByteArray("Europe/Berlin") << Utc("2026-10-25T02:00:00") << Utc("2026-10-25T00:05:00")
        << QStringList{autumn + "02:10", autumn + "02:40"}
        << QList<int>{kBerlinSummer, kBerlinSummer};
    QTest::newRow("Berlin, days either side of the change")
        << QByteArray("Europe/Berlin") << Utc("2026-10-27T12:00:00") << QDateTime()
        << QStringList{"2026-10-24T23:59:59", autumn + "00:30", autumn + "23:30",
                       "2026-10-26T00:10"}
        << QList<int>{kBerlinSummer, kBerlinSummer, kBerlinWinter, kBerlinWinter};
    // 2026-03-29: 02:00 winter time becomes 03:00 summer time; a skipped time is taken an hour
    // later.
    QTest::newRow("Berlin, skipped hour")
        << QByteArray("Europe/Berlin") << Utc("2026-03-29T03:00:00") << QDateTime()
        << QStringList{"2026-03-29T01:50", "2026-03-29T02:30", "2026-03-29T03:10"}
        << QList<int>{kBerlinWinter, kBerlinSummer, kBerlinSummer};

    // Sydney, 2027-04-04: 03:00 summer time (15:59:59 UTC the day before) becomes 02:00.
    const QString sydney = "2027-04-04T";
    QTest::newRow("Sydney, repeated hour read after the change")
        << QByteArray("Australia/Sydney") << Utc("2027-04-03T18:00:00") << QDateTime()
        << QStringList{sydney + "02:10", sydney + "02:40", sydney + "02:10", sydney + "02:40"}
        << QList<int>{kSydneySummer, kSydneySummer, kSydneyWinter, kSydneyWinter};
    QTest::newRow("Sydney, first pass read before the change")
        << QByteArray("Australia/Sydney") << Utc("2027-04-03T15:45:00") << QDateTime()
        << QStringList{sydney + "02:10", sydney + "02:40"}
        << QList<int>{kSydneySummer, kSydneySummer};
    // 2026-10-04: 02:00 becomes 03:00 summer time.
    QTest::newRow("Sydney, skipped hour")
        << QByteArray("Australia/Sydney") << Utc("2026-10-04T12:00:00") << QDateTime()
        << QStringList{"2026-10-04T01:50", "2026-10-04T02:30", "2026-10-04T03:10"}
        << QList<int>{kSydneyWinter, kSydneySummer, kSydneySummer};
}

void TestLogZoneOffsets::rowsKeepTheMomentsTheyWereTaken()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, read);
    QFETCH(QDateTime, previous);
    QFETCH(QStringList, times);
    QFETCH(QList<int>, offsets);
    if (!QTimeZone(zone).isValid())
        QSKIP("time zone data is not installed");
    const TComputerZone computer(zone);
    TKVSettingsBase::SetClock([read] { return read; });

    TLog log("12345");
    for (int i = 0; i < times.size(); ++i) {
        // Read as written: a skipped time is no local time of the computer.
        const QString wall = QString(times.at(i)).replace('T', ',');
        log.AppendRow(TLogRow(QString::number(100 + i) + "," + wall
                              + ",12345,Normal Test,Test Successful,0.045,Jo,Smith"));
    }
    log.ApplyTimeZone(QTimeZone(zone), previous);

    QList<int> given;
    for (const TLogRow &row : log) {
        QVERIFY(row.IsValid());
        given << row.OffsetText().toInt();
    }
    QCOMPARE(given, offsets);
    for (const TLogRow &row : log)
        QVERIFY2(row.DateTimeWithOffset() <= read, qPrintable(row.ToCsvLine()));

    // Sorted by the moments the offsets give, whatever the clock showed.
    QVector<int> byMoment(times.size());
    std::iota(byMoment.begin(), byMoment.end(), 0);
    std::stable_sort(byMoment.begin(), byMoment.end(), [&](int a, int b) {
        return log.Row(a).DateTimeWithOffset() < log.Row(b).DateTimeWithOffset();
    });
    TLog sorted = log;
    sorted.SortRows(true);
    for (int i = 0; i < byMoment.size(); ++i)
        QCOMPARE(sorted.Row(i).RecordNo().Value(), 100 + byMoment.at(i));
}

// The offsets a time can have, and the one a time alone is given.
void TestLogZoneOffsets::offsetsOfATimeInTheZone()
{
    const QTimeZone berlin("Europe/Berlin");
    if (!berlin.isValid())
        QSKIP("time zone data is not installed");
    const TZoneOffsets repeated = OffsetsInZone(QDate(2026, 10, 25), QTime(2, 0), berlin);
    QCOMPARE(repeated.count, 2);
    QCOMPARE(repeated.before, kBerlinSummer);
    QCOMPARE(repeated.after, kBerlinWinter);
    QCOMPARE(OffsetsInZone(QDate(2026, 10, 25), QTime(3, 0), berlin).count, 1);
    QCOMPARE(OffsetsInZone(QDate(2026, 10, 25), QTime(1, 59, 59), berlin).before, kBerlinSummer);
    QCOMPARE(OffsetsInZone(QDate(2026, 3, 29), QTime(2, 30), berlin).count, 0);
    QCOMPARE(OffsetFromUtcInZone(QDate(2026, 10, 25), QTime(2, 30), berlin), kBerlinSummer);
    QCOMPARE(OffsetFromUtcInZone(QDate(2026, 3, 29), QTime(2, 30), berlin), kBerlinSummer);

    TLogRow row("2026-10-25,02:30:00,12345,Normal Test,Test Successful,0.045,Jo,Smith");
    QVERIFY(row.ApplyTimeZone(berlin));
    QCOMPARE(row.OffsetFromUtc(), kBerlinSummer);
}

QTEST_GUILESS_MAIN(TestLogZoneOffsets)
#include "tst_logzoneoffsets.moc"
