#pragma once

#include "database/TKVDatabase.h"
#include "foundation/TKVSettingsBase.h"
#include "foundation/TNVXSQLSettings.h"
#include "logs/tLogTableModelInterface.h"

#include <QPointer>

#include <memory>

namespace Kestrova::Utility {

// The test-log rows stored in the database's DeviceLogs table, filtered by kiosk serial, date
// range and event class, read a page at a time as the view scrolls. A row's photos are read
// from DeviceImages only when a cell or a row copy asks for them. The model reads through a
// database object and connection of its own, and reads nothing before the first SetFilter.
class TLogTableModelSQL : public tLogTableModelInterface
{
public:
    // The rows whose photos the table reads together: about a screen, so that the first screen
    // reads little more than it shows.
    static constexpr int kPhotoBlockRows = 32;

    TLogTableModelSQL(const TNVXSQLSettings &connection, std::shared_ptr<TKVSettingsBase> settings,
                      QObject *parent);
    ~TLogTableModelSQL() override;

    QAbstractItemModel *ViewModel() override;
    // The serial counts only when it is a whole decimal number; any other text (such as
    // "Show All") leaves every kiosk in. Selects again at once.
    void SetFilter(int filterType, const QString &serial, const QDate &from,
                   const QDate &to) override;
    // Takes effect at the next SetFilter. Column -1 orders by record number.
    void Sort(int column, Qt::SortOrder order) override;
    // One statement; "MULTI" rows, which the model never shows, are left out.
    QDate NewestDate(const QString &serial) override;
    QString ReadError() const override;
    int FilterType() const override;
    // The serial filter, empty when there is none.
    QString Name() const override;
    // With its photos; fails when the row or its photos cannot be read.
    TLogRowCopy RowCopy(const QModelIndex &viewIndex) override;
    // Every valid row of the current filter and order, with photos; rows without date or time
    // are left out. Processes pending events every 1000 rows; fails when a new selection was
    // made meanwhile or a page of rows or their photos could not be read.
    TLogCopy LogCopy() override;
    // The rows of LogCopy as they are read, a page at a time, so that memory does not grow
    // with the log; photos are decoded on several threads to judge them.
    QString ForEachLogRow(const TRowSink &sink) override;
    bool IsIndexValid(const QModelIndex &sourceIndex) const override;
    // Without photos; an empty row (record number -1) for a row without date or time. The
    // reference holds until the next selection, or until many other rows have been read.
    const TLogRow &SourceRow(const QModelIndex &sourceIndex) override;
    const TLogRow &ViewRow(const QModelIndex &viewIndex) override;
    const TLogImage &CellImage(const QModelIndex &sourceIndex) override;

    class tImpl;

private:
    Database::TKVDatabase database;
    std::shared_ptr<TKVSettingsBase> settings;
    // Owned; the parent may have deleted it first.
    QPointer<tImpl> impl;
};

} // namespace Kestrova::Utility
