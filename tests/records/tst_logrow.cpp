/*
 * Checks how one log row is read from a line of text and then changed, converted, classified and
 * compared. Parsing picks the layout from the number of fields and the look of the first, brings
 * dates, times and test results into one form, and stamps rows dated too far ahead with the
 * clock's time. Later calls work on those columns: a zone fills in the offset, a unit rewrites the
 * result, and a changed column leaves the row invalid until it is normalised. The tests need the
 * process to run in UTC and share one fixed clock.
 */
#include "foundation/TKVSettingsBase.h"
#include "records/TLogRow.h"

#include <QtTest>

using namespace Kestrova;

namespace {
// Every test runs against this moment as "now" (TZ is pinned to UTC).
const QDateTime kNow(QDate(2024, 3, 10), QTime(12, 0, 0), Qt::LocalTime);
} // namespace

class TestLogRow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // kNow and LocalDateTime() use the computer's zone, so the expected moments hold only in
        // UTC. When this check fails, Qt Test runs none of the tests after it.
        QCOMPARE(qgetenv("TZ"), QByteArray("UTC"));
        TKVSettingsBase::SetClock([] { return kNow; });
    }
    void cleanupTestCase() { TKVSettingsBase::SetClock(nullptr); }

    void readsKioskLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("recordNo");
        QTest::addColumn<QStringList>("columns");

        // With nine fields the first is the record number and the rest fill columns 0 to 7; the
        // four columns after them stay empty. A test result gets its leading zero, .045 becoming
        // 0.045.
        QTest::newRow("nine fields with record number")
            << "123,2019-03-05,14:07:09,12345,Normal Test,Test Successful,.045,Jane,Doe" << true
            << 123 << QStringList{"2019-03-05",
                                  "14:07:09",
                                  "12345",
                                  "Normal Test",
                                  "Test Successful",
                                  "0.045",
                                  "Jane",
                                  "Doe",
                                  "",
                                  "",
                                  "",
                                  ""};
        QTest::newRow("eight fields")
            << "2019-03-05,14:07:09,12345,Normal Test,Test Successful,.045,Jane,Doe" << true << -1
            << QStringList{"2019-03-05",
                           "14:07:09",
                           "12345",
                           "Normal Test",
                           "Test Successful",
                           "0.045",
                           "Jane",
                           "Doe",
                           "",
                           "",
                           "",
                           ""};
        // Twelve fields starting with a number are a record number and eleven columns, three of
        // them photo names. The date is read day first, so 5/03/24 is 5 March, while the serial
        // keeps its leading zeros as text.
        QTest::newRow("kiosk line with photos")
            << "7691,5/03/24,00:00:03,00012345,Normal Test,Test "
               "Successful,.045,4321,Smith,IM007691.JPG,IM007692.JPG,IM_None"
            << true << 7691
            << QStringList{"2024-03-05",      "00:00:03",     "00012345", "Normal Test",
                           "Test Successful", "0.045",        "4321",     "Smith",
                           "IM007691.JPG",    "IM007692.JPG", "IM_None",  ""};
        // Twelve fields starting with a date have no record number; the last one is the offset
        // from UTC in seconds.
        QTest::newRow("own twelve-column form")
            << "2024-03-05,00:00:03,00012345,Calibration,Cal "
               "Passed,0.080,1.0312,1013,IM1.JPG,,,-18000"
            << true << -1 << QStringList{"2024-03-05", "00:00:03", "00012345", "Calibration",
                                         "Cal Passed", "0.080",    "1.0312",   "1013",
                                         "IM1.JPG",    "",         "",         "-18000"};
        // 7696 is still read as a number, so the fields shift by one as usual, but the row's own
        // number becomes unknown. A bad number does not cost the row.
        QTest::newRow("twelve fields with number outside ring")
            << "7696,2024-03-05,00:00:03,1,Normal Test,Test Successful,.1,a,b,c,d,e" << true << -1
            << QStringList{"2024-03-05", "00:00:03", "1", "Normal Test", "Test Successful",
                           "0.1",        "a",        "b", "c",           "d",
                           "e",          ""};
        // Trimming comes before reading, so a time of "08:15" with blanks round it gains its
        // seconds, and a field holding just a carriage return ends up empty.
        QTest::newRow("spaces and carriage return trimmed")
            << " 42 , 2024-03-05 , 08:15 , 7 , Manual Test , Fail , .2 , , \r" << true << 42
            << QStringList{"2024-03-05", "08:15:00", "7", "Manual Test", "Fail", "0.2", "", "", "",
                           "",           "",         ""};
        // The comma inside the braces does not split, which makes eight fields here and not nine.
        QTest::newRow("braces protect commas")
            << "2024-03-05,08:15:00,7,Error Flags,{a,b},0,x,y" << true << -1
            << QStringList{"2024-03-05", "08:15:00", "7", "Error Flags", "{a,b}", "0", "x", "y", "",
                           "",           "",         ""};
        // Two closed pairs count as one field each. The last brace is never closed, so its comma
        // splits and "{e" and "f" become separate columns, eight fields in all.
        QTest::newRow("every closed pair protects, a last open one does not")
            << "2024-03-05,08:15:00,7,Error Flags,{a,b},{c,d},{e,f" << true << -1
            << QStringList{"2024-03-05", "08:15:00", "7",  "Error Flags",
                           "{a,b}",      "{c,d}",    "{e", "f",
                           "",           "",         "",   ""};
        QTest::newRow("open brace without close splits")
            << "2024-03-05,08:15:00,7,Error Flags,{a,b,0,x" << true << -1
            << QStringList{"2024-03-05", "08:15:00", "7", "Error Flags", "{a", "b", "0", "x", "",
                           "",           "",         ""};
        QTest::newRow("eleven fields")
            << "2024-03-05,08:15:00,7,Normal Test,ok,.5,a,b,c,d,e" << true << -1
            << QStringList{"2024-03-05", "08:15:00", "7", "Normal Test", "ok", "0.5",
                           "a",          "b",        "c", "d",           "e",  ""};
        // The leading zero is added to results of tests; for another event the text stays as the
        // kiosk wrote it.
        QTest::newRow("leading point kept on non-tests")
            << "2024-03-05,08:15:00,7,Coin Count,ok,.5,a,b" << true << -1
            << QStringList{"2024-03-05", "08:15:00", "7", "Coin Count", "ok", ".5",
                           "a",          "b",        "",  "",           "",   ""};
        QTest::newRow("short date read as 20yy")
            << "5/03/19,09:05:00,7,Turned On,,,," << true << -1
            << QStringList{"2019-03-05", "09:05:00", "7", "Turned On", "", "",
                           "",           "",         "",  "",          "", ""};
        // The line is accepted as a row, but the unreadable time is emptied and the row is not
        // valid; the other columns remain readable.
        QTest::newRow("one-digit hour is no time")
            << "5/03/19,9:05:00,7,Turned On,,,," << false << -1
            << QStringList{"2019-03-05", "", "7", "Turned On", "", "", "", "", "", "", "", ""};
        // Month 13 empties the date in the same way, so no wrong date is passed on.
        QTest::newRow("unreadable date")
            << "2019-13-05,09:05:00,7,Turned On,,,," << false << -1
            << QStringList{"", "09:05:00", "7", "Turned On", "", "", "", "", "", "", "", ""};
    }
    void readsKioskLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(int, recordNo);
        QFETCH(QStringList, columns);

        const TLogRow row(line);
        QCOMPARE(row.IsValid(), valid);
        QCOMPARE(row.RecordNo().Value(), recordNo);
        QStringList read;
        for (int k = 0; k < TLogRow::ColumnCount(); ++k)
            read << row.Column(k);
        QCOMPARE(read, columns);
        QCOMPARE(int(row.Units().Get()), 10);
        // Photo names in the columns do not fill the images: reading a line leaves every image
        // without a name and without data.
        for (const TLogImage &image : row.Images())
            QVERIFY(image.FileName().isEmpty() && image.Data().isEmpty() && !image.IsValid());
    }

    void refusesLinesThatFormNoRow_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << "";
        QTest::newRow("seven fields") << "2024-03-05,08:15:00,7,Normal Test,ok,.5,a";
        QTest::newRow("nine fields, first neither number nor date")
            << "x,2024-03-05,08:15:00,7,Normal Test,ok,.5,a,b";
        QTest::newRow("twelve fields, first neither number nor date")
            << "x,2024-03-05,08:15:00,7,T,ok,.5,a,b,c,d,e";
        // Too large for an int, so it is no number at all and the line is refused, unlike 7696,
        // which is a number outside the ring.
        QTest::newRow("nine fields, number too large")
            << "99999999999,2024-03-05,08:15:00,7,T,ok,.5,a,b";
    }
    void refusesLinesThatFormNoRow()
    {
        QFETCH(QString, line);
        TLogRow row(55);
        row.SetColumn(2, "kept");
        // A refused line makes the row invalid but leaves the columns it had, so a caller must go
        // by the return value or IsValid() and not by the contents.
        QVERIFY(!row.ParseLine(line));
        QVERIFY(!row.IsValid());
        QCOMPARE(row.Serial(), QString("kept"));
    }

    void stampsRowsDatedTwoDaysAheadWithNow_data()
    {
        QTest::addColumn<QDateTime>("dated");
        QTest::addColumn<bool>("stamped");
        QTest::newRow("three days ahead") << kNow.addDays(3) << true;
        // The limit is included: with the clock at noon on 10 March, noon on 12 March is stamped
        // and 11:59:59 is not.
        QTest::newRow("exactly two days ahead") << kNow.addDays(2) << true;
        QTest::newRow("a second short of two days") << kNow.addDays(2).addSecs(-1) << false;
        QTest::newRow("one day ahead") << kNow.addDays(1) << false;
        QTest::newRow("in the past") << kNow.addYears(-3) << false;
    }
    void stampsRowsDatedTwoDaysAheadWithNow()
    {
        QFETCH(QDateTime, dated);
        QFETCH(bool, stamped);
        TLogRow row(dated.toString("yyyy-MM-dd,HH:mm:ss") + ",7,Normal Test,ok,.5,a,b");
        QVERIFY(row.IsValid());
        QCOMPARE(row.LocalDateTime(), stamped ? kNow : dated);
        // What the kiosk wrote stays known through the normalising of a store, until the date
        // is set anew.
        QCOMPARE(row.IsStamped(), stamped);
        row.ApplyTimeZone(QTimeZone::utc());
        row.ConvertUnits(TUnitsOfMeasure(3));
        // For a stamped row the date columns hold the clock's time, so the written moment has to
        // be kept apart from them, and neither the zone nor the unit may disturb it.
        QCOMPARE(QDateTime(row.WrittenDate(), row.WrittenTime(), Qt::LocalTime), dated);
        row.SetColumn(TLogRow::DateColumn, QStringLiteral("2024-03-01"));
        // 1 March lies before the clock, so reading the columns again clears the stamp and takes
        // this date as the one written.
        QVERIFY(row.Normalise());
        QVERIFY(!row.IsStamped());
        QCOMPARE(row.WrittenDate(), QDate(2024, 3, 1));
    }

    void storesOffsetsOfEveryZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("offset");
        QTest::newRow("UTC+10") << QByteArray("UTC+10:00") << QDate(2024, 3, 5) << QTime(8, 0)
                                << "36000";
        QTest::newRow("UTC-05 west of UTC")
            << QByteArray("UTC-05:00") << QDate(2024, 3, 5) << QTime(8, 0) << "-18000";
        QTest::newRow("UTC") << QByteArray("UTC") << QDate(2024, 3, 5) << QTime(8, 0) << "0";
        // The offset is taken for the row's own date and not for today: Sydney is 11 hours ahead
        // in January, 39600 seconds, and 10 in July, 36000.
        QTest::newRow("Sydney in summer")
            << QByteArray("Australia/Sydney") << QDate(2023, 1, 5) << QTime(8, 0) << "39600";
        QTest::newRow("Sydney in winter")
            << QByteArray("Australia/Sydney") << QDate(2023, 7, 5) << QTime(8, 0) << "36000";
        // 02:30 does not exist on this day. The offset stored is that of summer time, four hours
        // behind UTC, and the time itself must stay 02:30.
        QTest::newRow("New York in the skipped hour")
            << QByteArray("America/New_York") << QDate(2024, 3, 10) << QTime(2, 30) << "-14400";
    }
    void storesOffsetsOfEveryZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(QString, offset);
        const QTimeZone timeZone(zone);
        if (!timeZone.isValid())
            QSKIP("time zone data is not installed");

        // The line brings an offset of 123 along, which the zone has to replace.
        TLogRow row(date.toString(Qt::ISODate) + "," + time.toString("HH:mm:ss")
                    + ",7,Normal Test,ok,.5,a,b,,,,123");
        QVERIFY(row.ApplyTimeZone(timeZone));
        QCOMPARE(row.OffsetText(), offset);
        QCOMPARE(row.OffsetFromUtc(), offset.toInt());
        QCOMPARE(row.DateTimeWithOffset().offsetFromUtc(), offset.toInt());
        QCOMPARE(row.DateTimeWithOffset().time(), time);
    }

    void readsDateTimesInZonesAndOffsets()
    {
        const TLogRow row("2024-03-05,08:00:00,7,Normal Test,ok,.5,a,b,,,,-18000");
        // The offset in the row decides here: 08:00 at five hours behind UTC is 13:00 UTC.
        QCOMPARE(row.DateTimeWithOffset().toUTC(),
                 QDateTime(QDate(2024, 3, 5), QTime(13, 0), Qt::UTC));
        // The zone passed in takes the place of the row's offset: 08:00 at ten hours ahead is
        // 22:00 UTC on the day before.
        QCOMPARE(row.DateTimeInZone(QTimeZone(36000)).toUTC(),
                 QDateTime(QDate(2024, 3, 4), QTime(22, 0), Qt::UTC));
        QCOMPARE(row.LocalDateTime().toUTC(), QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC));
        QCOMPARE(DateTimeFromOffset(QDate(2024, 3, 5), QTime(8, 0), 3600).toUTC(),
                 QDateTime(QDate(2024, 3, 5), QTime(7, 0), Qt::UTC));

        const TLogRow unreadableOffset("2024-03-05,08:00:00,7,Normal Test,ok,.5,a,b,,,,abc");
        // Text that is no number counts as an offset of 0, the same as UTC.
        QCOMPARE(unreadableOffset.OffsetFromUtc(), 0);
    }

    void convertsTestResultsOnly_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("converted");
        QTest::newRow("normal test") << "Normal Test"
                                     << "0.080"
                                     << "0.35";
        // A unit named in the text wins over the row's unit. 0.8 Promille comes to the same 0.35
        // as a bare 0.080, whereas a bare 0.8 would be ten times as much.
        QTest::newRow("result naming its unit") << "Normal Test"
                                                << "0.8 Promille w/w"
                                                << "0.35";
        QTest::newRow("calibration check") << "Calibration Check"
                                           << ".080"
                                           << "0.35";
        // A test result must hold a number after the conversion, so unreadable text turns into 0
        // with the two decimals of the new unit.
        QTest::newRow("unreadable result reads as 0") << "Manual Test"
                                                      << "n/a"
                                                      << "0.00";
        // From here on the types are left out of the conversion, even those with "Test" or
        // "Calibration" in their names, and their text stays exactly as written.
        QTest::newRow("qa test kept") << "QA Test"
                                      << "0.080"
                                      << "0.080";
        QTest::newRow("raw values kept") << "Raw Test Values"
                                         << "0.080"
                                         << "0.080";
        QTest::newRow("fake calibration kept") << "Fake Calibration"
                                               << "0.080"
                                               << "0.080";
        QTest::newRow("other event kept") << "Coin Inserted"
                                          << "0.080"
                                          << "0.080";
    }
    void convertsTestResultsOnly()
    {
        QFETCH(QString, type);
        QFETCH(QString, result);
        QFETCH(QString, converted);
        TLogRow row("2024-03-05,08:00:00,7," + type + ",ok," + result + ",a,b");
        QVERIFY(row.IsValid());
        row.ConvertUnits(TUnitsOfMeasure(9)); // mg/L
        QCOMPARE(row.Result(), converted);
        // The row's unit changes for every type, converted or not, and the row stays valid, unlike
        // after SetColumn().
        QCOMPARE(int(row.Units().Get()), 9);
        QVERIFY(row.IsValid());
    }

    void readsResultInItsUnit()
    {
        TLogRow row("2024-03-05,08:00:00,7,Normal Test,ok,0.35,a,b");
        // Only names the unit of the figure already there; the text stays 0.35, where
        // ConvertUnits() would calculate a new one. In this unit 0.35 has the base value 3500.
        row.SetUnits(TUnitsOfMeasure(9));
        QCOMPARE(row.Result(), QString("0.35"));
        QCOMPARE(row.ResultValue().BaseValue(), 3500.0);
        QCOMPARE(int(row.ResultValue().Unit().Get()), 9);
    }

    void classifiesByItsTypeAndOutcome()
    {
        // Types are matched without regard to case. A successful outcome does not make a
        // calibration check a successful subject test, as that needs a subject test first.
        const TLogRow check("2024-03-05,08:00:00,7,calibration check,Test Successful,0.1,1.0,1013");
        QCOMPARE(int(check.EventType()), 43);
        QVERIFY(check.IsTest() && check.IsCalibration() && !check.IsSubjectTest()
                && !check.IsSuccessfulSubjectTest());

        const TLogRow normal("2024-03-05,08:00:00,7,Normal Test,TEST SUCCESSFUL,0.1,a,b");
        QVERIFY(normal.IsTest() && normal.IsSubjectTest() && normal.IsSuccessfulSubjectTest());

        const TLogRow unknown("2024-03-05,08:00:00,7,Normal Test ,Test Successful,0.1,a,b");
        QCOMPARE(int(unknown.EventType()), 25); // columns are trimmed when read
        TLogRow set(unknown);
        set.SetColumn(3, "Normal Test ");
        // SetColumn() stores the text as given, so the trailing space survives and the type is no
        // longer recognised; the same text read from a line is trimmed and gives 25.
        QCOMPARE(int(set.EventType()), 46);
        QVERIFY(!set.IsTest() && !set.IsSubjectTest() && !set.IsCalibration());
    }

    void columnChangesClearValidity()
    {
        TLogRow row("2024-03-05,08:00:00,7,Normal Test,ok,.5,a,b");
        QVERIFY(row.IsValid());
        row.SetColumn(7, "c");
        // Any change to a column puts the row in doubt until Normalise() has read the columns
        // again.
        QVERIFY(!row.IsValid());
        QVERIFY(row.Normalise());

        // An index outside 0 to 11 changes nothing, so it does not cost the row its validity
        // either.
        row.SetColumn(12, "ignored");
        row.SetColumn(-1, "ignored");
        QVERIFY(row.IsValid());
        QVERIFY(row.Column(12).isEmpty());
        QVERIFY(row.ColumnCopy(-1).isEmpty());
        // A write through the spare reaches no column and does not show through later reads.
        row.Column(40) = "written to spare";
        QVERIFY(std::as_const(row).Column(40).isEmpty());
        QVERIFY(row.Column(40).isEmpty());
        // Twelve columns without the record number, the empty ones kept as commas. The result is
        // the normalised 0.5.
        QCOMPARE(row.ToCsvLine(), QString("2024-03-05,08:00:00,7,Normal Test,ok,0.5,a,c,,,,"));
    }

    void comparesRecordsByNumberThenKeyFields_data()
    {
        QTest::addColumn<int>("firstNo");
        QTest::addColumn<int>("secondNo");
        QTest::addColumn<QString>("secondTime");
        QTest::addColumn<bool>("same");
        QTest::newRow("different numbers") << 10 << 11 << "08:00:00" << false;
        // An unknown number matches any other, so the key fields decide; two known numbers must
        // agree before those are looked at.
        QTest::newRow("unknown and known, same keys") << -1 << 10 << "08:00:00" << true;
        QTest::newRow("same number, same keys") << 10 << 10 << "08:00:00" << true;
        QTest::newRow("same number, other time") << 10 << 10 << "08:00:01" << false;
        QTest::newRow("both unknown, same keys") << -1 << -1 << "08:00:00" << true;
    }
    void comparesRecordsByNumberThenKeyFields()
    {
        QFETCH(int, firstNo);
        QFETCH(int, secondNo);
        QFETCH(QString, secondTime);
        QFETCH(bool, same);
        const TLogRow first(QString::number(firstNo)
                            + ",2024-03-05,08:00:00,7,Normal Test,ok,.5,a,b");
        // Differs from the first row in serial, result and names as well, which shows that these
        // do not count; date, time, type and outcome do.
        const TLogRow second(QString::number(secondNo) + ",2024-03-05," + secondTime
                             + ",8,Normal Test,ok,.7,c,d");
        QCOMPARE(first.IsSameRecord(second), same);
        // The answer must be the same whichever row is asked.
        QCOMPARE(second.IsSameRecord(first), same);
        QCOMPARE(first.KeyFields(false), (QStringList{"Normal Test", "ok"}));
    }
};

QTEST_GUILESS_MAIN(TestLogRow)
#include "tst_logrow.moc"
