/*
 * Checks how TLogReportData keeps its column count, column widths and rows in step. Each test
 * builds its own record, changes it through the setters or AddRow and compares what the readers
 * give back, so no state passes from one test to the next. Widths are whole percentages: columns
 * that were given none share equally what the others leave of 100. The width test is data-driven
 * and takes its cases from the slot of the same name ending in _data.
 */
#include "logs/TLogReportData.h"

#include <QtTest>

using namespace Kestrova;

// A test data column can only hold a type known to Qt's meta-type system.
Q_DECLARE_METATYPE(QList<int>)

class TestLogReportData : public QObject
{
    Q_OBJECT

private slots:
    void newRecordIsOneFullWidthColumn();
    void widthsAreNormalisedToTheColumnCount_data();
    void widthsAreNormalisedToTheColumnCount();
    void rowsArePaddedAndCutToTheColumnCount();
    void newColumnsShareWhatTheWidthsLeave();
    void readersAnswerEmptyOutsideTheTable();
};

void TestLogReportData::newRecordIsOneFullWidthColumn()
{
    TLogReportData data;
    QCOMPARE(data.ColumnCount(), 1);
    QCOMPARE(data.ColumnWidths(), QList<int>{100});
    QVERIFY(data.title.isEmpty() && data.subtitle.isEmpty() && data.images.isEmpty());
    QCOMPARE(data.RowCount(), 0);
}

void TestLogReportData::widthsAreNormalisedToTheColumnCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<QList<int>>("expected");
    // Shares are cut to whole numbers: 100 / 3 gives 33 each, and the 1 % left over goes to no
    // column.
    QTest::newRow("three columns share 100") << 3 << QList<int>{} << 3 << QList<int>{33, 33, 33};
    // 50 + 60 passes 100, so the 60 is dropped and the two open columns split the remaining 50.
    QTest::newRow("width over 100 dropped")
        << 3 << QList<int>{50, 60} << 3 << QList<int>{50, 25, 25};
    QTest::newRow("extra widths dropped") << 1 << QList<int>{50, 50} << 1 << QList<int>{50};
    QTest::newRow("nothing left for the rest") << 2 << QList<int>{100} << 2 << QList<int>{100, 0};
    QTest::newRow("one width above 100") << 1 << QList<int>{150} << 1 << QList<int>{100};
    // A given width is kept as it is: the single column stays at 40 and does not grow to 100.
    QTest::newRow("no columns is one") << 0 << QList<int>{40} << 1 << QList<int>{40};
    QTest::newRow("negative count is one") << -4 << QList<int>{} << 1 << QList<int>{100};
    // The first width that overflows ends the list: 10 would still fit beside 70, but it goes with
    // the 40, and 30 / 2 gives 15 each.
    QTest::newRow("later widths after an overflow dropped")
        << 3 << QList<int>{70, 40, 10} << 3 << QList<int>{70, 15, 15};
}

void TestLogReportData::widthsAreNormalisedToTheColumnCount()
{
    QFETCH(int, count);
    QFETCH(QList<int>, widths);
    QFETCH(int, expectedCount);
    QFETCH(QList<int>, expected);

    TLogReportData data;
    data.SetColumnCount(count);
    data.SetColumnWidths(widths);
    QCOMPARE(data.ColumnCount(), expectedCount);
    QCOMPARE(data.ColumnWidths(), expected);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(data.GetColumnWidth(i), expected.at(i));
}

void TestLogReportData::rowsArePaddedAndCutToTheColumnCount()
{
    TLogReportData data;
    data.SetColumnCount(2);
    data.SetColumnWidths({35, 65});
    data.AddRow({"Serial", "00012345", "dropped"});
    data.AddRow({"Outcome"});
    QCOMPARE(data.GetRow(0), (QStringList{"Serial", "00012345"}));
    QCOMPARE(data.GetRow(1), (QStringList{"Outcome", ""}));

    // A wider table pads the rows already there; a narrower one cuts them.
    data.SetColumnCount(3);
    QCOMPARE(data.GetRow(0), (QStringList{"Serial", "00012345", ""}));
    QCOMPARE(data.ColumnWidths(), (QList<int>{35, 65, 0}));
    data.SetColumnCount(1);
    QCOMPARE(data.GetRow(0), QStringList{"Serial"});

    data.SetColumnCount(2);
    // SetRows replaces the earlier rows and shapes the new ones as AddRow does; the empty row
    // stays, as two empty cells.
    data.SetRows({{"a"}, {"b", "c", "d"}, {}});
    QCOMPARE(data.RowCount(), 3);
    QCOMPARE(data.GetColumn(0), (QStringList{"a", "b", ""}));
    QCOMPARE(data.GetColumn(1), (QStringList{"", "c", ""}));
}

void TestLogReportData::newColumnsShareWhatTheWidthsLeave()
{
    // The new record's one column already takes 100 %.
    TLogReportData data;
    data.SetColumnCount(3);
    QCOMPARE(data.ColumnWidths(), (QList<int>{100, 0, 0}));
    data.SetColumnWidths({40});
    QCOMPARE(data.ColumnWidths(), (QList<int>{40, 30, 30}));
    data.SetColumnCount(2);
    QCOMPARE(data.ColumnWidths(), (QList<int>{40, 30}));
    // 40 + 30 leaves 30, so the two new columns get 15 each and the old ones keep theirs.
    data.SetColumnCount(4);
    QCOMPARE(data.ColumnWidths(), (QList<int>{40, 30, 15, 15}));
}

void TestLogReportData::readersAnswerEmptyOutsideTheTable()
{
    TLogReportData data;
    data.SetColumnCount(2);
    data.AddRow({"x", "y"});
    QCOMPARE(data.GetRow(-1), QStringList());
    QCOMPARE(data.GetRow(1), QStringList());
    QCOMPARE(data.GetColumn(-1), QStringList());
    QCOMPARE(data.GetColumn(2), QStringList());
    QCOMPARE(data.GetColumnWidth(-1), 0);
    QCOMPARE(data.GetColumnWidth(2), 0);
    QCOMPARE(data.GetColumnWidth(0), 100);
}

QTEST_GUILESS_MAIN(TestLogReportData)
#include "tst_logreportdata.moc"
