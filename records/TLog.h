#pragma once

#include "records/TLogRow.h"
#include "records/TStgParameters.h"

#include <QDate>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace Kestrova {

// The rows of one kiosk log from one source: a kiosk (the log's name is its serial) or a file.
class TLog
{
public:
    using TRows = std::vector<TLogRow>;
    using iterator = TRows::iterator;
    using const_iterator = TRows::const_iterator;

    explicit TLog(const QString &name = QString());
    // Reads the text when it is not empty, which also replaces the name.
    TLog(const QString &name, const QString &text);

    QString Name() const { return m_name; }
    int Size() const { return int(m_rows.size()); }
    static int ColumnCount() { return TLogRow::kColumnCount; }

    // The row at the index; an empty spare row for an index outside the rows.
    const TLogRow &Row(int index) const;
    // The same, writable; writing to the spare row changes nothing of the log.
    TLogRow &RowAt(int index);
    // First and last row; the spare row for an empty log.
    const TLogRow &Front() const;
    TLogRow &Front();
    const TLogRow &Back() const;
    TLogRow &Back();

    iterator begin() { return m_rows.begin(); }
    iterator end() { return m_rows.end(); }
    const_iterator begin() const { return m_rows.begin(); }
    const_iterator end() const { return m_rows.end(); }
    const_iterator RowsBegin() const { return m_rows.begin(); }
    const_iterator RowsEnd() const { return m_rows.end(); }

    // Removes the name and every row; the unit stays.
    void Clear();
    void AppendRow(const TLogRow &row);
    void PrependRow(const TLogRow &row);
    // Adds the other log's rows at the end, taking its name when this log has none.
    void AppendLog(const TLog &other);
    // Inserts the other log's rows, in their order, before the first row.
    void PrependRows(const TLog &other);
    // Removes rows within the log; an index or run outside it removes nothing.
    void RemoveRow(int index);
    void RemoveRows(int index, int count);
    void ClearRecordNumbers();

    // Sets the unit of every row and of the log without converting any text.
    void AssignUnits(TUnitsOfMeasure units);
    TUnitsOfMeasure Units() const { return m_units; }
    // Converts every row's result into the unit, then sets it on every row and the log.
    void ConvertUnits(TUnitsOfMeasure units);
    // Gives every row its offset from UTC in the zone, the rows taken in record order (a time
    // that repeats when the clocks go back is told apart by the rows before it; see
    // TLogZoneOffsets). The second form knows the moment of the row just before the first one.
    void ApplyTimeZone(const QTimeZone &zone);
    void ApplyTimeZone(const QTimeZone &zone, const QDateTime &previous);
    // Earliest and latest row date; both invalid for an empty log.
    void DateSpan(QDate &earliest, QDate &latest) const;

    // Replaces name and rows by the valid rows of kiosk log text, one row per line; the name
    // becomes the serial of the first valid row that has one.
    void ParseText(const QString &text);
    // Appends the row of one line of kiosk log text when it is valid; the log takes the row's
    // serial as its name when it has none yet.
    void ParseLine(const QString &line);
    void ParseLine(const QString &line, const QDateTime &localNow);
    // One line per row of the listed columns (all for an empty list) in index order.
    QString ToCsv(const QList<int> &columns = QList<int>()) const;
    // The line of one row, as ToCsv writes it.
    static QString CsvLine(const TLogRow &row, const QList<int> &columns = QList<int>());

    // Replaces the log by a log file's rows, with their photos when a folder is given; true
    // when the file could be read. A file that does not open or read, or exceeds the limits of
    // a log file, leaves an empty log and gives the reason in error when one is given.
    [[nodiscard]] bool ReadFile(const QString &path, const QString &photoFolder = QString(),
                                QString *error = nullptr);
    // Writes the log's text and, when a folder is given, every valid photo; true when all of
    // it was written. On failure, failedPath (when given) names the file or folder that could
    // not be written; the photos written before it stay.
    [[nodiscard]] bool WriteFile(const QString &path, const QString &photoFolder = QString(),
                                 const QList<int> &columns = QList<int>(),
                                 QString *failedPath = nullptr) const;

    void SortRows(bool ascending);
    void SortForDatabase();
    // Removes every row that a stored row matches by record number and local date-time; a
    // stored row without a record number matches only one row. A row without a number (read
    // from the SD card's files) also matches a stored row with one by date, time, type,
    // outcome and names, each stored row one row.
    void RemoveStoredDuplicates(const TLog &stored);
    // Keeps the first of the rows that name one numbered record (the same record number, date
    // and time) and removes the others; rows without a record number stay.
    void RemoveRepeatedRecords();
    // Removes every row whose type text contains "MULTI", ignoring case.
    void RemoveMultiRows();
    // Keeps only tests.
    void KeepListedEventTypes();
    // Keeps the rows dated from "from" to "to", both included.
    void KeepDateRange(const QDate &from, const QDate &to);

    // Multiplies the result of every test that is no calibration by the factor.
    void ScaleTestResults(double factor);
    // Sorts the rows and raises (or lowers) every test's result by the carry-over level, adding
    // one curve point per test when a list is given.
    void ApplyStgModel(const TStgParameters &parameters, QList<TStgPoint> *points = nullptr);

private:
    template <typename Order>
    void SortBy(Order order);
    template <typename Predicate>
    void RemoveRowsIf(Predicate remove);

    QString m_name;
    TRows m_rows;
    TLogRow m_spare; // handed out by RowAt for an index outside the rows
    TUnitsOfMeasure m_units;
};

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TLog)
