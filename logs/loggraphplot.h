#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QwtPlot;
class QwtPlotCurve;

namespace Kestrova {

class TLog;
class TLogRow;

// Drawing pieces of the log graph.

enum TGraphXAxis : int { GraphXAxisTime = 0, GraphXAxisTestNo = 1 };

// What the graph plots of a row: its result in its own unit; 0 without a number.
double LogRowValue(const TLogRow &row);

// The five figures under the graph; finalStg is a fraction.
struct TLogStatistics
{
    double initial = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    double average = 0.0;
    double finalStg = 0.0;
};

// Over the log's rows, with finalStg 0; all zeros for an empty log.
TLogStatistics ComputeLogStatistics(const TLog &log);
// "+5.00%", "-10.00%", "0.00%": the value against the initial one, "0.00%" when the initial
// value is not above 0.
QString PercentOfInitialText(double value, double initial);

// The left axis over every row of every log, with a margin, at least 0.01 wide, in a readable
// number of steps; the bottom axis labelled from the first log's first row, spanning every
// row's seconds from its log's first row, earliest to latest (a minute around rows within one
// second), or test numbers (0 to 2 for a lone test), in at most ten labelled steps that read
// differently; the right axis for the carry-over. Without rows the plot loses its title and the
// axes show 0 to 1, or 1 to 1 for test numbers.
void SetPlotAxes(QwtPlot *plot, const QList<const TLog *> &logs, int xAxis);

// A curve of the log's values, one point per row, attached to the plot.
QwtPlotCurve *MakeLogCurve(QwtPlot *plot, const TLog &log, const QString &title,
                           const QColor &colour, int xAxis);
// Styles a curve as MakeLogCurve does.
void StyleLogCurve(QwtPlotCurve *curve, const QColor &colour);

} // namespace Kestrova
