/*
 * Drives the log graph window through its named widgets and its Qwt plot, and compares curves,
 * axes, limit lines, labels and saved files with values worked out by hand. The helpers at the top
 * build log rows from comma-separated text; Graph opens a window on such a log and reads back what
 * the plot holds. A typical test builds a log, opens the window, sets some controls and reads the
 * plot straight afterwards, so the window has to update within the setter call. The Save tests
 * queue their dialog answers before pressing the button, and one of them swaps the global settings
 * for its duration.
 */
#include "comms/singletonregistry.h"
#include "foundation/TKVSettingsBase.h"
#include "foundation/TKVUSettings.h"
#include "logs/TLogGraph.h"
#include "logs/TestScaleDraw.h"
#include "logs/TimeScaleDraw.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_div.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Kestrova;

// QTest stores the columns of data rows as QVariant, so a QList<double> column needs this type
// registered before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(QList<double>)

namespace {

// Fixed in UTC so that the text of a row and the seconds between rows are the same in whatever
// time zone the tests run.
const QDateTime kFirst(QDate(2019, 5, 1), QTime(10, 0, 0), Qt::UTC);

// A row of the type at kFirst plus the seconds, at UTC.
TLogRow Row(int seconds, const QString &result, const QString &type = "Normal Test",
            const QString &first = "")
{
    // Whole seconds only, since the row text has no smaller unit. Two rows with the same number of
    // seconds get the same moment, which the tests with coinciding points rely on.
    const QDateTime at = kFirst.addSecs(seconds);
    // Twelve comma-separated columns: the result is the sixth, the optional first value the
    // seventh, and the last is the offset from UTC in seconds, here 0. The arguments are filled in
    // together, so a percent sign inside one of them is not taken for a placeholder.
    return TLogRow(
        QStringLiteral("%1,%2,00000000,%3,Test Successful,%4,%5,,,,,0")
            .arg(at.toString("yyyy-MM-dd"), at.toString("HH:mm:ss"), type, result, first));
}

// Tests five minutes apart with the given results, in g/210L.
TLog Tests(const QList<double> &results, const QString &name = "00000000")
{
    // The name goes to the log itself and shows up in the window title, the plot title and the
    // offered file name; the serial column of the rows stays 00000000.
    TLog log(name);
    // Row i lies 300 * i seconds after kFirst, so three results give x values of 0, 300 and 600.
    // Results are written with three decimals, so a finer value such as 0.0485 would be rounded
    // before the graph sees it.
    for (int i = 0; i < results.size(); ++i)
        log.AppendRow(Row(300 * i, QString::number(results.at(i), 'f', 3)));
    return log;
}

// The default tolerance suits values that went through plain arithmetic. Values the log has
// rounded to four decimals need about 1e-4, which callers pass themselves.
bool Near(double a, double b, double tolerance = 1e-9)
{
    // The comparison is strict, so a tolerance of 0 would reject even equal values; callers
    // wanting near equality to zero pass something tiny such as 1e-15. A NaN is near nothing.
    return std::fabs(a - b) < tolerance;
}

// Twelve significant digits keep small differences visible in a failure message, where the default
// six would print 0.1 and 0.1000001 alike.
QString Listed(const QList<double> &values)
{
    QStringList texts;
    for (double value : values)
        texts << QString::number(value, 'g', 12);
    return texts.join(", ");
}

// Prints both lists when they differ by more than the tolerance anywhere.
#define COMPARE_NEAR(actual, expected, tolerance)                                                  \
    do {                                                                                           \
        const QList<double> a_ = (actual);                                                         \
        const QList<double> e_ = (expected);                                                       \
        bool same_ = a_.size() == e_.size();                                                       \
        for (int i_ = 0; same_ && i_ < a_.size(); ++i_)                                            \
            same_ = Near(a_.at(i_), e_.at(i_), tolerance);                                         \
        QVERIFY2(same_, qPrintable(Listed(a_) + " instead of " + Listed(e_)));                     \
    } while (false)

// Reaches the graph's widgets as a user sees them.
class Graph
{
public:
    // The window is created on the heap because it deletes itself when closed. This wrapper
    // deletes it too, so a test using the wrapper must leave the window open;
    // closingDeletesTheWindow therefore works without it.
    explicit Graph(const TLog &log) : graph(new TLogGraph(log)) {}
    ~Graph() { delete graph; }

    // Looks the widget up by object name and type among all descendants of the window. A renamed
    // widget or one of another type ends the whole run with its name, so callers can use the
    // result without a null check.
    template <typename T>
    T *Get(const char *name) const
    {
        T *widget = graph->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    QString Text(const char *label) const { return Get<QLabel>(label)->text(); }
    // A spin box clamps the value to its range and rounds it to its decimals, and signals only if
    // its value changes. Setting what is already there therefore triggers no update.
    void Set(const char *spin, double value) const { Get<QDoubleSpinBox>(spin)->setValue(value); }
    void Check(const char *box, bool on = true) const { Get<QCheckBox>(box)->setChecked(on); }

    // Sorted, so that expected lists do not depend on the order in which the curves were attached:
    // "STG", "STG applied", "Tests".
    QStringList CurveTitles() const
    {
        QStringList titles;
        for (QwtPlotItem *item : graph->Plot()->itemList(QwtPlotItem::Rtti_PlotCurve))
            titles << item->title().text();
        titles.sort();
        return titles;
    }
    // Gives null when no curve has the title. The item type filter is what makes the static cast
    // to a curve valid.
    QwtPlotCurve *Curve(const QString &title) const
    {
        for (QwtPlotItem *item : graph->Plot()->itemList(QwtPlotItem::Rtti_PlotCurve))
            if (item->title().text() == title)
                return static_cast<QwtPlotCurve *>(item);
        return nullptr;
    }
    // A null curve yields an empty list, so a curve that is not on the plot compares equal to no
    // values. The case with nothing to adjust depends on that.
    static QList<double> Ys(const QwtPlotCurve *curve)
    {
        QList<double> ys;
        for (size_t i = 0; curve && i < curve->dataSize(); ++i)
            ys << curve->sample(int(i)).y();
        return ys;
    }
    static QList<double> Xs(const QwtPlotCurve *curve)
    {
        QList<double> xs;
        for (size_t i = 0; curve && i < curve->dataSize(); ++i)
            xs << curve->sample(int(i)).x();
        return xs;
    }
    // Keyed by title, so keys() comes out in alphabetical order, whatever the order of attaching.
    // The pointers still belong to the plot and should be fetched again after a control changes.
    QMap<QString, QwtPlotMarker *> Markers() const
    {
        QMap<QString, QwtPlotMarker *> markers;
        for (QwtPlotItem *item : graph->Plot()->itemList(QwtPlotItem::Rtti_PlotMarker))
            markers.insert(item->title().text(), static_cast<QwtPlotMarker *>(item));
        return markers;
    }
    // Returned by value, so a division read before a control changes keeps the old bounds and
    // ticks.
    QwtScaleDiv Axis(int axis) const { return graph->Plot()->axisScaleDiv(axis); }

    TLogGraph *graph;
};

// A settings object in a temporary folder whose logs folder is the given one.
class LogsFolderFixture
{
public:
    // The settings in force are kept before anything is replaced, so the destructor can put back
    // the same object.
    explicit LogsFolderFixture(const QString &logs) : previous(GetSettings())
    {
        const QString setup = dir.path() + "/setup";
        QDir().mkpath(setup);
        // The file has to be written and closed before the settings object is made from its name,
        // or the logs entry might still sit in the write buffer.
        QFile ini(setup + "/KestrovaUtility.ini");
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[paths]\nlogs=" + logs.toUtf8() + "\n");
        ini.close();
        SetSettings(std::make_shared<TKVUSettings>(ini.fileName(), setup, dir.path() + "/docs"));
    }
    // Runs before the members are destroyed, so the previous settings are back in place while the
    // temporary folder still exists.
    ~LogsFolderFixture() { SetSettings(previous); }

private:
    QTemporaryDir dir;
    std::shared_ptr<TKVUSettings> previous;
};

} // namespace

// QtTest runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the test of the same name. A slot renamed without its partner loses its data.
class TestLogGraph : public QObject
{
    Q_OBJECT

private slots:
    void defaultsPlotOnlyTheTests();
    void adjustmentControlsChooseTheCurves_data();
    void adjustmentControlsChooseTheCurves();
    void leftAxisSpansTheValuesWithMargins_data();
    void leftAxisSpansTheValuesWithMargins();
    void leftAxisHasReadableStepsForEveryUnit_data();
    void leftAxisHasReadableStepsForEveryUnit();
    void bottomAxisLabelsEveryStepDifferently_data();
    void bottomAxisLabelsEveryStepDifferently();
    void limitLinesAtThreePercentOfTheFirstValue();
    void carryOverDecaysFromTheLastRecover();
    void bottomAxisCountsSecondsOrTests();
    void timeAxisSpansALaterRowOfAnEarlierTime();
    void timeLabelsShowTheKiosksClockOverAChange_data();
    void timeLabelsShowTheKiosksClockOverAChange();
    void saveOffersTheSettingsInTheFileName_data();
    void saveOffersTheSettingsInTheFileName();
    void saveNamesAnUnwritableFileAndWritesOtherwise();
    void selectionWithoutTestsOpensAnEmptyPlot();
    void closingDeletesTheWindow();
};

// Checks the state of a freshly opened window, before any control is touched.
void TestLogGraph::defaultsPlotOnlyTheTests()
{
    TLog log = Tests({0.100, 0.105, 0.102});
    // Other events are dropped and the tests sorted oldest first.
    log.AppendRow(Row(100, "", "Turned On"));
    // The latest test is put in front and the other event sits at the back, so neither the order
    // nor the count of the input rows can pass for the expected result of four sorted tests.
    log.PrependRow(Row(900, "0.101"));
    Graph g(log);

    QCOMPARE(g.graph->UnadjustedLog().Size(), 4);
    QCOMPARE(g.graph->UnadjustedLog().Back().TimeText(), QString("10:15:00"));
    // Without an adjustment there are no adjusted rows, which is why only the "Tests" curve
    // exists.
    QCOMPARE(g.graph->AdjustedLog().Size(), 0);
    QCOMPARE(g.CurveTitles(), QStringList{"Tests"});
    COMPARE_NEAR(Graph::Ys(g.Curve("Tests")), (QList<double>{0.100, 0.105, 0.102, 0.101}), 1e-9);
    QCOMPARE(g.Curve("Tests")->pen().color(), QColor(Qt::blue));

    QCOMPARE(g.Text("initialLabel"), QString("0.1000"));
    QCOMPARE(g.Text("minimumLabel"), QString("0.1000(0.00% of initial)"));
    QCOMPARE(g.Text("maximumLabel"), QString("0.1050(+5.00% of initial)"));
    // The four results sum to 0.408, so the average is 0.102, which is 2 % above the initial
    // 0.100.
    QCOMPARE(g.Text("averageLabel"), QString("0.1020(+2.00% of initial)"));
    QCOMPARE(g.Text("finalStgLabel"), QString("0.0000%"));

    // The plot title uses the short date format of the system locale, so the expected text is
    // built the same way instead of being spelled out.
    const QString first = QLocale::system().toString(kFirst, QLocale::ShortFormat);
    const QString last = QLocale::system().toString(kFirst.addSecs(900), QLocale::ShortFormat);
    QCOMPARE(g.graph->Plot()->title().text(), QString("00000000: %1 - %2").arg(first, last));
    QCOMPARE(g.graph->windowTitle(), QString("Log Graph - 00000000"));
    QVERIFY(g.graph->isMaximized());
    // The default last recover is two hours before the first test: 10:00 gives 08:00. The edit
    // holds the digits of the row as local time, hence the different time specification from
    // kFirst.
    QCOMPARE(g.Get<QDateTimeEdit>("lastRecoverEdit")->dateTime(),
             QDateTime(QDate(2019, 5, 1), QTime(8, 0, 0), Qt::LocalTime));

    // Average below the initial value carries its own minus sign.
    Graph lower(Tests({0.050, 0.045, 0.040}));
    QCOMPARE(lower.Text("minimumLabel"), QString("0.0400(-20.00% of initial)"));
    QCOMPARE(lower.Text("averageLabel"), QString("0.0450(-10.00% of initial)"));
}

void TestLogGraph::adjustmentControlsChooseTheCurves_data()
{
    QTest::addColumn<bool>("linearise");
    QTest::addColumn<bool>("hideOriginal");
    QTest::addColumn<double>("correction");
    QTest::addColumn<QStringList>("curves");
    QTest::addColumn<QList<double>>("adjusted"); // the "STG applied" curve

    // Rows: two tests and a calibration between them.
    const QStringList all{"STG", "STG applied", "Tests"};
    // Linearise leaves these three g/210L results as they are to within 1e-4, yet it counts as an
    // adjustment and brings up both extra curves.
    QTest::newRow("linearise alone")
        << true << false << 1.0 << all << QList<double>{0.100, 0.080, 0.104};
    // Hiding the original takes effect only with an adjusted curve to show instead; otherwise the
    // plot would be empty.
    QTest::newRow("hide original with nothing to adjust")
        << false << true << 1.0 << QStringList{"Tests"} << QList<double>{};
    QTest::newRow("hide original with linearise")
        << true << true << 1.0 << QStringList{"STG", "STG applied"}
        << QList<double>{0.100, 0.080, 0.104};
    // The tests become 0.100 * 1.05 = 0.105 and 0.104 * 1.05 = 0.1092, while the calibration
    // between them stays at 0.080.
    QTest::newRow("correction leaves calibrations alone")
        << false << false << 1.05 << all << QList<double>{0.105, 0.080, 0.1092};
}

void TestLogGraph::adjustmentControlsChooseTheCurves()
{
    QFETCH(bool, linearise);
    QFETCH(bool, hideOriginal);
    QFETCH(double, correction);
    QFETCH(QStringList, curves);
    QFETCH(QList<double>, adjusted);

    TLog log("00000000");
    log.AppendRow(Row(0, "0.100"));
    log.AppendRow(Row(300, "0.080", "Calibration", "1.0312"));
    log.AppendRow(Row(600, "0.104"));
    Graph g(log);
    // The controls are set one after another, and only the final state is compared, so the plot
    // must not depend on the updates in between.
    g.Check("lineariseCheck", linearise);
    g.Check("hideOriginalCheck", hideOriginal);
    g.Set("correctionSpin", correction);

    QCOMPARE(g.CurveTitles(), curves);
    QCOMPARE(g.graph->AdjustedLog().Size(), adjusted.size());
    // The tolerance is 1e-4 because adjusted results are kept as rows with four decimals.
    COMPARE_NEAR(Graph::Ys(g.Curve("STG applied")), adjusted, 1e-4);
    if (!adjusted.isEmpty()) {
        QCOMPARE(g.Curve("STG applied")->pen().color(), QColor(Qt::red));
        // Nothing carries over: a flat line at 0 on the hidden right axis.
        COMPARE_NEAR(Graph::Ys(g.Curve("STG")), (QList<double>{0.0, 0.0, 0.0}), 0.0 + 1e-15);
        QCOMPARE(g.Curve("STG")->yAxis(), int(QwtPlot::yRight));
        QVERIFY(!g.graph->Plot()->axisEnabled(QwtPlot::yRight));
        // The statistics follow the adjusted rows once there are any: with the correction of 1.05
        // the initial value reads 0.1050, not 0.1000.
        QCOMPARE(g.Text("initialLabel"), QString::number(adjusted.first(), 'f', 4));
    }
    QCOMPARE(g.Text("finalStgLabel"), QString("0.0000%"));
}

void TestLogGraph::leftAxisSpansTheValuesWithMargins_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("lowest");
    QTest::addColumn<double>("highest");
    QTest::addColumn<double>("step");
    // A margin of 0.003 on each side: 0.100 - 0.003 = 0.097 and 0.105 + 0.003 = 0.108. The span of
    // 0.011 needs no widening.
    QTest::newRow("0.100 to 0.105")
        << QList<double>{0.100, 0.105, 0.103} << 0.097 << 0.108 << 0.001;
    // The margins alone give 0.017 to 0.025, a span of 0.008, so the axis grows by 0.001 at each
    // end to reach 0.01 around the middle, 0.021.
    QTest::newRow("0.020 to 0.022 widened to 0.01")
        << QList<double>{0.022, 0.020} << 0.016 << 0.026 << 0.001;
    // With its margins a lone value spans just 0.006, and widening puts it in the centre: 0.080 -
    // 0.005 to 0.080 + 0.005.
    QTest::newRow("one value") << QList<double>{0.080} << 0.075 << 0.085 << 0.001;
    QTest::newRow("wide span, coarse step")
        << QList<double>{0.050, 0.200} << 0.047 << 0.203 << 0.01;
}

void TestLogGraph::leftAxisSpansTheValuesWithMargins()
{
    QFETCH(QList<double>, values);
    QFETCH(double, lowest);
    QFETCH(double, highest);
    QFETCH(double, step);
    Graph g(Tests(values));
    QVERIFY(Near(g.Axis(QwtPlot::yLeft).lowerBound(), lowest));
    QVERIFY(Near(g.Axis(QwtPlot::yLeft).upperBound(), highest));
    // The step is read from the plot's axis setting instead of being derived from the ticks, so it
    // can be compared exactly.
    QCOMPARE(g.graph->Plot()->axisStepSize(QwtPlot::yLeft), step);
    QCOMPARE(g.Axis(QwtPlot::yRight).lowerBound(), 0.0);
    QCOMPARE(g.Axis(QwtPlot::yRight).upperBound(), 0.4);

    // The adjusted values count too: 5 % more raises the top.
    g.Set("correctionSpin", 1.05);
    // The margin of 0.003 has to sit above the raised maximum; 0.0029 leaves room for rounding.
    // For 0.105 the top must exceed 0.11025 + 0.0029 = 0.11315, well above the earlier 0.108.
    QVERIFY(g.Axis(QwtPlot::yLeft).upperBound()
            > *std::max_element(values.begin(), values.end()) * 1.05 + 0.0029);
}

void TestLogGraph::leftAxisHasReadableStepsForEveryUnit_data()
{
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<double>("step");
    // Results from 0 to 0.3 keep the fine steps: 31 of them.
    QTest::newRow("g/210L, 0-0.3") << QStringList{"0.000", "0.300", "0.120"} << 0.01;
    QTest::newRow("g/100ml, 0.020-0.060") << QStringList{"0.020 g/100ml", "0.060 g/100ml"} << 0.005;
    QTest::newRow("Promille w/v, 0-3")
        << QStringList{"0.00 Promille w/v", "3.00 Promille w/v"} << 0.2;
    QTest::newRow("mg/100mL, 21-70")
        << QStringList{"21 mg/100mL", "70 mg/100mL", "45 mg/100mL"} << 5.0;
    // Steps of 0.01 would put some 132,000 ticks on this axis; steps of 100 leave about 14.
    QTest::newRow("ug/L, 0-1,320") << QStringList{"0 ug/L", "1320 ug/L"} << 100.0;
    QTest::newRow("base counts, 0-13,200")
        << QStringList{"13200 UUM", "0 UUM", "6600 UUM"} << 1000.0;
    // A lone value has no spread, so the step stays at the finest even though the value itself is
    // in the thousands.
    QTest::newRow("base counts, one value") << QStringList{"2112 UUM"} << 0.001;
}

void TestLogGraph::leftAxisHasReadableStepsForEveryUnit()
{
    QFETCH(QStringList, results);
    QFETCH(double, step);
    TLog log("00000000");
    for (int i = 0; i < results.size(); ++i)
        log.AppendRow(Row(300 * i, results.at(i)));
    Graph g(log);

    const QwtScaleDiv axis = g.Axis(QwtPlot::yLeft);
    QVERIFY(Near(g.graph->Plot()->axisStepSize(QwtPlot::yLeft), step));
    const QList<double> ticks = axis.ticks(QwtScaleDiv::MajorTick);
    // The fine steps as far as results from 0 to 0.3; at most 20 of any other.
    const bool fine = Near(step, 0.001) || Near(step, 0.01);
    // The lower limit guards against a step too coarse to read values from, the upper one against
    // labels running into each other.
    QVERIFY2(ticks.size() >= 5 && ticks.size() <= (fine ? 31 : 20),
             qPrintable(QString::number(ticks.size()) + " steps: " + Listed(ticks)));
    // Strictly inside, so that no point is drawn on the edge of the canvas.
    for (const TLogRow &row : g.graph->UnadjustedLog()) {
        const double value = row.ResultValue().Value();
        QVERIFY2(axis.lowerBound() < value && value < axis.upperBound(),
                 qPrintable(QStringLiteral("%1 outside %2 to %3")
                                .arg(value)
                                .arg(axis.lowerBound())
                                .arg(axis.upperBound())));
    }
    // Labels at whole steps, each one different.
    const QwtScaleDraw *draw = g.graph->Plot()->axisScaleDraw(QwtPlot::yLeft);
    // Equal labels collapse in the set, so matching sizes at the end prove that no two ticks show
    // the same text.
    QSet<QString> labels;
    for (double tick : ticks) {
        // std::remainder measures the distance to the nearest multiple, so a tick a hair below a
        // whole step gives almost 0, where fmod would give almost a full step. The tolerance
        // scales with the step, which ranges from 0.001 to 1000.
        QVERIFY2(Near(std::remainder(tick, step), 0.0, step * 1e-6), qPrintable(Listed(ticks)));
        labels.insert(draw->label(tick).text());
    }
    QCOMPARE(labels.size(), ticks.size());
}

void TestLogGraph::bottomAxisLabelsEveryStepDifferently_data()
{
    QTest::addColumn<int>("xAxis");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("last"); // seconds from the first row to the last, rows evenly between
    QTest::addColumn<QString>("shown"); // a label the axis must show

    const QString first = "2019.05.01\n10:00:00";
    QTest::newRow("one row") << 0 << 1 << 0 << first;
    // All three rows share one position, so the axis has no natural width and must behave as it
    // does for a single row.
    QTest::newRow("three rows in one second") << 0 << 3 << 0 << first;
    QTest::newRow("two seconds") << 0 << 2 << 2 << "2019.05.01\n10:00:02";
    QTest::newRow("four seconds") << 0 << 3 << 4 << "2019.05.01\n10:00:04";
    QTest::newRow("45 seconds") << 0 << 4 << 45 << first;
    QTest::newRow("a day") << 0 << 2 << 86400 << first;
    QTest::newRow("a year") << 0 << 2 << 365 * 86400 << first;
    QTest::newRow("one test") << 1 << 1 << 0 << "1";
    QTest::newRow("two tests") << 1 << 2 << 300 << "2";
    QTest::newRow("seven tests") << 1 << 7 << 1800 << "7";
    // 250 rows five minutes apart lie 249 intervals, 74,700 seconds, from first to last.
    QTest::newRow("250 tests") << 1 << 250 << 249 * 300 << "250";
}

void TestLogGraph::bottomAxisLabelsEveryStepDifferently()
{
    QFETCH(int, xAxis);
    QFETCH(int, rows);
    QFETCH(int, last);
    QFETCH(QString, shown);
    TLog log("00000000");
    // Spreads the rows evenly in whole seconds: 45 seconds over four rows gives 0, 15, 30 and 45.
    // A single row takes 0, which also avoids dividing by rows - 1 = 0.
    for (int i = 0; i < rows; ++i)
        log.AppendRow(
            Row(rows > 1 ? last * i / (rows - 1) : 0, QString::number(0.1 + i * 0.001, 'f', 3)));
    Graph g(log);
    g.Get<QComboBox>("xAxisCombo")->setCurrentIndex(xAxis);

    // Every row on the axis, a lone position away from its ends.
    const QwtScaleDiv axis = g.Axis(QwtPlot::xBottom);
    const QList<double> xs = Graph::Xs(g.Curve("Tests"));
    QCOMPARE(xs.size(), rows);
    // The positions are in ascending order here, so equal ends mean that every row has the same
    // position.
    const bool lone = xs.first() == xs.last();
    for (double x : xs)
        QVERIFY2(lone ? axis.lowerBound() < x && x < axis.upperBound()
                      : axis.lowerBound() <= x && x <= axis.upperBound(),
                 qPrintable(QStringLiteral("%1 outside %2 to %3")
                                .arg(x)
                                .arg(axis.lowerBound())
                                .arg(axis.upperBound())));

    // A readable number of whole steps, each labelled differently.
    const QList<double> ticks = axis.ticks(QwtScaleDiv::MajorTick);
    // A lone position needs a tick on each side as well as its own, hence three; otherwise two are
    // enough.
    QVERIFY2(ticks.size() >= (lone ? 3 : 2) && ticks.size() <= 10, qPrintable(Listed(ticks)));
    const QwtScaleDraw *draw = g.graph->Plot()->axisScaleDraw(QwtPlot::xBottom);
    QSet<QString> labels;
    for (double tick : ticks) {
        // Time labels drop fractions of a second and test labels round to whole numbers, so ticks
        // at fractions could repeat a label: 2.5 and 3 would both read "3".
        QVERIFY2(Near(tick, std::round(tick)), qPrintable(Listed(ticks)));
        labels.insert(draw->label(tick).text());
    }
    QCOMPARE(labels.size(), ticks.size());
    QVERIFY2(labels.contains(shown), qPrintable(QStringList(labels.values()).join(", ")));
}

void TestLogGraph::limitLinesAtThreePercentOfTheFirstValue()
{
    Graph g(Tests({0.080, 0.090}));
    // The second round runs with linearise on, which leaves 0.080 unchanged, so the same values
    // are expected from lines that have been redrawn.
    for (int round = 0; round < 2; ++round) {
        const auto markers = g.Markers();
        QCOMPARE(markers.keys(),
                 (QStringList{"Initial Value", "Maximum Allowed", "Minimum Allowed"}));
        QVERIFY(Near(markers["Initial Value"]->yValue(), 0.08));
        // 0.080 * 1.03 = 0.0824 above and 0.080 * 0.97 = 0.0776 below.
        QVERIFY(Near(markers["Maximum Allowed"]->yValue(), 0.0824));
        QVERIFY(Near(markers["Minimum Allowed"]->yValue(), 0.0776));
        QCOMPARE(markers["Initial Value"]->linePen().color(), QColor(Qt::darkGreen));
        QCOMPARE(markers["Maximum Allowed"]->linePen().color(), QColor(Qt::darkYellow));
        QCOMPARE(markers["Minimum Allowed"]->lineStyle(), QwtPlotMarker::HLine);
        // A new update replaces the lines rather than adding to them.
        g.Check("lineariseCheck");
    }

    // With an adjustment the lines follow the adjusted first value.
    g.Set("correctionSpin", 1.1);
    // 0.080 * 1.1 = 0.088, with the looser tolerance because the adjusted first value has been
    // rounded to four decimals.
    QVERIFY(Near(g.Markers()["Initial Value"]->yValue(), 0.088, 1e-4));
}

void TestLogGraph::carryOverDecaysFromTheLastRecover()
{
    Graph g(Tests({0.100, 0.100}));
    g.Set("initialStgSpin", 10.0);
    g.Set("decaySpin", 1.0);

    // Two hours before the first test: 120 whole minutes of 1 % decay.
    const double first = 0.1 * std::pow(0.99, 120);
    // Five more minutes of decay up to the second test, about 0.02847. The first test adds nothing
    // to the level, as the attack is left at its default.
    const double second = first * std::pow(0.99, 5);
    const QList<double> stg = Graph::Ys(g.Curve("STG"));
    QCOMPARE(stg.size(), 2);
    QVERIFY2(Near(stg.at(0), first, 1e-12), qPrintable(QString::number(stg.at(0), 'g', 10)));
    QVERIFY(Near(stg.at(0), 0.02994, 1e-5));
    QVERIFY(Near(stg.at(1), second, 1e-12));
    // Applied: each result raised by the level in force.
    const QList<double> adjusted = Graph::Ys(g.Curve("STG applied"));
    QVERIFY(Near(adjusted.at(0), 0.1 * (1 + first), 1e-4));
    // The final level is the one in force at the last test, shown in percent: 2.8471%.
    QCOMPARE(g.Text("finalStgLabel"), QString::number(second * 100, 'f', 4) + "%");

    // Removed: each result lowered by it.
    g.Get<QComboBox>("modeCombo")->setCurrentIndex(1);
    // Removing divides by 1 plus the level instead of multiplying by 1 minus it: 0.1 / 1.02994 is
    // about 0.0971.
    QVERIFY(Near(Graph::Ys(g.Curve("STG applied")).at(0), 0.1 / (1 + first), 1e-4));

    // A later last recover means less decay.
    g.Get<QDateTimeEdit>("lastRecoverEdit")
        ->setDateTime(QDateTime(QDate(2019, 5, 1), QTime(9, 0, 0)));
    // One hour before the first test leaves 60 minutes of decay, so the level is about 0.0547
    // instead of 0.0299.
    QVERIFY(Near(Graph::Ys(g.Curve("STG")).at(0), 0.1 * std::pow(0.99, 60), 1e-12));
}

void TestLogGraph::bottomAxisCountsSecondsOrTests()
{
    Graph g(Tests({0.100, 0.101, 0.102}));
    g.Check("lineariseCheck");
    QCOMPARE(Graph::Xs(g.Curve("Tests")), (QList<double>{0, 300, 600}));
    QCOMPARE(Graph::Xs(g.Curve("STG")), (QList<double>{0, 300, 600}));
    QCOMPARE(g.Axis(QwtPlot::xBottom).lowerBound(), 0.0);
    QCOMPARE(g.Axis(QwtPlot::xBottom).upperBound(), 600.0);
    // The cast checks which class draws the labels, and it gives null for any other, which QVERIFY
    // catches before the pointer is used.
    auto *time
        = dynamic_cast<const TimeScaleDraw *>(g.graph->Plot()->axisScaleDraw(QwtPlot::xBottom));
    QVERIFY(time);
    // Fractions of a second are cut off, not rounded: 359.9 seconds after 10:00:00 reads 10:05:59.
    QCOMPARE(time->label(359.9).text(), QString("2019.05.01\n10:05:59"));
    QCOMPARE(time->labelAlignment(), Qt::AlignCenter);
    QCOMPARE(time->spacing(), 20.0);

    // The axis gets another scale draw here, and Qwt deletes the one it replaces, so the pointer
    // in time must not be used from this line on.
    g.Get<QComboBox>("xAxisCombo")->setCurrentIndex(1);
    QCOMPARE(Graph::Xs(g.Curve("Tests")), (QList<double>{1, 2, 3}));
    QCOMPARE(Graph::Xs(g.Curve("STG applied")), (QList<double>{1, 2, 3}));
    QCOMPARE(Graph::Xs(g.Curve("STG")), (QList<double>{1, 2, 3}));
    QCOMPARE(g.Axis(QwtPlot::xBottom).lowerBound(), 1.0);
    QCOMPARE(g.Axis(QwtPlot::xBottom).upperBound(), 3.0);
    auto *tests
        = dynamic_cast<const TestScaleDraw *>(g.graph->Plot()->axisScaleDraw(QwtPlot::xBottom));
    QVERIFY(tests);
    QCOMPARE(tests->label(2.0).text(), QString("2"));
    // Halves round away from zero in both directions, so 2.5 becomes 3 and -2.5 becomes -3.
    QCOMPARE(tests->label(2.5).text(), QString("3"));
    QCOMPARE(tests->label(-2.5).text(), QString("-3"));
    QCOMPARE(tests->label(2.49).text(), QString("2"));
}

// The kiosk's clock reads on, the moment goes back: the third test was written half an hour
// after the second on the kiosk's clock, an hour further east of UTC (summer time began), so it
// lies before both. The axis spans every point of every curve, earliest to latest.
void TestLogGraph::timeAxisSpansALaterRowOfAnEarlierTime()
{
    TLog log = Tests({0.100, 0.101});
    log.AppendRow(TLogRow(QStringLiteral(
        "2019-05-01,10:35:00,00000000,Normal Test,Test Successful,0.102,,,,,,3600")));
    Graph g(log);
    // The first pass has the "Tests" curve alone, 3 points; the second adds the two adjustment
    // curves, 9 points in all. The axis has to fit either set.
    for (const bool adjusted : {false, true}) {
        g.Check("lineariseCheck", adjusted);
        const QwtScaleDiv axis = g.Axis(QwtPlot::xBottom);
        QList<double> all;
        for (const QString &title : g.CurveTitles())
            all += Graph::Xs(g.Curve(title));
        QCOMPARE(all.size(), adjusted ? 9 : 3);
        // From the third test, 25 minutes before the first, to the second, 5 minutes after it.
        QCOMPARE(*std::max_element(all.begin(), all.end())
                     - *std::min_element(all.begin(), all.end()),
                 1800.0);
        QCOMPARE(axis.lowerBound(), *std::min_element(all.begin(), all.end()));
        QCOMPARE(axis.upperBound(), *std::max_element(all.begin(), all.end()));
    }
}

void TestLogGraph::timeLabelsShowTheKiosksClockOverAChange_data()
{
    QTest::addColumn<QStringList>("rows"); // date, time and offset as stored, oldest first

    // In UTC the repeated hour unfolds: 02:10 at 7200 is 00:10 and 02:10 at 3600 is 01:10. The six
    // rows land at 0, 1200, 3000, 4800, 6600 and 9600 seconds.
    QTest::newRow("Berlin, clocks go back") << QStringList{
        "2026-10-25,01:50:00,7200", "2026-10-25,02:10:00,7200", "2026-10-25,02:40:00,7200",
        "2026-10-25,02:10:00,3600", "2026-10-25,02:40:00,3600", "2026-10-25,03:30:00,3600"};
    // The clock jumps 100 minutes between the first two rows, but only 40 minutes pass: 00:50 to
    // 01:30 in UTC. The third follows 40 minutes later.
    QTest::newRow("Berlin, clocks go forward") << QStringList{
        "2026-03-29,01:50:00,3600", "2026-03-29,03:30:00,7200", "2026-03-29,04:10:00,7200"};
    QTest::newRow("Sydney, clocks go back") << QStringList{
        "2027-04-04,01:30:00,39600", "2027-04-04,02:10:00,39600", "2027-04-04,02:40:00,39600",
        "2027-04-04,02:10:00,36000", "2027-04-04,02:40:00,36000"};
}

// Each point is labelled with the time its row shows, as the title's last time is, and no two
// tests of the repeated hour share a position.
void TestLogGraph::timeLabelsShowTheKiosksClockOverAChange()
{
    QFETCH(QStringList, rows);
    // A clock after the rows: rows dated ahead of it would be stamped with its time.
    TKVSettingsBase::SetClock([] { return QDateTime(QDate(2027, 6, 1), QTime(12, 0), Qt::UTC); });
    // A failing QVERIFY returns from the test at once, so the clock is reset by a guard; otherwise
    // the tests after it would run with the date of 2027.
    const auto clock = qScopeGuard([] { TKVSettingsBase::SetClock({}); });
    TLog log("00000000");
    for (const QString &row : rows) {
        const QStringList at = row.split(',');
        log.AppendRow(TLogRow(QStringLiteral("%1,%2,00000000,Normal Test,Test Successful,0.100,,,"
                                             ",,,%3")
                                  .arg(at.at(0), at.at(1), at.at(2))));
    }
    Graph g(log);
    const QList<double> xs = Graph::Xs(g.Curve("Tests"));
    QCOMPARE(xs.size(), rows.size());
    const QwtScaleDraw *draw = g.graph->Plot()->axisScaleDraw(QwtPlot::xBottom);
    for (int i = 0; i < xs.size(); ++i) {
        // Strictly ascending positions show that the two passes through the repeated hour do not
        // overlap. The first point has no predecessor to compare with.
        if (i > 0)
            QVERIFY2(xs.at(i) > xs.at(i - 1), qPrintable(Listed(xs)));
        const TLogRow &row = g.graph->UnadjustedLog().Row(i);
        QCOMPARE(draw->label(xs.at(i)).text(),
                 row.Date().toString("yyyy.MM.dd") + "\n" + row.TimeText());
    }
    // The rows are stored oldest first, so the back of the log is also the latest moment, the one
    // that ends the title.
    const QString lastTime = QLocale::system().toString(log.Back().Time(), QLocale::ShortFormat);
    QVERIFY2(g.graph->Plot()->title().text().endsWith(lastTime),
             qPrintable(g.graph->Plot()->title().text()));
}

void TestLogGraph::saveOffersTheSettingsInTheFileName_data()
{
    QTest::addColumn<QString>("logName");
    QTest::addColumn<QString>("fileName");
    // The numbers carry the settings with an underscore for the decimal point: attack 2.50, decay
    // 0.50 and the final level 1.2000. The date is that of the tests.
    QTest::newRow("serial")
        << "00000000"
        << "00000000_STG_2019-05-01_Apply_Attack_2_50_Decay_0_50_STG_1_2000.csv";
    // The four dots become underscores, while slashes, backslashes, the colon and the other
    // characters vanish: what is left of the name is ____x0000.
    QTest::newRow("separators and invalid characters dropped")
        << "..\\..\\x/00:00*?\"<>|"
        << "____x0000_STG_2019-05-01_Apply_Attack_2_50_Decay_0_50_STG_1_2000.csv";
}

void TestLogGraph::saveOffersTheSettingsInTheFileName()
{
    QFETCH(QString, logName);
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    // The space and the dot must survive in the offered path, as the replacement applies to the
    // file name and not to the folder.
    const QString logs = dir.filePath("My Logs.2019");
    QVERIFY(QDir().mkpath(logs));
    LogsFolderFixture settings(logs);

    // 0.048 g/210L is 2112 base counts: at 2.5 % attack it leaves a level of 1.2 % for the
    // second test at the same time.
    TLog log(logName);
    log.AppendRow(Row(0, "0.048"));
    log.AppendRow(Row(0, "0.048"));
    Graph g(log);
    g.Set("attackSpin", 2.5);
    g.Set("decaySpin", 0.5);
    QCOMPARE(g.Text("finalStgLabel"), QString("1.2000%"));

    const QString path = dir.filePath("saved.csv");
    TScriptedDialogAnswerer answerer;
    // Queued before the click, because the click runs the whole save, dialog included, before it
    // returns.
    answerer.AnswerNextFile(path);
    g.Get<QPushButton>("saveButton")->click();
    QCOMPARE(answerer.FileDialogs().size(), 1);
    const TFileDialogRequest request = answerer.FileDialogs().first().request;
    QCOMPARE(request.kind, TFileDialogRequest::SaveFile);
    QCOMPARE(request.caption, QString("Save Log File"));
    QCOMPARE(request.directory, logs + "/" + fileName);
    QCOMPARE(request.filter, QString("Log Files (*.csv)"));
    QVERIFY(answerer.Boxes().isEmpty());

    // Python's csv module reads back every adjusted row with all twelve columns.
    QProcess python;
    // The path is passed as an argument, sys.argv[1] after -c, so it needs no quoting inside the
    // script. Index 5 is the sixth column, the result.
    python.start("python3", {"-c",
                             "import csv,sys\n"
                             "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                             "print(len(rows));print('|'.join(len(r).__str__() for r in rows))\n"
                             "print('|'.join(r[5] for r in rows))",
                             path});
    QVERIFY(python.waitForFinished(KestrovaTest::Patient(7500)));
    QCOMPARE(python.exitCode(), 0);
    const QStringList out = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
    // Two lines for two tests, so the file has no header line. value() gives an empty string for a
    // line that was not printed, which makes the comparison fail instead of stopping the run.
    QCOMPARE(out.value(0), QString("2"));
    QCOMPARE(out.value(1), QString("12|12"));
    QStringList results;
    for (const TLogRow &row : g.graph->AdjustedLog())
        results << row.Result();
    QCOMPARE(out.value(2), results.join('|'));
    // The second raised by 1.2 %: 0.048576.
    QCOMPARE(results, (QStringList{"0.0480", "0.0486"}));
}

void TestLogGraph::saveNamesAnUnwritableFileAndWritesOtherwise()
{
    QTemporaryDir dir;
    Graph g(Tests({0.100, 0.101}));
    g.Check("lineariseCheck");
    // The folder "missing" is not created, so opening the file for writing fails on every
    // platform.
    const QString path = dir.filePath("missing/saved.csv");
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextFile(path);
    answerer.AnswerNextBox(QMessageBox::Ok);
    g.Get<QPushButton>("saveButton")->click();
    QCOMPARE(answerer.Boxes().size(), 1);
    QCOMPARE(answerer.Boxes().first().title, QString("Error"));
    // The box shows the path with the platform's own separators, so the expected path is converted
    // as well.
    QVERIFY2(answerer.Boxes().first().text.contains(QDir::toNativeSeparators(path)),
             qPrintable(answerer.Boxes().first().text));

    // A cancelled dialog writes nothing and says nothing.
    answerer.Clear();
    answerer.AnswerNextFile(QString());
    g.Get<QPushButton>("saveButton")->click();
    QVERIFY(answerer.Boxes().isEmpty());
    QVERIFY(answerer.Unexpected().isEmpty());

    // Linearise alone is enough for Save to write the rows.
    const QString written = dir.filePath("linearised.csv");
    answerer.AnswerNextFile(written);
    g.Get<QPushButton>("saveButton")->click();
    QVERIFY(answerer.Boxes().isEmpty());
    QFile file(written);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // One line for each of the two tests, each with its own line end, the last one included.
    QCOMPARE(file.readAll().count('\n'), 2);
}

// Covers a log whose rows are all other events, so every value that is normally taken from the
// first test needs a fallback.
void TestLogGraph::selectionWithoutTestsOpensAnEmptyPlot()
{
    TLog log("00000000");
    log.AppendRow(Row(0, "", "Turned On"));
    log.AppendRow(Row(60, "", "Coin Inserted"));
    Graph g(log);
    QCOMPARE(g.graph->UnadjustedLog().Size(), 0);
    QVERIFY(g.graph->Plot()->title().text().isEmpty());
    QVERIFY(g.CurveTitles().isEmpty());
    QVERIFY(g.Markers().isEmpty());
    QCOMPARE(g.Text("initialLabel"), QString("0.0000"));
    // The initial value is 0 here, so a percentage of it cannot be computed by division; the label
    // shows 0.00%.
    QCOMPARE(g.Text("averageLabel"), QString("0.0000(0.00% of initial)"));
    QCOMPARE(g.Text("finalStgLabel"), QString("0.0000%"));
    QCOMPARE(g.Axis(QwtPlot::yLeft).lowerBound(), 0.0);
    QCOMPARE(g.Axis(QwtPlot::yLeft).upperBound(), 1.0);
    QCOMPARE(g.Axis(QwtPlot::xBottom).lowerBound(), 0.0);
    QCOMPARE(g.Axis(QwtPlot::xBottom).upperBound(), 1.0);
    // There is no first test to count back from, so the edit keeps the value a new QDateTimeEdit
    // starts with.
    QCOMPARE(g.Get<QDateTimeEdit>("lastRecoverEdit")->dateTime(), QDateTimeEdit().dateTime());

    // Test numbers from 1 to 1: a scale without width, which Qwt leaves undivided.
    g.Get<QComboBox>("xAxisCombo")->setCurrentIndex(1);
    QVERIFY(dynamic_cast<const TestScaleDraw *>(g.graph->Plot()->axisScaleDraw(QwtPlot::xBottom)));
    QCOMPARE(g.Axis(QwtPlot::xBottom).range(), 0.0);

    // Nothing to save, and no dialog to say so.
    TScriptedDialogAnswerer answerer;
    // Switching on an adjustment with no rows to adjust must not bring up empty curves.
    g.Check("lineariseCheck");
    QVERIFY(g.CurveTitles().isEmpty());
    g.Get<QPushButton>("saveButton")->click();
    QVERIFY(answerer.FileDialogs().isEmpty());
    QVERIFY(answerer.Unexpected().isEmpty());
}

void TestLogGraph::closingDeletesTheWindow()
{
    // Held by a QPointer, which turns null when the window is destroyed. The test makes no show()
    // call, so the window must have shown itself.
    QPointer<TLogGraph> graph = new TLogGraph(Tests({0.100}));
    QVERIFY(graph->isVisible());
    graph->close();
    // Closing only schedules the deletion, so the object still exists right after close().
    // QTRY_VERIFY then runs the event loop until the deletion has happened.
    QVERIFY(graph);
    QTRY_VERIFY(!graph);
}

// QTEST_MAIN creates the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestLogGraph)
#include "tst_loggraph.moc"
