#include "logs/logreportlayout.h"

#include <algorithm>

namespace Kestrova {
namespace {

constexpr double kPageAspect = 1.4142;
constexpr int kFullWidthPhotoPixels = 640;

// The size of the source fitted into the box with its proportions kept; a source without area
// takes the box.
QSizeF Fitted(const QSizeF &source, const QSizeF &box)
{
    if (source.width() <= 0.0 || source.height() <= 0.0)
        return box;
    const double scale = std::min(box.width() / source.width(), box.height() / source.height());
    return source * scale;
}

} // namespace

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
    return std::max(1, int(page.unit * 20.0));
}

int ReportTablePixelSize(const TLogReportPage &page)
{
    return std::max(1, int(page.unit * 12.0));
}

TLogReportLayout LayOutLogReport(double height, const QSize &logoSize, double lineSpacing,
                                 int rowCount, const QList<int> &columnWidths,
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
    layout.logo = QRectF(logoBox.x() + (logoBox.width() - logo.width()) / 2.0, logoBox.y(),
                         logo.width(), logo.height());

    const double titleTop = 0.03 * H + logo.height() + 0.02 * H;
    layout.title = QRect(int(M), int(titleTop), int(CW), int(0.05 * H));

    layout.tableTop = titleTop + 0.05 * H + 0.02 * H;
    layout.tableHeight = rowCount > 0 ? lineSpacing * rowCount : 0.0;
    if (rowCount > 0) {
        double left = M;
        for (int width : columnWidths) {
            const double boxWidth = CW * width / 100.0;
            layout.columns.append(QRectF(left, layout.tableTop, boxWidth, layout.tableHeight));
            left += boxWidth;
        }
    }

    const double photoTop = layout.tableTop + layout.tableHeight + 0.04 * H;
    layout.photoArea = QRectF(M, photoTop, CW, H - photoTop - M);
    layout.photos = LayOutReportPhotos(layout.photoArea, photoSizes);
    return layout;
}

QList<QRectF> LayOutReportPhotos(const QRectF &area, const QList<QSize> &photoSizes)
{
    QList<QRectF> placed;
    const int count = photoSizes.size();
    if (count == 0)
        return placed;

    int narrowest = photoSizes.first().width();
    for (const QSize &size : photoSizes)
        narrowest = std::min(narrowest, size.width());
    const bool oneColumn = count < 3 && narrowest >= kFullWidthPhotoPixels;
    const int columns = oneColumn ? 1 : 2;
    const double gap = 0.05 * area.height();
    const double horizontalGap = oneColumn ? 0.0 : gap;
    const int rows = oneColumn ? count : (count + 1) / 2;
    const QSizeF cell(oneColumn ? area.width() : area.width() / 2.0 - gap / 2.0,
                      (area.height() - gap) / rows);

    double rowTop = area.y();
    double tallest = 0.0;
    for (int i = 0; i < count; ++i) {
        const int column = i % columns;
        if (column == 0 && i > 0) {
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
