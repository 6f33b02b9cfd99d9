#pragma once

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

// Where the parts of a printable log report go on its page. Lengths are in the painter's window
// coordinates; the page's height is the painter window's height and its width follows from the
// A-series proportions, whatever the device (window, printer or PDF).
namespace Kestrova {

struct TLogReportPage
{
    double height = 0.0;
    double width = 0.0;
    double margin = 0.0;
    double contentWidth = 0.0;
    // One 488th of the page width: the unit of the font sizes.
    double unit = 0.0;
};

struct TLogReportLayout
{
    TLogReportPage page;
    QRectF logo;
    QRect title;
    double tableTop = 0.0;
    double tableHeight = 0.0;
    QList<QRectF> columns;
    QRectF photoArea;
    QList<QRectF> photos;
};

TLogReportPage ReportPageFor(double height);
int ReportTitlePixelSize(const TLogReportPage &page);
int ReportTablePixelSize(const TLogReportPage &page);

// The whole page: the logo fitted at the top, the title below it, one box per column of the
// table (its height is the line spacing times the rows) and the photo grid in what is left.
TLogReportLayout LayOutLogReport(double height, const QSize &logoSize, double lineSpacing,
                                 int rowCount, const QList<int> &columnWidths,
                                 const QList<QSize> &photoSizes);

// The photo grid: one full-width column for one or two photos at least 640 pixels wide, two
// columns otherwise. Each photo keeps its proportions in its cell.
QList<QRectF> LayOutReportPhotos(const QRectF &area, const QList<QSize> &photoSizes);

} // namespace Kestrova
