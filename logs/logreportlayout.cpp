/*
 * Works out the rectangles of a printable log report without drawing anything or keeping state
 * between calls. LayOutLogReport derives the page measures from the height, stacks logo, title and
 * table from the top, and deals the table rows out to sheets as pieces counted in text lines. The
 * column boxes come after that, since they need each sheet's final table height. The room left on
 * the last sheet then goes to LayOutReportPhotos, which fills it row by row.
 */
#include "logs/logreportlayout.h"

#include <algorithm>
#include <limits>

namespace Kestrova {
namespace {

// Height over width, close to the square root of 2, so the width is found by dividing the height
// by it.
constexpr double kPageAspect = 1.4142;
constexpr int kFullWidthPhotoPixels = 640;
// The least share of the page the photos get below a table before they go to a sheet of their own.
constexpr double kLeastPhotoShare = 0.25;

// The size of the source fitted into the box with its proportions kept; a source without area
// takes the box.
QSizeF Fitted(const QSizeF &source, const QSizeF &box)
{
    // Keeps a zero out of the divisions below; a default QSize, which is -1 by -1, ends here too.
    if (source.width() <= 0.0 || source.height() <= 0.0)
        return box;
    // The smaller ratio keeps both sides inside the box. It may exceed 1, so small pictures grow:
    // 100 x 50 in a box of 400 x 100 is doubled to 200 x 100.
    const double scale = std::min(box.width() / source.width(), box.height() / source.height());
    return source * scale;
}

} // namespace

// Everything scales with the height: 1414.2 gives a width of 1000, margins of 100, a content width
// of 800 and a unit of about 2.05.
TLogReportPage ReportPageFor(double height)
{
    TLogReportPage page;
    page.height = height;
    page.width = height / kPageAspect;
    page.margin = 0.1 * page.width;
    page.contentWidth = page.width - 2.0 * page.margin;
    page.unit = page.width / 488.0;
    return page;
}

int ReportTitlePixelSize(const TLogReportPage &page)
{
    // Rounded down, but at least 1 on a tiny page, because QFont does not accept a pixel size of
    // 0.
    return std::max(1, int(page.unit * 20.0));
}

int ReportTablePixelSize(const TLogReportPage &page)
{
    return std::max(1, int(page.unit * 12.0));
}

double ReportColumnWidth(const TLogReportPage &page, int percent)
{
    return page.contentWidth * percent / 100.0;
}

TLogReportLayout LayOutLogReport(double height, const QSize &logoSize, double lineSpacing,
                                 const QList<int> &rowLines, const QList<int> &columnWidths,
                                 const QList<QSize> &photoSizes)
{
    TLogReportLayout layout;
    const TLogReportPage page = ReportPageFor(height);
    const double H = page.height;
    const double M = page.margin;
    const double CW = page.contentWidth;
    layout.page = page;

    const QRectF logoBox(M, 0.03 * H, CW, 0.06 * H);
    const QSizeF logo = Fitted(QSizeF(logoSize), logoBox.size());
    // Centred across the page but held to the top of its box, so spare height falls below the
    // logo, where the title can take it up.
    layout.logo = QRectF(logoBox.x() + (logoBox.width() - logo.width()) / 2.0, logoBox.y(),
                         logo.width(), logo.height());

    // Follows the logo's fitted height, not its box, so a flat logo pulls title and table up. With
    // H = 1000 and a logo 60 high, the title starts at 110 and the table at 180.
    const double titleTop = 0.03 * H + logo.height() + 0.02 * H;
    layout.title = QRect(int(M), int(titleTop), int(CW), int(0.05 * H));

    layout.tableTop = titleTop + 0.05 * H + 0.02 * H;
    const double T = layout.tableTop;
    layout.lineSpacing = lineSpacing;

    // Whole lines down to the bottom margin; at least one, whatever the page.
    const int sheetLines = lineSpacing > 0.0 ? std::max(1, int((H - M - T) / lineSpacing))
                                             : std::numeric_limits<int>::max();
    // Added before any row is seen, so that last() has a sheet to return even for an empty table.
    layout.sheets.append(TLogReportSheet());
    int usedLines = 0;
    // Both steps belong together: usedLines counts the lines on the last sheet only.
    const auto nextSheet = [&layout, &usedLines] {
        layout.sheets.append(TLogReportSheet());
        usedLines = 0;
    };
    for (int row = 0; row < rowLines.size(); ++row) {
        const int lines = std::max(1, rowLines.at(row));
        // A row that fits a sheet is kept whole; a taller one starts right away.
        if (usedLines > 0 && usedLines + lines > sheetLines && lines <= sheetLines)
            nextSheet();
        // Each pass places at least one line, since a full sheet is replaced first. With 40 lines
        // to a sheet and 30 used, a row of 100 lines becomes pieces of 10, 40, 40 and 10.
        for (int first = 0; first < lines;) {
            if (usedLines == sheetLines)
                nextSheet();
            TLogReportRowPiece piece;
            piece.row = row;
            piece.firstLine = first;
            piece.lineCount = std::min(lines - first, sheetLines - usedLines);
            piece.rowLines = lines;
            // Must be read before usedLines grows, or the piece would start below its own lines.
            piece.top = T + usedLines * lineSpacing;
            usedLines += piece.lineCount;
            first += piece.lineCount;
            layout.sheets.last().rows.append(piece);
            layout.sheets.last().tableHeight = usedLines * lineSpacing;
        }
    }

    for (TLogReportSheet &sheet : layout.sheets) {
        // Only the first sheet of an empty table has no rows here; the sheet for photos is added
        // later.
        if (sheet.rows.isEmpty())
            continue;
        double left = M;
        for (int width : columnWidths) {
            const double boxWidth = ReportColumnWidth(page, width);
            sheet.columns.append(QRectF(left, T, boxWidth, sheet.tableHeight));
            left += boxWidth;
        }
    }

    const auto photoArea = [&](const TLogReportSheet &sheet) {
        const double top = T + sheet.tableHeight + 0.04 * H;
        return QRectF(M, top, CW, H - top - M);
    };
    // A sheet without rows already offers the most room, so another would gain nothing. With H =
    // 1000 and a table ending at 700, the area starts at 740 and is about 189 high, under the 250
    // needed, so the photos move on.
    if (!photoSizes.isEmpty() && !layout.sheets.last().rows.isEmpty()
        && photoArea(layout.sheets.last()).height() < kLeastPhotoShare * H)
        nextSheet();
    // Bound only now, because appending a sheet may move the list's storage and leave an earlier
    // reference dangling.
    TLogReportSheet &last = layout.sheets.last();
    last.photoArea = photoArea(last);
    last.photos = LayOutReportPhotos(last.photoArea, photoSizes);
    return layout;
}

QList<QRectF> LayOutReportPhotos(const QRectF &area, const QList<QSize> &photoSizes)
{
    QList<QRectF> placed;
    const int count = photoSizes.size();
    if (count == 0)
        return placed;

    // The narrowest photo decides for all: widths of 800 and 600 give two columns.
    int narrowest = photoSizes.first().width();
    for (const QSize &size : photoSizes)
        narrowest = std::min(narrowest, size.width());
    const bool oneColumn = count < 3 && narrowest >= kFullWidthPhotoPixels;
    const int columns = oneColumn ? 1 : 2;
    const double gap = 0.05 * area.height();
    const double horizontalGap = oneColumn ? 0.0 : gap;
    const int rows = oneColumn ? count : (count + 1) / 2;
    // Each of two columns gives up half the gap: an area 600 wide with a gap of 20 has cells of
    // 290.
    const QSizeF cell(oneColumn ? area.width() : area.width() / 2.0 - gap / 2.0,
                      (area.height() - gap) / rows);

    double rowTop = area.y();
    double tallest = 0.0;
    for (int i = 0; i < count; ++i) {
        const int column = i % columns;
        if (column == 0 && i > 0) {
            // Advances by the tallest photo drawn in the finished row, not by the cell height, so
            // flat photos draw the next row up.
            rowTop += tallest + gap;
            tallest = 0.0;
        }
        const QSizeF source(photoSizes.at(i));
        const QSizeF drawn = Fitted(source, cell);
        const double cellLeft = area.x() + column * (cell.width() + horizontalGap);
        // Limited by the height: centred across the cell; limited by the width: at its left.
        const bool heightLimits
            = source.width() > 0 && source.height() > 0
              && cell.height() / source.height() < cell.width() / source.width();
        const double left
            = heightLimits ? cellLeft + (cell.width() - drawn.width()) / 2.0 : cellLeft;
        placed.append(QRectF(left, rowTop, drawn.width(), drawn.height()));
        tallest = std::max(tallest, drawn.height());
    }
    return placed;
}

} // namespace Kestrova
