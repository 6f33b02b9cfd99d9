#pragma once

#include <QList>

class QwtPlot;
class QwtPlotMarker;

namespace Kestrova {

class TLog;

// The lines at a log's first value and at 3 % above and below it; they leave the plot with
// this object.
class TLimitMarkers
{
public:
    // No lines for a log without rows.
    TLimitMarkers(const TLog &log, QwtPlot *plot);
    ~TLimitMarkers();
    TLimitMarkers(const TLimitMarkers &) = delete;
    TLimitMarkers &operator=(const TLimitMarkers &) = delete;

    const QList<QwtPlotMarker *> &Markers() const { return markers; }

private:
    QList<QwtPlotMarker *> markers;
};

} // namespace Kestrova
