/*
 * Tests logs and their rows in memory: text is parsed into rows, the rows are joined, removed or
 * converted, and the result is read back through accessors or ToCsv. initTestCase installs one
 * fixed clock for all tests before the first runs, and cleanupTestCase hands over a null one after
 * the last. Most row tests build logs with LogOfSerials, whose rows differ only in serial, and
 * reduce them with Serials to a short list that shows order and removals at a glance.
 */
#include "foundation/TKVSettingsBase.h"
#include "records/TLog.h"

#include <QtTest>

using namespace Kestrova;

namespace {

// Noon on a day later than every readable row date used below.
const QDateTime kNow(QDate(2024, 3, 10), QTime(12, 0, 0), Qt::LocalTime);

// A kiosk's internal-log reply as it arrives: record number first, short dates, photo names.
const char *const kKioskText
    = "7690,4/03/24,23:59:58,00012345,Turned On,,,,,,,\r\n"
      "7691,5/03/24,00:00:03,00012345,Normal Test,Test "
      "Successful,.045,4321,Smith,IM007691.JPG,IM007692.JPG,IM_None\r\n"
      "\r\n"
      "7692,5/03/24,00:01:10,00012345,Calibration,Cal Passed,0.080,1.0312,1013,,,\r\n"
      "garbage line\r\n"
      "7693,5/03/24,00:02:00,00012345,MULTI,{1,2},,,,,,\r\n"
      "7694,31/02/24,00:02:00,00012345,Normal Test,bad date,,,,,,\r\n";

QStringList Serials(const TLog &log)
{
    QStringList serials;
    for (const TLogRow &row : log)
        serials << row.Serial();
    return serials;
}

TLog LogOfSerials(const QStringList &serials)
{
    // AppendRow leaves this name as it is, which joinsLogs relies on when it expects "source".
    TLog log("source");
    for (const QString &serial : serials)
        log.AppendRow(TLogRow("2024-03-05,08:00:00," + serial + ",Normal Test,ok,.5,a,b"));
    return log;
}

} // namespace

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TKVSettingsBase::SetClock([] { return kNow; });
    }
    void cleanupTestCase() { TKVSettingsBase::SetClock(nullptr); }

    void readsKioskTextIntoRows()
    {
        const TLog log("ignored", QString::fromLatin1(kKioskText));
        QCOMPARE(log.Name(), QString("00012345"));
        // Seven lines give four rows: the empty line, the garbage line and the impossible 31
        // February are dropped without failing the rest.
        QCOMPARE(log.Size(), 4);
        // 10 is the units code of a log to which none has been assigned; the spare row has it too.
        QCOMPARE(int(log.Units().Get()), 10);

        QCOMPARE(log.Row(0).RecordNo().Value(), 7690);
        // The kiosk writes the day first, so 4/03/24 is 4 March.
        QCOMPARE(log.Row(0).DateText(), QString("2024-03-04"));
        const TLogRow &test = log.Row(1);
        // The record number is not among the CSV columns. The result .045 gains its leading zero,
        // and the closing comma stands before the twelfth column, the zone offset, which kiosk
        // text does not give.
        QCOMPARE(
            test.ToCsvLine(),
            QString("2024-03-05,00:00:03,00012345,Normal Test,Test Successful,0.045,4321,Smith,"
                    "IM007691.JPG,IM007692.JPG,IM_None,"));
        QCOMPARE(test.ImageName1(), QString("IM007691.JPG"));
        QCOMPARE(test.ImageName3(), QString("IM_None"));
        QCOMPARE(log.Row(2).FirstName(), QString("1.0312"));
        // A comma inside braces does not split the column, so {1,2} stays whole and the columns
        // after it keep their places.
        QCOMPARE(log.Row(3).Outcome(), QString("{1,2}"));
        QCOMPARE(log.Row(3).RecordNo().Value(), 7693);
    }

    void namesLogAfterFirstRowWithSerial_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rows");
        QTest::newRow("two empty lines") << "\n\n"
                                         << "" << 0;
        // A row without a serial is kept but passed over for the name, which comes from the second
        // row.
        QTest::newRow("first serial empty")
            << "2024-03-05,08:00:00,,T,ok,1,a,b\n2024-03-05,08:00:01,777,T,ok,1,a,b\n"
            << "777" << 2;
        QTest::newRow("no serial at all") << "2024-03-05,08:00:00,,T,ok,1,a,b"
                                          << "" << 1;
    }
    void namesLogAfterFirstRowWithSerial()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(int, rows);
        // Starting with a name and a row shows that ParseText replaces both, even when the new
        // text holds no rows: "old" then becomes an empty name.
        TLog log("old");
        log.AppendRow(TLogRow("2024-03-05,08:00:00,1,T,ok,1,a,b"));
        log.ParseText(text);
        QCOMPARE(log.Name(), name);
        QCOMPARE(log.Size(), rows);
    }

    void writesChosenColumnsInIndexOrder_data()
    {
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<QString>("text");
        // An empty list stands for all twelve columns, not for none.
        QTest::newRow("all") << QList<int>{}
                             << "2024-03-05,08:00:00,1,Normal Test,ok,0.5,a,b,,,,\n"
                                "2024-03-05,08:00:00,2,Normal Test,ok,0.5,a,b,,,,\n";
        QTest::newRow("date, time and result")
            << QList<int>{0, 1, 5} << "2024-03-05,08:00:00,0.5\n2024-03-05,08:00:00,0.5\n";
        // The list says which columns to write, not their order: {5, 0} still puts the date before
        // the result.
        QTest::newRow("list order does not matter")
            << QList<int>{5, 0} << "2024-03-05,0.5\n2024-03-05,0.5\n";
        // Columns run from 0 to 11, so 12 and -1 are skipped and only the serial, column 2, is
        // left.
        QTest::newRow("unknown indexes ignored") << QList<int>{12, -1, 2} << "1\n2\n";
    }
    void writesChosenColumnsInIndexOrder()
    {
        QFETCH(QList<int>, columns);
        QFETCH(QString, text);
        QCOMPARE(LogOfSerials({"1", "2"}).ToCsv(columns), text);
        QCOMPARE(TLog().ToCsv(columns), QString());
    }

    void writesCommasInsideColumnsUnchanged()
    {
        TLog log;
        log.AppendRow(TLogRow("2024-03-05,08:00:00,1,Error Flags,{a,b},0,x,y"));
        // Braced text is written without quotes. The braces are what keeps its comma from
        // splitting the column when it is read again.
        QCOMPARE(log.ToCsv(), QString("2024-03-05,08:00:00,1,Error Flags,{a,b},0,x,y,,,,\n"));
    }

    void answersBadIndexesWithTheSpareRow()
    {
        TLog empty("e");
        // With no rows, Front and Back still return a row: the spare, with record number -1 and
        // empty columns. Callers must check Size to tell it from a real one.
        QCOMPARE(empty.Front().RecordNo().Value(), -1);
        QCOMPARE(empty.Back().Serial(), QString());
        // std::as_const makes the call use the const Front, which has to give the same answer.
        QCOMPARE(std::as_const(empty).Front().Serial(), QString());
        empty.RemoveRow(0);
        empty.RemoveRow(-1);
        empty.RemoveRows(0, 3);
        QCOMPARE(empty.Size(), 0);

        TLog log = LogOfSerials({"1", "2", "3"});
        QCOMPARE(log.Front().Serial(), QString("1"));
        QCOMPARE(log.Back().Serial(), QString("3"));
        QCOMPARE(log.Row(3).Serial(), QString());
        QCOMPARE(log.Row(-1).Serial(), QString());
        QCOMPARE(int(log.Row(3).Units().Get()), 10);

        // Writing to the spare through RowAt changes nothing of the log, and nothing shows later.
        log.RowAt(7).SetColumn(2, "spare");
        QCOMPARE(log.Row(7).Serial(), QString());
        QCOMPARE(Serials(log), (QStringList{"1", "2", "3"}));
    }

    void removesOnlyRunsWithinTheRows_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("middle row") << 1 << 1 << QStringList{"1", "3", "4"};
        QTest::newRow("last two") << 2 << 2 << QStringList{"1", "2"};
        QTest::newRow("count 0") << 1 << 0 << QStringList{"1", "2", "3", "4"};
        QTest::newRow("negative count") << 1 << -2 << QStringList{"1", "2", "3", "4"};
        // Rows 3 and 4 are asked for and only 3 exists. The run is refused whole, not cut down to
        // the rows that are there.
        QTest::newRow("run past the end") << 3 << 2 << QStringList{"1", "2", "3", "4"};
        QTest::newRow("index past the end") << 4 << 1 << QStringList{"1", "2", "3", "4"};
        QTest::newRow("negative index") << -1 << 2 << QStringList{"1", "2", "3", "4"};
        // 1 plus the largest int overflows, so a range check must not simply add index and count.
        QTest::newRow("huge count")
            << 1 << std::numeric_limits<int>::max() << QStringList{"1", "2", "3", "4"};
    }
    void removesOnlyRunsWithinTheRows()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(QStringList, left);
        TLog log = LogOfSerials({"1", "2", "3", "4"});
        log.RemoveRows(index, count);
        QCOMPARE(Serials(log), left);
    }

    void joinsLogs()
    {
        TLog log;
        // An empty log without a name takes the name of the log appended to it; the later joins
        // leave it alone.
        log.AppendLog(LogOfSerials({"1", "2"}));
        QCOMPARE(log.Name(), QString("source"));
        log.PrependRows(LogOfSerials({"a", "b"}));
        log.PrependRow(LogOfSerials({"0"}).Front());
        // The source is the log being grown, so just the five rows present at the start may be
        // copied, giving ten. Prepending it to itself below doubles these to twenty.
        log.AppendLog(log);
        QCOMPARE(Serials(log), (QStringList{"0", "a", "b", "1", "2", "0", "a", "b", "1", "2"}));
        log.PrependRows(log);
        QCOMPARE(log.Size(), 20);
        QCOMPARE(log.Name(), QString("source"));

        log.Clear();
        QCOMPARE(log.Size(), 0);
        QVERIFY(log.Name().isEmpty());
    }

    void spansDatesOfAllRows()
    {
        // Both dates start out valid, so the check proves that an empty log overwrites them with
        // invalid ones.
        QDate earliest(2000, 1, 1), latest(2000, 1, 1);
        TLog().DateSpan(earliest, latest);
        QVERIFY(!earliest.isValid() && !latest.isValid());

        TLog log;
        // The earliest date is in the second row and the latest in the third, so looking only at
        // the first and last rows would give a wrong span.
        for (const char *date : {"2024-03-05", "2023-12-31", "2024-03-09", "2024-01-01"})
            log.AppendRow(TLogRow(QString(date) + ",08:00:00,1,T,ok,1,a,b"));
        log.DateSpan(earliest, latest);
        QCOMPARE(earliest, QDate(2023, 12, 31));
        QCOMPARE(latest, QDate(2024, 3, 9));

        // One unreadable date makes the earliest invalid but leaves the latest usable, so callers
        // have to check each of the two.
        TLogRow unreadable(log.Row(1));
        unreadable.SetColumn(0, "someday");
        log.AppendRow(unreadable);
        log.DateSpan(earliest, latest);
        QVERIFY(!earliest.isValid());
        QCOMPARE(latest, QDate(2024, 3, 9));
    }

    void convertsAndAssignsUnitsOfEveryRow()
    {
        TLog log("7", "2024-03-05,08:00:00,7,Normal Test,ok,0.080,a,b\n"
                      "2024-03-05,08:01:00,7,QA Test,ok,0.080,a,b\n"
                      "2024-03-05,08:02:00,7,Raw Test Values,ok,0.080,a,b\n");
        // AssignUnits only relabels the rows, while ConvertUnits may rewrite their results. Going
        // from code 0 to 6 turns 0.080 into 080 in the Normal Test row; the QA and raw rows keep
        // their text but still take the new code.
        log.AssignUnits(TUnitsOfMeasure(0));
        log.ConvertUnits(TUnitsOfMeasure(6));
        QCOMPARE(int(log.Units().Get()), 6);
        QCOMPARE(log.Row(0).Result(), QString("080"));
        QCOMPARE(log.Row(1).Result(), QString("0.080"));
        QCOMPARE(log.Row(2).Result(), QString("0.080"));
        for (const TLogRow &row : log)
            QCOMPARE(int(row.Units().Get()), 6);

        // Relabelling as 9 must leave the converted text 080 untouched.
        log.AssignUnits(TUnitsOfMeasure(9));
        QCOMPARE(log.Row(0).Result(), QString("080"));
        QCOMPARE(int(log.Back().Units().Get()), 9);
    }

    void appliesZoneToEveryRowAndClearsNumbers()
    {
        // Each line begins with a record number, 5 or 6, so there is something for
        // ClearRecordNumbers to clear.
        TLog log(QString(), "5,2024-03-05,08:00:00,7,Normal "
                            "Test,ok,1,a,b\n6,2024-03-06,08:00:00,7,Normal Test,ok,1,a,b\n");
        // The offset is in seconds east of UTC: -18000 is five hours behind, and the rows store
        // that same number as text.
        log.ApplyTimeZone(QTimeZone(-18000));
        log.ClearRecordNumbers();
        for (const TLogRow &row : log) {
            QCOMPARE(row.OffsetText(), QString("-18000"));
            QCOMPARE(row.RecordNo().Value(), -1);
            QVERIFY(row.IsValid());
        }
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
