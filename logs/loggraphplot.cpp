#include "logs/loggraphplot.h"

#include "logs/TestScaleDraw.h"
#include "logs/TimeScaleDraw.h"
#include "records/TLog.h"

#include <QLocale>
#include <QPen>
#include <QVector>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_draw.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>

namespace Kestrova {
namespace {

constexpr double kValueMargin = 0.003;
constexpr double kNarrowestSpan = 0.01;
constexpr double kHighestStgShown = 0.4;
// The 0.001 and 0.01 steps are kept up to the labelled steps of results from 0 to 0.3 (31), which
// read well at full screen; other steps give at most 20.
constexpr int kMostFineSteps = 31;
constexpr int kMostSteps = 20;
// Rows within one second are shown in a minute around them, a lone test between its neighbours.
constexpr double kLoneTimeSpan = 60.0;
constexpr double kLoneTestMargin = 1.0;
// The bottom axis's labels are wide: at most this many of them.
constexpr int kMostBottomSteps = 10;
// Steps of the time axis below a day, in seconds; longer spans step in days.
constexpr double kTimeSteps[]
    = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
constexpr double kSecondsPerDay = 86400.0;

// The labelled steps of an axis from lowest to highest, at multiples of the step.
int StepCount(double lowest, double highest, double step)
{
    constexpr double kFuzz = 1e-9;
    return int(std::floor(highest / step + kFuzz) - std::ceil(lowest / step - kFuzz)) + 1;
}

// Labels the results with as many digits as their step needs, and no fewer than Qwt's own six:
// a lone value of thousands in steps of 0.001 would otherwise label every step alike.
class ValueScaleDraw : public QwtScaleDraw
{
public:
    explicit ValueScaleDraw(int digits) : digits(digits) {}
    QwtText label(double value) const override { return QLocale().toString(value, 'g', digits); }

private:
    int digits;
};

struct TValueAxis
{
    double lowest = 0.0;
    double highest = 0.0;
    double step = 0.0;
};

// The results' axis: a margin around the values, at least kNarrowestSpan wide, in steps of 0.001
// or 0.01 where that gives a readable number of them. Otherwise the finest step of 1, 2 or 5
// times a power of ten that does, with the ends moved out to whole steps.
TValueAxis ValueAxisFor(double lowestValue, double highestValue)
{
    double lowest = lowestValue - kValueMargin;
    double highest = highestValue + kValueMargin;
    const double span = highest - lowest;
    if (span < kNarrowestSpan) {
        const double widen = (kNarrowestSpan - span) / 2.0;
        lowest -= widen;
        highest += widen;
    }
    const double fine = highest - lowest < 0.1 ? 0.001 : 0.01;
    if (StepCount(lowest, highest, fine) <= kMostFineSteps)
        return {lowest, highest, fine};

    double decade = std::pow(10.0, std::floor(std::log10((highest - lowest) / kMostSteps)));
    for (;; decade *= 10.0) {
        for (const double multiple : {1.0, 2.0, 5.0}) {
            const double step = multiple * decade;
            const double bottom = std::floor(lowest / step) * step;
            const double top = std::ceil(highest / step) * step;
            if (StepCount(bottom, top, step) <= kMostSteps)
                return {bottom, top, step};
        }
    }
}

// The finest step of 1, 2 or 5 times a power of ten times the unit, from the unit up, that labels
// lowest to highest in at most kMostBottomSteps.
double DecadeStep(double lowest, double highest, double unit)
{
    for (double decade = unit;; decade *= 10.0)
        for (const double multiple : {1.0, 2.0, 5.0})
            if (StepCount(lowest, highest, multiple * decade) <= kMostBottomSteps)
                return multiple * decade;
}

// Whole seconds, minutes, hours or days: the labels show whole seconds, so a finer step would
// label several steps alike.
double TimeStep(double lowest, double highest)
{
    for (const double step : kTimeSteps)
        if (StepCount(lowest, highest, step) <= kMostBottomSteps)
            return step;
    return DecadeStep(lowest, highest, kSecondsPerDay);
}

void StyleScaleDraw(QwtScaleDraw *draw)
{
    draw->setLabelRotation(0.0);
    draw->setLabelAlignment(Qt::AlignCenter);
    draw->setSpacing(20);
}

} // namespace

double LogRowValue(const TLogRow &row)
{
    return row.ResultValue().Value();
}

TLogStatistics ComputeLogStatistics(const TLog &log)
{
    TLogStatistics statistics;
    if (log.Size() == 0)
        return statistics;
    statistics.initial = LogRowValue(log.Front());
    statistics.minimum = statistics.initial;
    statistics.maximum = statistics.initial;
    double sum = 0.0;
    for (const TLogRow &row : log) {
        const double value = LogRowValue(row);
        statistics.minimum = std::min(statistics.minimum, value);
        statistics.maximum = std::max(statistics.maximum, value);
        sum += value;
    }
    statistics.average = sum / log.Size();
    return statistics;
}

QString PercentOfInitialText(double value, double initial)
{
    if (!(initial > 0.0))
        return QStringLiteral("0.00%");
    const double percent = value / initial * 100.0 - 100.0;
    const QString number = QString::number(percent, 'f', 2);
    return (percent > 0.0 ? QStringLiteral("+") : QString()) + number + QLatin1Char('%');
}

void SetPlotAxes(QwtPlot *plot, const QList<const TLog *> &logs, int xAxis)
{
    const TLog *first = logs.isEmpty() ? nullptr : logs.first();
    const bool hasData = first && first->Size() > 0;

    if (hasData) {
        double lowest = LogRowValue(first->Front());
        double highest = lowest;
        for (const TLog *log : logs)
            for (const TLogRow &row : *log) {
                const double value = LogRowValue(row);
                lowest = std::min(lowest, value);
                highest = std::max(highest, value);
            }
        const TValueAxis axis = ValueAxisFor(lowest, highest);
        plot->setAxisScale(QwtPlot::yLeft, axis.lowest, axis.highest, axis.step);
        const double largest = std::max(std::fabs(axis.lowest), std::fabs(axis.highest));
        const int digits = int(std::floor(std::log10(largest)) - std::floor(std::log10(axis.step)));
        plot->setAxisScaleDraw(QwtPlot::yLeft, new ValueScaleDraw(std::max(6, digits + 1)));
    } else {
        plot->setTitle(QString());
        plot->setAxisScaleDraw(QwtPlot::yLeft, new QwtScaleDraw);
        plot->setAxisScale(QwtPlot::yLeft, 0.0, 1.0);
    }

    if (xAxis == GraphXAxisTime) {
        const QDateTime base = hasData ? first->Front().DateTimeWithOffset() : QDateTime();
        auto *draw = new TimeScaleDraw(base, hasData ? *first : TLog());
        StyleScaleDraw(draw);
        plot->setAxisScaleDraw(QwtPlot::xBottom, draw);
        if (hasData) {
            // Every point of every curve, each placed from its own log's first row as the
            // curves place them: a later row may bear an earlier time (a clock set back, an
            // hour that summer time skips).
            double earliest = 0.0;
            double latest = 0.0;
            for (const TLog *log : logs) {
                if (log->Size() == 0)
                    continue;
                const QDateTime start = log->Front().DateTimeWithOffset();
                for (const TLogRow &row : *log) {
                    const double x = double(start.secsTo(row.DateTimeWithOffset()));
                    earliest = std::min(earliest, x);
                    latest = std::max(latest, x);
                }
            }
            const bool lone = latest - earliest <= 0.0;
            const double lowest = lone ? earliest - kLoneTimeSpan / 2.0 : earliest;
            const double highest = lone ? latest + kLoneTimeSpan / 2.0 : latest;
            plot->setAxisScale(QwtPlot::xBottom, lowest, highest, TimeStep(lowest, highest));
        } else {
            plot->setAxisScale(QwtPlot::xBottom, 0.0, 1.0);
        }
    } else if (xAxis == GraphXAxisTestNo) {
        auto *draw = new TestScaleDraw;
        StyleScaleDraw(draw);
        plot->setAxisScaleDraw(QwtPlot::xBottom, draw);
        if (hasData) {
            const double tests = double(first->Size());
            const double lowest = tests > 1.0 ? 1.0 : 1.0 - kLoneTestMargin;
            const double highest = tests > 1.0 ? tests : 1.0 + kLoneTestMargin;
            plot->setAxisScale(QwtPlot::xBottom, lowest, highest, DecadeStep(lowest, highest, 1.0));
        } else {
            plot->setAxisScale(QwtPlot::xBottom, 1.0, 1.0);
        }
    }

    plot->setAxisScale(QwtPlot::yRight, 0.0, kHighestStgShown);
}

void StyleLogCurve(QwtPlotCurve *curve, const QColor &colour)
{
    curve->setPen(QPen(QBrush(colour), 4, Qt::SolidLine));
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->setSymbol(new QwtSymbol(
        QwtSymbol::Ellipse, QBrush(Qt::yellow),
        QPen(QBrush(Qt::red), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin), QSize(8, 8)));
}

QwtPlotCurve *MakeLogCurve(QwtPlot *plot, const TLog &log, const QString &title,
                           const QColor &colour, int xAxis)
{
    auto *curve = new QwtPlotCurve(title);
    StyleLogCurve(curve, colour);

    QVector<QPointF> points;
    if (xAxis == GraphXAxisTime || xAxis == GraphXAxisTestNo) {
        points.reserve(log.Size());
        const QDateTime start = log.Size() > 0 ? log.Front().DateTimeWithOffset() : QDateTime();
        int number = 0;
        for (const TLogRow &row : log) {
            ++number;
            const double x
                = xAxis == GraphXAxisTime ? double(start.secsTo(row.DateTimeWithOffset())) : number;
            points.append(QPointF(x, LogRowValue(row)));
        }
    }
    curve->setSamples(points);
    curve->attach(plot);
    return curve;
}

} // namespace Kestrova
