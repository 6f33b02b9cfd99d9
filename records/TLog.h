#pragma once

#include "records/TLogRow.h"
#include "records/TStgParameters.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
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
    void ApplyTimeZone(const QTimeZone &zone);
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
    // Removes every row that a stored row matches by record number and local date-time.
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

// Writes a log file as TLog::WriteFile does, a row at a time, so that a log read in pieces
// never has to be held whole: each row's line, and its valid photos into the folder when one is
// given. With a folder, the rows are written in order by a thread of the writer's own, so that
// the caller reads on meanwhile; a few hundred photos at most wait for it.
//
// Every photo of one log is its own file: a photo named like one written before with other
// bytes is written under the name with "_2" (then "_3", ...) before its extension, and its
// row's image column names that file; one with the same bytes is written once. Names are
// compared ignoring case, as the file systems of the program's computers compare them.
//
// A row's photo that is not written (none stored, or bytes that fail the image check) is
// another photo of its name too: its name is kept from every photo written after it, a row
// naming a photo written before it gives the next numbered name instead, and a file an earlier
// log left under such a name goes at Commit, as the photos it replaces do. So every name in the
// file names its row's own photo or no file of the folder.
//
// Nothing replaces an existing file before Commit: the photos are written under temporary
// names, and Commit puts them and the file in place only when all of them were written.
class TLogFileWriter
{
public:
    TLogFileWriter(const QString &path, const QString &photoFolder, const QList<int> &columns);
    ~TLogFileWriter();
    TLogFileWriter(const TLogFileWriter &) = delete;
    TLogFileWriter &operator=(const TLogFileWriter &) = delete;

    // False when the file cannot be written.
    bool Open();
    // False once the log can no longer be written whole: the file or a photo could not be
    // written, or a photo named no photo folder that could be made.
    bool Append(const TLogRow &row);
    // True when the file and every photo were written: the photos are flushed to the disk and
    // put in place, then the file takes its place. Otherwise nothing is replaced and the
    // temporary files are removed.
    bool Commit();
    // Leaves the old file and photos as they were.
    void Cancel();
    // The first file or folder that could not be written.
    QString FailedPath() const;

private:
    void WriteRows();
    // Writes the row's photos and then its line, the line naming the files its photos went to;
    // false when the log can no longer be written whole.
    bool WriteRow(TLogRow row);
    // The name under which the photo's bytes are in the folder, written now when they are not
    // yet; empty when they cannot be written.
    QString WritePhoto(const TLogImage &image);
    // The name, or the first numbered name, that no photo of this log was written under, kept
    // from every photo written later.
    QString KeepFree(const QString &requested);
    bool HoldsBytes(const QString &name, qint64 size, const QByteArray &bytes) const;
    // Moves aside every file of the folder named like a name kept free; false when one could
    // not be moved.
    bool SetAsideFreeNames(QStringList &setAside, const QString &keepSuffix);
    // Where the photo of that name waits for Commit.
    QString TemporaryPath(const QString &name) const;
    void RemoveTemporaryFiles();
    // Waits for the rows handed on so far.
    void StopWriting();
    bool Fail(const QString &what);
    bool Failed() const;

    QSaveFile file;
    QString path;
    QString photoFolder;
    bool photoFolderMade = false;
    QList<int> columns;

    // The rows handed on and not yet written, their photos, and the first failure.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<TLogRow> waiting;
    std::size_t waitingPhotos = 0;
    bool closing = false;
    QString failed;
    std::thread writer;

    // A photo's name in the folder, equal to another that differs only in case.
    struct TPhotoName
    {
        QString name;
        bool operator==(const TPhotoName &other) const
        {
            return name.compare(other.name, Qt::CaseInsensitive) == 0;
        }
        friend uint qHash(const TPhotoName &key, uint seed)
        {
            return qHash(key.name.toCaseFolded(), seed);
        }
    };

    // Written by the writing thread alone, read once it has stopped: the size of each photo by
    // the name it takes in the folder, where it waits under that name and this writer's suffix,
    // and the names of the photos not written, which no photo may take.
    QHash<TPhotoName, qint64> photos;
    QSet<TPhotoName> keptFree;
    const QString temporarySuffix;
};

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TLog)
