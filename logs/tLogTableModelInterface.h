#pragma once

#include "records/TLog.h"
#include "records/TLogImage.h"
#include "records/TLogRow.h"

#include <QDate>
#include <QModelIndex>
#include <QString>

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

// The reasons a copy fails: the rows changed under it (a new selection, a row no longer
// shown), or a page of stored rows could not be read.
extern const QString kLogChangedWhileCopied;
extern const QString kLogReadFailed;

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
    // The filter type last set; 0 before any.
    virtual int FilterType() const = 0;
    // A kiosk serial or a file path.
    virtual QString Name() const = 0;
    virtual TLogRow RowCopy(const QModelIndex &viewIndex) = 0;
    // The whole log, whatever the filter; complete or failed, never a part of it.
    virtual TLogCopy LogCopy() = 0;
    virtual bool IsIndexValid(const QModelIndex &sourceIndex) const = 0;
    // Only the index's row number is used.
    virtual const TLogRow &SourceRow(const QModelIndex &sourceIndex) = 0;
    virtual const TLogRow &ViewRow(const QModelIndex &viewIndex) = 0;
    virtual const TLogImage &CellImage(const QModelIndex &sourceIndex) = 0;

    // The rows of the view indexes in list order, in a log named after this one; the whole log
    // for an empty list. Processes pending events after every 1000th row, so the caller must
    // expect other GUI slots to run in between; when a row is no longer shown afterwards (the
    // view was filtered or selected again), the copy fails.
    TLogCopy RowsCopy(const QModelIndexList &viewIndexes);
    // Photos show as thumbnails, in taller rows, under "All Tests" and "Formal Tests".
    bool ThumbnailsShown() const;

protected:
    QObject *Parent() const { return parent; }

private:
    QObject *parent;
};

} // namespace Kestrova::Utility
