#pragma once

#include <QModelIndex>
#include <QVariant>

namespace Kestrova::Utility {

class tLogTableModelInterface;

// The columns a log table shows: the twelve text columns of a log row less two, because date
// and time share view column 0 and the UTC offset is not shown.
constexpr int LogViewColumnCount = 10;
// Height of a photo thumbnail in the filters that show them.
constexpr int LogThumbnailHeight = 45;

// The log-row column shown in a view column, and back.
constexpr int ViewToRowColumn(int viewColumn)
{
    return viewColumn > 0 ? viewColumn + 1 : (viewColumn == 0 ? 0 : viewColumn);
}
constexpr int RowToViewColumn(int rowColumn)
{
    return rowColumn > 0 ? rowColumn - 1 : (rowColumn == 0 ? 0 : rowColumn);
}

// Header and cell answers shared by every log table model, worked out only through the model's
// interface so that a log looks the same whatever holds its rows.
QVariant LogHeaderData(tLogTableModelInterface &model, int section, Qt::Orientation orientation,
                       int role);
QVariant LogCellData(tLogTableModelInterface &model, const QModelIndex &sourceIndex, int role);

} // namespace Kestrova::Utility
