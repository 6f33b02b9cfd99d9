/*
 * Checks how a log rewrites its results under the STG model and under plain scaling. MakeRow
 * builds log lines at set seconds after kFirstTest, PromilleLog collects them and assigns the
 * unit, and ApplyStgModel then walks the rows in time order, keeping a level that decays with time
 * and grows with each test. The points it hands back hold the level in force at each row, before
 * that row adds its own share, so the effect of one test shows in the point of the next. Expected
 * levels are worked out from the parameters in each slot.
 */
#include "foundation/TKVSettingsBase.h"
#include "records/TLog.h"

#include <QtTest>

#include <cmath>

using namespace Kestrova;

namespace {

const QDateTime kNow(QDate(2024, 3, 10), QTime(12, 0, 0), Qt::LocalTime);
const QDateTime kFirstTest(QDate(2024, 3, 5), QTime(8, 0, 0), Qt::LocalTime);

// A row of the given type at kFirstTest plus the seconds, in the unit of the log it joins.
TLogRow MakeRow(int seconds, const QString &type, const QString &result,
                const QString &calFactor = "a")
{
    // The last field, 3600, is the offset from UTC in seconds, which the points carry on. The
    // default calibration factor "a" is no number; that does not matter for normal tests, but a
    // calibration row needs a real one to raise the level.
    return TLogRow(kFirstTest.addSecs(seconds).toString("yyyy-MM-dd,HH:mm:ss") + ",7," + type
                   + ",ok," + result + "," + calFactor + ",b,,,,3600");
}

// A log whose results are written in "Promille w/w", where 4400 base counts are 1.
TLog PromilleLog(const QList<TLogRow> &rows)
{
    TLog log;
    for (const TLogRow &row : rows)
        log.AppendRow(row);
    // The unit is assigned after the rows are in, so it reaches them all.
    log.AssignUnits(TUnitsOfMeasure(2));
    return log;
}

QList<double> Levels(const QList<TStgPoint> &points)
{
    QList<double> levels;
    for (const TStgPoint &point : points)
        levels << point.second;
    return levels;
}

bool Near(double a, double b)
{
    // An absolute limit, because many expected levels are 0 and the relative comparison of
    // QCOMPARE for doubles does not work against zero.
    return std::fabs(a - b) < 1e-9;
}

} // namespace

class TestStgModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The clock is static and outlives this object, so it is set once for all slots and taken
        // out again in cleanupTestCase. With a fixed time the outcome does not depend on the day
        // of the run.
        TKVSettingsBase::SetClock([] { return kNow; });
    }
    void cleanupTestCase() { TKVSettingsBase::SetClock(nullptr); }

    void decaysInitialLevelToTheFirstTest_data()
    {
        QTest::addColumn<qint64>(
            "recoverBefore"); // seconds before the first test; negative is after
        QTest::addColumn<bool>("recoverAtEpoch");
        QTest::addColumn<double>("level");
        // The level loses its decay share once per full minute: 600 seconds are ten steps, so 0.1
        // falls to about 0.0599. The 239 seconds of the next row count as three steps, not four.
        QTest::newRow("ten minutes") << qint64(600) << false << 0.1 * std::pow(0.95, 10);
        QTest::newRow("3 min 59 s is three steps")
            << qint64(239) << false << 0.1 * std::pow(0.95, 3);
        QTest::newRow("same second") << qint64(0) << false << 0.1;
        QTest::newRow("five days exactly")
            << qint64(432000) << false << 0.0; // decays below the lowest level
        QTest::newRow("more than five days") << qint64(432001) << false << 0.0;
        // A negative number puts the recover time after the first test. Up to 7200 seconds of this
        // are accepted and leave the level undecayed; one second more sets it to 0.
        QTest::newRow("up to two hours before keeps level") << qint64(-7200) << false << 0.1;
        QTest::newRow("more than two hours before resets") << qint64(-7201) << false << 0.0;
        QTest::newRow("recover at the epoch") << qint64(0) << true << 0.0;
    }
    void decaysInitialLevelToTheFirstTest()
    {
        QFETCH(qint64, recoverBefore);
        QFETCH(bool, recoverAtEpoch);
        QFETCH(double, level);
        TStgParameters parameters;
        parameters.initialStg = 0.1;
        parameters.decay = 0.05;
        // The epoch as recover time gives a level of 0 even though initialStg is 0.1;
        // recoverBefore plays no part in that row.
        parameters.lastRecover = recoverAtEpoch ? QDateTime::fromSecsSinceEpoch(0, Qt::UTC)
                                                : kFirstTest.addSecs(-recoverBefore);

        TLog log = PromilleLog({MakeRow(0, "Normal Test", "0.80")});
        QList<TStgPoint> points;
        log.ApplyStgModel(parameters, &points);
        QCOMPARE(points.size(), 1);
        QVERIFY2(Near(points[0].second, level),
                 qPrintable(QString::number(points[0].second, 'g', 17)));
        QCOMPARE(points[0].first.offsetFromUtc(), 3600);
        QCOMPARE(points[0].first.toUTC(), kFirstTest.addSecs(-3600).toUTC());
    }

    void raisesResultsByTheLevel()
    {
        TStgParameters parameters;
        parameters.initialStg = 0.1;
        parameters.decay = 0.05;
        parameters.lastRecover = kFirstTest.addSecs(-600);
        TLog log
            = PromilleLog({MakeRow(0, "Normal Test", "0.80"), MakeRow(0, "Turned On", "0.80")});
        log.ApplyStgModel(parameters);
        // 3520 counts x 1.05987... = 3730.8 counts, shown with one decimal more than the kiosk writes.
        QCOMPARE(log.Row(0).Result(), QString("0.848"));
        // Turned On is not a test, so its text stays exactly as read, without the extra decimal.
        QCOMPARE(log.Row(1).Result(), QString("0.80"));
        QVERIFY(log.Row(0).IsValid());
    }

    void capsLevelAfterEveryTest()
    {
        TStgParameters parameters;
        parameters.attack = 1.0;
        // With an attack of 1.0 the first result of 2.00 would lift the level to 2.0, but it is
        // capped at 0.4. The second row is one second later, less than a full minute, so the cap
        // shows without decay.
        TLog log
            = PromilleLog({MakeRow(0, "Normal Test", "2.00"), MakeRow(1, "Normal Test", "0.00")});
        QList<TStgPoint> points;
        log.ApplyStgModel(parameters, &points);
        QCOMPARE(Levels(points), (QList<double>{0.0, 0.4}));
    }

    void addsEachTestInProportionToItsResult()
    {
        TStgParameters parameters;
        parameters.attack = 0.1;
        parameters.decay = 0.1;
        // Rows out of order: the model sorts them first; the coin row is no test and is skipped.
        TLog log = PromilleLog({MakeRow(239, "Manual Test", "0.00"),
                                MakeRow(100, "Coin Inserted", "9.00"),
                                MakeRow(0, "Normal Test", "2.00")});
        QList<TStgPoint> points;
        log.ApplyStgModel(parameters, &points);
        QCOMPARE(points.size(), 2);
        QVERIFY(Near(points[0].second, 0.0));
        // The first test adds 0.1 x 2.0 = 0.2, and 239 seconds take off three steps of a tenth
        // each: 0.2 x 0.729 = 0.1458.
        QVERIFY(Near(points[1].second, 0.1 * 2.0 * std::pow(0.9, 3)));
        QCOMPARE(log.Row(0).Type(), QString("Normal Test"));
        QCOMPARE(log.Row(1).Result(), QString("9.00"));
    }

    void raisesLevelByResultWithCarryOver_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("rewritten");
        QTest::newRow("apply: the raised result") << int(TStgParameters::Apply) << "1.00"
                                                  << "1.200";
        QTest::newRow("remove: the result as read") << int(TStgParameters::Remove) << "1.20"
                                                    << "1.000";
    }
    void raisesLevelByResultWithCarryOver()
    {
        QFETCH(int, mode);
        QFETCH(QString, result);
        QFETCH(QString, rewritten);
        TStgParameters parameters;
        parameters.mode = mode;
        parameters.attack = 0.1;
        parameters.initialStg = 0.2;
        parameters.lastRecover = kFirstTest;
        TLog log
            = PromilleLog({MakeRow(0, "Normal Test", result), MakeRow(1, "Normal Test", "0.00")});
        QList<TStgPoint> points;
        log.ApplyStgModel(parameters, &points);
        QCOMPARE(log.Row(0).Result(), rewritten);
        // Both modes grow the level from 1.2, the result including the carry-over. Apply gets it
        // by raising 1.00 by 0.2, Remove reads it directly. The level is then 0.2 + 0.12 = 0.32;
        // using the rewritten result in Remove mode would give 0.30.
        QVERIFY(Near(points[1].second, 0.2 + 0.1 * 1.2));
    }

    void weighsCalibrationsByTheirCalFactor_data()
    {
        QTest::addColumn<QString>("calFactor");
        QTest::addColumn<double>("level");
        QTest::newRow("empty factor adds nothing") << "" << 0.0;
        QTest::newRow("unreadable factor adds nothing") << "x1" << 0.0;
        // A calibration adds attack x factor x result, here 0.1 x 0.5 x 1.00 = 0.05. Without a
        // readable factor it adds nothing.
        QTest::newRow("factor 0.5") << "0.5" << 0.05;
    }
    void weighsCalibrationsByTheirCalFactor()
    {
        QFETCH(QString, calFactor);
        QFETCH(double, level);
        TStgParameters parameters;
        parameters.attack = 0.1;
        TLog log = PromilleLog(
            {MakeRow(0, "Calibration", "1.00", calFactor), MakeRow(1, "Normal Test", "0.00")});
        QList<TStgPoint> points;
        log.ApplyStgModel(parameters, &points);
        // The calibration row has a point of its own, so the level it left behind is in the second
        // one.
        QCOMPARE(points.size(), 2);
        QVERIFY(Near(points[1].second, level));
        QCOMPARE(log.Row(0).Result(), QString("1.000")); // rewritten all the same
    }

    void removingUndoesApplying()
    {
        TStgParameters parameters;
        parameters.attack = 0.2;
        parameters.decay = 0.01;
        parameters.initialStg = 0.05;
        parameters.lastRecover = kFirstTest.addSecs(-60);
        const QList<TLogRow> rows
            = {MakeRow(0, "Normal Test", "1.000"), MakeRow(120, "Formal Test", "0.500"),
               MakeRow(300, "Manual Test", "0.250"), MakeRow(600, "Normal Test", "0.000")};
        TLog log = PromilleLog(rows);
        QList<TStgPoint> applied, removed;
        // The second run works on the rows that the first has rewritten, so the order matters and
        // only the mode may change between them. The first level is 0.05 x 0.99 = 0.0495 in both,
        // one minute after the recover time.
        log.ApplyStgModel(parameters, &applied);
        parameters.mode = TStgParameters::Remove;
        log.ApplyStgModel(parameters, &removed);
        // Back to the first results up to one step of the written text.
        for (int i = 0; i < rows.size(); ++i)
            QVERIFY2(std::fabs(log.Row(i).Result().toDouble() - rows[i].Result().toDouble())
                         < 0.0015,
                     qPrintable(log.Row(i).Result()));
        // The level grows from the result that includes the carry-over in both modes.
        for (int i = 0; i < applied.size(); ++i)
            QVERIFY(std::fabs(applied[i].second - removed[i].second) < 1e-3);
        // Guards against a hollow pass: if the level stayed near 0, both runs would change almost
        // nothing and the comparisons above would hold anyway.
        QVERIFY(applied.last().second > 0.05);
    }

    void scalesTestsButNotCalibrations()
    {
        TLog log;
        for (const char *type : {"Normal Test", "QA Test", "Raw Test Values", "Calibration",
                                 "Calibration Check", "Coin Count", "Dry Manual Test"})
            log.AppendRow(MakeRow(0, type, "0.080"));
        TLog unchanged = log;
        unchanged.ScaleTestResults(1.0);
        // Even a factor of 1 rewrites the text, with one decimal more. That is how the list below
        // tells rows that were scaled from rows left alone.
        QCOMPARE(unchanged.Row(0).Result(), QString("0.0800"));
        log.ScaleTestResults(2.0);
        QStringList results;
        for (const TLogRow &row : log)
            results << row.Result();
        // In the order of the types above: the three calibration and coin rows keep their "0.080"
        // untouched, the other four are doubled and rewritten.
        QCOMPARE(results,
                 (QStringList{"0.1600", "0.1600", "0.1600", "0.080", "0.080", "0.080", "0.1600"}));
        // Writing a new result must leave each row valid, whether it was scaled or not.
        for (const TLogRow &row : log)
            QVERIFY(row.IsValid());
    }

    void leavesEmptyLogAlone()
    {
        TLog log;
        QList<TStgPoint> points;
        log.ApplyStgModel(TStgParameters(), &points);
        QVERIFY(points.isEmpty());
        QCOMPARE(log.Size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStgModel)
#include "tst_stgmodel.moc"
