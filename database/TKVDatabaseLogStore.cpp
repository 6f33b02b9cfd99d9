// The writing half of the log store of the database object: downloaded log sets stored in one
// transaction, single rows with their photos, the kiosk's bookmark, purging and clearing.

#include "database/TKVDatabase.h"

#include "database/TDeviceStateTable.h"
#include "database/TLocationConfigTable.h"
#include "records/TLastLogRecord.h"
#include "sql/TNVXSQLTransaction.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSqlRecord>

namespace Kestrova::Database {

namespace {

const QString kInsertLog = QStringLiteral(
    "INSERT INTO DeviceLogs (DevicesID,recordNo,date,time,serial,type,outcome,result,firstName,"
    "lastName,imageName1,imageName2,imageName3,offsetFromUTC) VALUES (:DevicesID,:recordNo,:date,"
    ":time,:serial,:type,:outcome,:result,:firstName,:lastName,:imageName1,:imageName2,"
    ":imageName3,:offsetFromUTC)");

// A bookmark further ahead of now than this comes from a badly set kiosk clock.
constexpr qint64 kBookmarkAheadMsecs = 24 * 3600 * 1000;

const QString kBusyStoring = QStringLiteral("Database busy storing downloaded logs");

// Runs the thread's pending events while a store's transaction is open, so that its progress and
// cancel go on. Work that reaches the connection meanwhile (a timer, a queued call) is refused
// with a clear error instead of joining the transaction and being rolled back with it unseen.
void ProcessEventsOutsideTransaction(TNVXSQLBase &sql)
{
    const QString before = sql.Refusal();
    sql.SetRefusal(kBusyStoring);
    QCoreApplication::processEvents();
    sql.SetRefusal(before);
}

} // namespace

TNVXSQLResult TKVDatabase::InsertLog(const TLogRow &row, qint64 devicesId)
{
    QSqlQuery insert = sql->Prepare(kInsertLog);
    const TNVXSQLResult result = InsertLogWith(insert, row, devicesId, false);
    insert.finish();
    return result;
}

TNVXSQLResult TKVDatabase::InsertLogWith(QSqlQuery &insert, const TLogRow &row, qint64 devicesId,
                                         bool inStore)
{
    if (devicesId < 0 || !row.IsValid()) {
        return TNVXSQLResult();
    }
    // By position, in the order of the statement's placeholders: looking each name up again for
    // every row of a set is a measurable part of storing it.
    insert.bindValue(0, QString::number(devicesId));
    insert.bindValue(1, QString::number(row.RecordNo().Value()));
    for (int column = 0; column <= TLogRow::ImageName3Column; ++column) {
        insert.bindValue(2 + column, row.Column(column));
    }
    insert.bindValue(13, row.OffsetFromUtc());

    TNVXSQLResult result = TNVXSQLResult::FromExec(insert);
    if (!result.IsOk()) {
        return result;
    }
    bool haveKey = false;
    qint64 key = -1;
    for (int slot = 0; slot < TLogRow::kImageCount && result.IsOk(); ++slot) {
        const TLogImage &image = row.ImageSlot(slot);
        if (!image.IsValid()) {
            continue;
        }
        // Before each photo, not each empty slot: a set without photos would otherwise spend
        // most of its time looking for events.
        if (inStore) {
            ProcessEventsOutsideTransaction(*sql);
        } else {
            QCoreApplication::processEvents();
        }
        if (!haveKey) {
            // A key that cannot be read skips this photo and is asked for again at the next.
            key = insert.lastInsertId().toLongLong(&haveKey);
            if (!haveKey) {
                continue;
            }
        }
        result = InsertImage(key, slot, image);
    }
    return result;
}

TNVXSQLResult TKVDatabase::InsertImage(qint64 deviceLogsId, int number, const TLogImage &image)
{
    QSqlQuery query = sql->Prepare("INSERT INTO DeviceImages (DeviceLogsID,imageNo,filename,data) "
                                   "VALUES (:DeviceLogsID,:imageNo,:filename,:data);");
    query.bindValue(":DeviceLogsID", qlonglong(deviceLogsId));
    query.bindValue(":imageNo", number);
    query.bindValue(":filename", image.FileName());
    query.bindValue(":data", image.Data());
    return TNVXSQLResult::FromExec(query);
}

TNVXSQLResult TKVDatabase::RemoveStoredLogs(TLog &log)
{
    if (log.Size() == 0) {
        return TNVXSQLResult::Success();
    }
    TLogQueryFilter filter;
    filter.serial = log.Name();
    filter.limit = -1;
    filter.flags = TLogQueryFilter::DateRange;
    log.DateSpan(filter.from, filter.to);

    TLog stored;
    const TNVXSQLResult result = GetLogs(stored, filter);
    if (result.IsOk() && stored.Size() > 0) {
        log.RemoveStoredDuplicates(stored);
    }
    return result;
}

TLastLogRecord TKVDatabase::GetLastLogRecord(const QString &serial)
{
    TLastLogRecord bookmark;
    QJsonObject json;
    const int column = DeviceStateTable().ColumnIndex(TLastLogRecord::ColumnName());
    if (DeviceStateTable().GetJsonColumn(json, column, "serial", serial).IsOk()) {
        bookmark.FromJson(json);
    }
    if (!bookmark.IsValid()) {
        TLogRow newest;
        if (GetNewestLogRow(newest, serial, false, TLogRowOptions()).IsOk()) {
            bookmark = TLastLogRecord::FromLogRow(newest);
        }
    }
    // A bookmark ahead of now comes from a badly set kiosk clock; trusting it would skip logs.
    // Compared as read on the clocks: the kiosk's local time and the settings' local time, with
    // no zone that could make a time in a skipped hour unreadable.
    const QDateTime now = LocalNow();
    if (bookmark.date.isValid() && bookmark.time.isValid()
        && WallClockMsecs(bookmark.date, bookmark.time)
               > WallClockMsecs(now.date(), now.time()) + kBookmarkAheadMsecs) {
        bookmark = TLastLogRecord();
    }
    return bookmark;
}

TNVXSQLResult TKVDatabase::SaveDownloadedLogs(const TLog &log, bool skipDuplicateCheck,
                                              bool inDeviceOrder)
{
    // A store started from the events of another store would join its transaction.
    if (!sql->Refusal().isEmpty()) {
        return TNVXSQLResult::Failure(sql->Refusal());
    }
    TLog copy = log;
    const QString serial = copy.Name();

    qint64 devicesId = -1;
    const QMap<qint64, QString> devices = DeviceStateTable().GetIdNameMap();
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        if (it.value() == serial) {
            devicesId = it.key();
            break;
        }
    }
    if (devicesId < 0) {
        return TNVXSQLResult();
    }

    if (!skipDuplicateCheck) {
        // Without knowing what is stored, storing would add duplicates.
        const TNVXSQLResult removed = RemoveStoredLogs(copy);
        if (!removed.IsOk()) {
            return removed;
        }
    }

    const TUnitsOfMeasure units = settings ? settings->UnitsOfMeasure() : copy.Units();
    if (copy.Units() != units) {
        copy.ConvertUnits(units);
    }

    TLocationConfig location;
    const TNVXSQLResult found
        = sql->SelectFirst(LocationConfigTable().SelectBySerialQuery(), {serial});
    if (found.IsOk()) {
        LocationConfigTable().FromRecordMap(TNVXSQLBase::RecordToMap(found.Record()), location);
    }
    copy.ApplyTimeZone(location.TimeZone(settings ? settings->TimeZone()
                                                  : QTimeZone::systemTimeZone()));

    if (!inDeviceOrder) {
        copy.SortForDatabase();
    }
    if (copy.Size() == 0) {
        return TNVXSQLResult::Success();
    }

    TNVXSQLResult result;
    {
        TNVXSQLTransaction transaction(*sql);
        if (!transaction.IsOpen()) {
            return transaction.BeginResult();
        }
        QSqlQuery insert = sql->Prepare(kInsertLog);
        for (const TLogRow &row : copy) {
            result = InsertLogWith(insert, row, devicesId, true);
            if (!result.IsOk()) {
                break;
            }
            ProcessEventsOutsideTransaction(*sql);
        }
        insert.finish();
        // Committed only when every row was stored; any failure takes the whole set back.
        result = transaction.End(result);
    }
    if (!result.IsOk() || !inDeviceOrder) {
        return result;
    }

    const TLastLogRecord bookmark = TLastLogRecord::FromLogRow(copy.Back());
    if (bookmark.IsValid()) {
        const QString json = QString::fromUtf8(QJsonDocument(bookmark.ToJson()).toJson());
        const int column = DeviceStateTable().ColumnIndex(TLastLogRecord::ColumnName());
        if (!DeviceStateTable().SetColumnValue(json, column, "serial", serial).IsOk()) {
            return TNVXSQLResult::Failure("Failed to set log info");
        }
    }
    return result;
}

TNVXSQLResult TKVDatabase::PurgeImagesBefore(const QDate &date)
{
    return sql->Execute("DELETE FROM DeviceImages WHERE DeviceImages.deviceimagesid IN (SELECT "
                        "deviceimagesid FROM DeviceImages LEFT JOIN DeviceLogs ON "
                        "DeviceImages.DeviceLogsID = DeviceLogs.DeviceLogsID WHERE "
                        "DeviceLogs.date <= ? ) ",
                        {date.toString(Qt::ISODate)});
}

TNVXSQLResult TKVDatabase::PurgeLogsBefore(const QDate &date)
{
    return sql->Execute("DELETE FROM DeviceLogs WHERE date <= ? ", {date.toString(Qt::ISODate)});
}

TNVXSQLResult TKVDatabase::PurgeEventsBefore(const QDate &date)
{
    return sql->Execute("DELETE FROM EventLog WHERE timeStamp <= ? ", {date.toString(Qt::ISODate)});
}

TNVXSQLResult TKVDatabase::DeleteAllImages()
{
    return sql->Execute("DELETE FROM DeviceImages ");
}

TNVXSQLResult TKVDatabase::DeleteAllLogs()
{
    return sql->Execute("DELETE FROM DeviceLogs ");
}

TNVXSQLResult TKVDatabase::DeleteAllEvents()
{
    return sql->Execute("DELETE FROM EventLog ");
}

} // namespace Kestrova::Database
