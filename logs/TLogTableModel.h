#pragma once

#include "logs/tLogTableModelInterface.h"

#include <QPointer>

namespace Kestrova::Utility {

// A log held in memory, as downloaded from a kiosk or read from a file: a copy of the log
// behind a sort and filter proxy that the view shows.
class TLogTableModel : public tLogTableModelInterface
{
public:
    TLogTableModel(const TLog &log, QObject *parent);
    ~TLogTableModel() override;

    QAbstractItemModel *ViewModel() override;
    // Keeps the rows whose event type matches the filter's expression and whose date lies in
    // the range, both ends included; the serial plays no part here.
    void SetFilter(int filterType, const QString &serial, const QDate &from,
                   const QDate &to) override;
    // By the display texts of the view column.
    void Sort(int column, Qt::SortOrder order) override;
    // The newest date of the log's rows; the serial plays no part.
    QDate NewestDate(const QString &serial) override;
    int FilterType() const override;
    QString Name() const override;
    TLogRowCopy RowCopy(const QModelIndex &viewIndex) override;
    TLogCopy LogCopy() override;
    bool IsIndexValid(const QModelIndex &sourceIndex) const override;
    const TLogRow &SourceRow(const QModelIndex &sourceIndex) override;
    const TLogRow &ViewRow(const QModelIndex &viewIndex) override;
    // The photo of an image cell whose text is not "IM_None"; an empty photo otherwise.
    const TLogImage &CellImage(const QModelIndex &sourceIndex) override;

    class tImpl;

private:
    // Owned; the parent may have deleted it first.
    QPointer<tImpl> impl;
};

} // namespace Kestrova::Utility
