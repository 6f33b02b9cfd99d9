/*
 * Answers header and cell requests of a log table by role, asking the model interface for whatever
 * depends on the log. LogCellData rejects an invalid index, converts the view column to a log-row
 * column, and then picks text, thumbnail or row number. Its text and thumbnail branches go
 * together: where thumbnails are shown, an image cell with a valid photo gives no text.
 */
#include "logs/logtablepresentation.h"

#include "logs/tLogTableModelInterface.h"
#include "records/TLogRow.h"

#include <QPixmap>

namespace Kestrova::Utility {

namespace {

bool IsImageColumn(int rowColumn)
{
    return rowColumn >= TLogRow::ImageName1Column && rowColumn <= TLogRow::ImageName3Column;
}

} // namespace

QVariant LogHeaderData(tLogTableModelInterface &model, int section, Qt::Orientation orientation,
                       int role)
{
    if (role != Qt::DisplayRole) {
        return QVariant();
    }
    if (orientation == Qt::Vertical) {
        return QString::number(section + 1);
    }
    // Columns 5 and 6 hold other values for calibrations, so their headings depend on the filter
    // set at the time of the call.
    const bool calibrations = model.FilterType() == tLogTableModelInterface::FilterCalibrations;
    switch (section) {
    case 0:
        return QStringLiteral("Date Time");
    case 1:
        return QStringLiteral("Serial No");
    case 2:
        return QStringLiteral("Event");
    case 3:
        return QStringLiteral("Outcome");
    case 4:
        return QStringLiteral("Result");
    case 5:
        return calibrations ? QStringLiteral("Cal Factor") : QStringLiteral("PIN/Name");
    case 6:
        return calibrations ? QStringLiteral("Barometer") : QStringLiteral("Last Name");
    case 7:
        return QStringLiteral("Image 1");
    case 8:
        return QStringLiteral("Image 2");
    case 9:
        return QStringLiteral("Image 3");
    default:
        return QString::number(section + 1);
    }
}

QVariant LogCellData(tLogTableModelInterface &model, const QModelIndex &sourceIndex, int role)
{
    if (!model.IsIndexValid(sourceIndex)) {
        return QVariant();
    }
    // View column 1 becomes row column 2, for example, so the view's own number must not reach
    // IsImageColumn or Column.
    const int column = ViewToRowColumn(sourceIndex.column());
    switch (role) {
    case Qt::DisplayRole: {
        const TLogRow &row = model.SourceRow(sourceIndex);
        if (column == 0) {
            return row.DateText() + ' ' + row.TimeText();
        }
        const QString text = row.Column(column);
        // CellImage is tested last, so no photo is asked for in a text column or while thumbnails
        // are off.
        if (IsImageColumn(column) && model.ThumbnailsShown()
            && model.CellImage(sourceIndex).IsValid()) {
            return QString();
        }
        return text;
    }
    case Qt::DecorationRole: {
        if (!IsImageColumn(column) || !model.ThumbnailsShown()) {
            return QVariant();
        }
        const TLogImage &image = model.CellImage(sourceIndex);
        if (!image.IsValid()) {
            return QVariant();
        }
        // Asked for only after the validity test, which CellThumbnail relies on its caller to
        // make.
        const QPixmap thumbnail = model.CellThumbnail(sourceIndex);
        return thumbnail.isNull() ? QVariant() : QVariant(thumbnail);
    }
    case Qt::UserRole:
        // The row's number in the source model, which sorting the view does not alter.
        return sourceIndex.row();
    default:
        return QVariant();
    }
}

} // namespace Kestrova::Utility
