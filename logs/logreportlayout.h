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

// The lines of one table row that a sheet holds: all of them, or, for a row taller than a whole
// sheet's table, its share from firstLine on.
struct TLogReportRowPiece
{
    int row = 0;
    int firstLine = 0;
    int lineCount = 0;
    // The row's lines in all.
    int rowLines = 0;
    double top = 0.0;
};

// One printed page. Every sheet repeats the logo and the title; the photos follow the table on
// the last one.
struct TLogReportSheet
{
    QList<TLogReportRowPiece> rows;
    // The line spacing times the lines this sheet holds.
    double tableHeight = 0.0;
    QList<QRectF> columns;
    QRectF photoArea;
    QList<QRectF> photos;
};

struct TLogReportLayout
{
    TLogReportPage page;
    QRectF logo;
    QRect title;
    double tableTop = 0.0;
    double lineSpacing = 0.0;
    // At least one.
    QList<TLogReportSheet> sheets;
};

TLogReportPage ReportPageFor(double height);
int ReportTitlePixelSize(const TLogReportPage &page);
int ReportTablePixelSize(const TLogReportPage &page);
// The width of a column given in percent of the content width.
double ReportColumnWidth(const TLogReportPage &page, int percent);

// The logo fitted at the top of each sheet, the title below it, then the table: its rows, each as
// many lines high as given, follow each other down to the bottom margin and go on to further
// sheets. A row that fits a sheet is never split; a taller one starts where the table has got
// to. One box per column covers a sheet's rows. The photo grid takes what is left below the
// table on the last sheet, or a sheet of its own where that would leave it less than a quarter
// of the page. A report that fits one page is laid out as one sheet.
TLogReportLayout LayOutLogReport(double height, const QSize &logoSize, double lineSpacing,
                                 const QList<int> &rowLines, const QList<int> &columnWidths,
                                 const QList<QSize> &photoSizes);

// The photo grid: one full-width column for one or two photos at least 640 pixels wide, two
// columns otherwise. Each photo keeps its proportions in its cell.
QList<QRectF> LayOutReportPhotos(const QRectF &area, const QList<QSize> &photoSizes);

} // namespace Kestrova
