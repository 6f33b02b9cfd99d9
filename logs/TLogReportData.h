#pragma once

#include "records/TLogImage.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Kestrova {

// What a printable log report shows: a title, a table of text columns and photos. Every row has
// as many cells as there are columns, and there is one width (percent of the content width)
// per column.
class TLogReportData
{
public:
    TLogReportData();

    QString title;
    // Offered as the file name when the report is saved as PDF.
    QString subtitle;
    QList<TLogImage> images;

    int ColumnCount() const { return columnCount; }
    // Fewer than one column counts as one.
    void SetColumnCount(int count);
    const QList<int> &ColumnWidths() const { return columnWidths; }
    void SetColumnWidths(const QList<int> &widths);
    int GetColumnWidth(int index) const;

    const QList<QStringList> &Rows() const { return rows; }
    int RowCount() const { return rows.size(); }
    // Rows are padded with empty cells or cut at the end to the column count.
    void AddRow(const QStringList &row);
    void SetRows(const QList<QStringList> &newRows);
    // Empty outside the table.
    QStringList GetRow(int index) const;
    QStringList GetColumn(int index) const;

private:
    // Keeps the widths that fit in 100 % in order, up to the column count, and shares what is
    // left equally among the columns without one.
    void NormaliseWidths();
    QStringList Fitted(QStringList row) const;

    QList<QStringList> rows;
    QList<int> columnWidths;
    int columnCount = 1;
};

} // namespace Kestrova
