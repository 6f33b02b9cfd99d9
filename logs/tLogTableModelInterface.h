#pragma once

#include "logs/boundedcache.h"
#include "records/TLog.h"
#include "records/TLogImage.h"
#include "records/TLogRow.h"

#include <QDate>
#include <QModelIndex>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>

class QAbstractItemModel;
class QObject;

namespace Kestrova::Utility {

// A copy of a log model's rows: the whole log, or, when the copy could not be made whole, no
// log and the reason.
struct [[nodiscard]] TLogCopy
{
    std::unique_ptr<TLog> log;
    QString error;

    bool IsComplete() const { return log != nullptr; }
};

// A copy of one row with its photos, or, when they could not be read, the reason.
struct [[nodiscard]] TLogRowCopy
{
    TLogRow row;
    QString error;

    bool IsComplete() const { return error.isEmpty(); }
};

// The reasons a copy fails: the rows changed under it (a new selection, a row no longer
// shown), or a page of stored rows could not be read.
extern const QString kLogChangedWhileCopied;
extern const QString kLogReadFailed;
// Rows another computer's change held past the connection's lock wait.
extern const QString kLogReadBusy;
// A row-by-row copy whose taker stopped it.
extern const QString kLogCopyStopped;

// How the log tab shows a log, whatever holds its rows: filter, sort, show, copy rows and reach
// their photos. A view index belongs to ViewModel; a source index to the model behind it. A
// model's rows never change after it is made, only its filter and order.
class tLogTableModelInterface
{
public:
    // The filters of the log tab, by their index in its filter chooser.
    enum : int {
        FilterAllTests = 0,
        FilterFormalTests = 1,
        FilterCalibrations = 2,
        FilterEverything = 3,
        FilterQaTests = 4,
        FilterQaTestsFactory = 5,
    };

    // Implementations create their Qt objects with the parent.
    explicit tLogTableModelInterface(QObject *parent);
    virtual ~tLogTableModelInterface();

    tLogTableModelInterface(const tLogTableModelInterface &) = delete;
    tLogTableModelInterface &operator=(const tLogTableModelInterface &) = delete;

    // The item model a table view shows.
    virtual QAbstractItemModel *ViewModel() = 0;
    virtual void SetFilter(int filterType, const QString &serial, const QDate &from,
                           const QDate &to)
        = 0;
    virtual void Sort(int column, Qt::SortOrder order) = 0;
    // The date of the newest row the model shows for the serial under any filter and date
    // range (the serial read as SetFilter reads it); null when it holds none or it cannot be
    // read. The page's end date follows it, so that rows of a later day than today are shown.
    virtual QDate NewestDate(const QString &serial) = 0;
    // Why rows of the selection could not be read, in the program's words (another computer's
    // lock held past the wait names the shared database as busy); empty while they could.
    virtual QString ReadError() const { return QString(); }
    // The filter type last set; 0 before any.
    virtual int FilterType() const = 0;
    // A kiosk serial or a file path.
    virtual QString Name() const = 0;
    // The row with its photos; fails when photos it names cannot be read.
    virtual TLogRowCopy RowCopy(const QModelIndex &viewIndex) = 0;
    // The whole log, whatever the filter; complete or failed, never a part of it.
    virtual TLogCopy LogCopy() = 0;
    virtual bool IsIndexValid(const QModelIndex &sourceIndex) const = 0;
    // Only the index's row number is used.
    virtual const TLogRow &SourceRow(const QModelIndex &sourceIndex) = 0;
    virtual const TLogRow &ViewRow(const QModelIndex &viewIndex) = 0;
    virtual const TLogImage &CellImage(const QModelIndex &sourceIndex) = 0;

    // Takes a row and says whether to go on.
    using TRowSink = std::function<bool(const TLogRow &row)>;
    // The rows of LogCopy handed to the sink one by one, in order, so that a log of any length
    // can be written without being held: empty when every row was handed on, else the reason,
    // as LogCopy gives it, or kLogCopyStopped when the sink stopped it. This one copies the log
    // first; a model that reads its rows in pieces hands them on as it reads them.
    virtual QString ForEachLogRow(const TRowSink &sink);

    enum class TPhotos { With, Without };
    // The rows of the view indexes in list order, in a log named after this one; the whole log
    // for an empty list. Processes pending events after every 1000th row, so the caller must
    // expect other GUI slots to run in between; when a row is no longer shown afterwards (the
    // view was filtered or selected again), the copy fails. Without photos, a selected row's
    // photos are neither read nor copied.
    TLogCopy RowsCopy(const QModelIndexList &viewIndexes, TPhotos photos = TPhotos::With);
    // The same rows handed to the sink one by one, as ForEachLogRow does.
    QString ForEachRow(const QModelIndexList &viewIndexes, const TRowSink &sink);
    // Photos show as thumbnails, in taller rows, under "All Tests" and "Formal Tests".
    bool ThumbnailsShown() const;

    // The thumbnail of an image cell whose photo is valid, decoded when first asked for and
    // kept; a null pixmap when the photo does not decode.
    QPixmap CellThumbnail(const QModelIndex &sourceIndex);

protected:
    QObject *Parent() const { return parent; }
    // The rows that rowOf gives for the view indexes, handed on as ForEachRow does.
    QString ForEachIndexedRow(const QModelIndexList &viewIndexes,
                              const std::function<TLogRowCopy(const QModelIndex &)> &rowOf,
                              const TRowSink &sink);
    // For a model whose source rows change: the thumbnails kept belong to the rows before.
    void ForgetThumbnails() { thumbnails.Clear(); }

private:
    QObject *parent;
    // By source row and column: enough for several screens of the tallest window.
    TBoundedCache<quint64, QPixmap> thumbnails{1024};
};

} // namespace Kestrova::Utility
