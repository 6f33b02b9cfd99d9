#include "logs/loggraphplot.h"

#include "logs/TestScaleDraw.h"
#include "logs/TimeScaleDraw.h"
#include "records/TLog.h"

#include <QPen>
#include <QVector>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_symbol.h>

#include <algorithm>

namespace Kestrova {
namespace {

constexpr double kValueMargin = 0.003;
constexpr double kNarrowestSpan = 0.01;
constexpr double kHighestStgShown = 0.4;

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
        highest += kValueMargin;
        lowest -= kValueMargin;
        const double span = highest - lowest;
        if (span < kNarrowestSpan) {
            const double widen = (kNarrowestSpan - span) / 2.0;
            lowest -= widen;
            highest += widen;
        }
        plot->setAxisScale(QwtPlot::yLeft, lowest, highest, highest - lowest < 0.1 ? 0.001 : 0.01);
    } else {
        plot->setTitle(QString());
        plot->setAxisScale(QwtPlot::yLeft, 0.0, 1.0);
    }

    if (xAxis == GraphXAxisTime) {
        const QDateTime base = hasData ? first->Front().DateTimeWithOffset() : QDateTime();
        auto *draw = new TimeScaleDraw(base);
        StyleScaleDraw(draw);
        plot->setAxisScaleDraw(QwtPlot::xBottom, draw);
        const double last = hasData ? double(base.secsTo(first->Back().DateTimeWithOffset())) : 1.0;
        plot->setAxisScale(QwtPlot::xBottom, 0.0, last);
    } else if (xAxis == GraphXAxisTestNo) {
        auto *draw = new TestScaleDraw;
        StyleScaleDraw(draw);
        plot->setAxisScaleDraw(QwtPlot::xBottom, draw);
        plot->setAxisScale(QwtPlot::xBottom, 1.0, hasData ? double(first->Size()) : 1.0);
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
