/*
 * Keeps a report's table rectangular: setters for the column count, widths and rows pass through
 * NormaliseWidths or Fitted, so readers can index any cell of a stored row. The column count
 * should be set first, because rows and widths are cut to the count in force at that moment.
 */
#include "logs/TLogReportData.h"

namespace Kestrova {

TLogReportData::TLogReportData() : columnWidths{100} {}

void TLogReportData::SetColumnCount(int count)
{
    columnCount = count > 0 ? count : 1;
    NormaliseWidths();
}

void TLogReportData::SetColumnWidths(const QList<int> &widths)
{
    columnWidths = widths;
    NormaliseWidths();
}

int TLogReportData::GetColumnWidth(int index) const
{
    return index >= 0 && index < columnCount ? columnWidths.value(index) : 0;
}

void TLogReportData::AddRow(const QStringList &row)
{
    rows.append(Fitted(row));
}

void TLogReportData::SetRows(const QList<QStringList> &newRows)
{
    rows.clear();
    rows.reserve(newRows.size());
    for (const QStringList &row : newRows)
        AddRow(row);
}

QStringList TLogReportData::GetRow(int index) const
{
    return rows.value(index);
}

QStringList TLogReportData::GetColumn(int index) const
{
    QStringList column;
    if (index < 0 || index >= columnCount)
        return column;
    column.reserve(rows.size());
    for (const QStringList &row : rows)
        column.append(row.at(index));
    return column;
}

// With 3 columns and widths 60 and 50, the 60 is kept, 60 + 50 passes 100 and ends the loop, and
// the two columns left get (100 - 60) / 2 = 20 each. The division drops remainders: three columns
// without widths get 33 each.
void TLogReportData::NormaliseWidths()
{
    int kept = 0;
    int sum = 0;
    while (kept < columnWidths.size() && kept < columnCount && sum + columnWidths.at(kept) <= 100)
        sum += columnWidths.at(kept++);
    columnWidths = columnWidths.mid(0, kept);
    const int missing = columnCount - kept;
    for (int i = 0; i < missing; ++i)
        columnWidths.append((100 - sum) / missing);
    for (QStringList &row : rows)
        row = Fitted(row);
}

QStringList TLogReportData::Fitted(QStringList row) const
{
    while (row.size() < columnCount)
        row.append(QString());
    if (row.size() > columnCount)
        row.erase(row.begin() + columnCount, row.end());
    return row;
}

} // namespace Kestrova
