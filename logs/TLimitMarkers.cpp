/*
 * Draws three level lines on a plot, at a log's first value and at a fixed share above and below
 * it. The destructor takes them off and deletes them, so this object must go before the plot,
 * which deletes items still attached to it.
 */
#include "logs/TLimitMarkers.h"

#include "logs/loggraphplot.h"
#include "records/TLog.h"

#include <QPen>

#include <qwt_plot.h>
#include <qwt_plot_marker.h>

namespace Kestrova {
namespace {

constexpr double kAllowedDeviation = 0.03;

} // namespace

TLimitMarkers::TLimitMarkers(const TLog &log, QwtPlot *plot)
{
    if (log.Size() == 0)
        return;
    const double first = LogRowValue(log.Front());
    // A first value of 0.100 gives lines at 0.103 and 0.097; a first value of 0 puts all three at
    // 0.
    const struct
    {
        const char *title;
        double value;
        Qt::GlobalColor colour;
    } lines[] = {
        {"Initial Value", first, Qt::darkGreen},
        {"Maximum Allowed", first + kAllowedDeviation * first, Qt::darkYellow},
        {"Minimum Allowed", first - kAllowedDeviation * first, Qt::darkYellow},
    };
    for (const auto &line : lines) {
        auto *marker = new QwtPlotMarker(QString::fromLatin1(line.title));
        marker->setLineStyle(QwtPlotMarker::HLine);
        marker->setYValue(line.value);
        marker->setLinePen(
            QPen(QBrush(line.colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        marker->attach(plot);
        markers.append(marker);
    }
    plot->replot();
}

TLimitMarkers::~TLimitMarkers()
{
    for (QwtPlotMarker *marker : markers) {
        marker->detach();
        delete marker;
    }
}

} // namespace Kestrova
