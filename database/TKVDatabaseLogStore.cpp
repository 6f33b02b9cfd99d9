// The writing half of the log store of the database object: downloaded log sets stored in one
// transaction, single rows with their photos, the kiosk's bookmark, purging and clearing.

#include "database/TKVDatabase.h"

#include "database/TDeviceStateTable.h"
#include "database/TLocationConfigTable.h"
#include "database/boundquery.h"
#include "database/logfields.h"
#include "database/schematables.h"
#include "foundation/TKVSettingsBase.h"
#include "records/TLastLogRecord.h"
#include "records/TLogRecordKey.h"
#include "records/TLogZoneOffsets.h"
#include "sql/TNVXSQLInsert.h"
#include "sql/TNVXSQLTransaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSet>
#include <QSqlRecord>

#include <algorithm>

namespace Kestrova::Database {

namespace {

const QString kInsertLog = QStringLiteral(
    "INSERT INTO DeviceLogs (DevicesID,recordNo,date,time,serial,type,outcome,result,firstName,"
    "lastName,imageName1,imageName2,imageName3,offsetFromUTC) VALUES (:DevicesID,:recordNo,:date,"
    ":time,:serial,:type,:outcome,:result,:firstName,:lastName,:imageName1,:imageName2,"
    ":imageName3,:offsetFromUTC)");

// A bookmark further ahead of now than this comes from a badly set kiosk clock.
constexpr qint64 kBookmarkAheadMsecs = 24 * 3600 * 1000;
// How long before a kiosk's record the kiosk's clock as last read may still read.
constexpr qint64 kClockReadLateMsecs = 3600 * 1000;

const QString kBusyStoring = QStringLiteral("Database busy storing downloaded logs");

// Rows a purge deletes per statement: each statement holds its locks that briefly, and below
// the count at which SQL Server takes a lock on the whole table instead, so the log pages of
// other computers wait at most for one batch.
constexpr int kPurgeBatchRows = 1000;

// How often a store lets the thread's events run between its rows.
constexpr qint64 kEventIntervalMs = 10;

// Runs the thread's pending events while a store's transaction is open, so that its progress and
// cancel go on. Work that reaches the connection meanwhile (a timer, a queued call) is refused
// with a clear error instead of joining the transaction and being rolled back with it unseen.
//
// Only where readers never wait for the store (SQLite's WAL). SQL Server's READ COMMITTED makes
// a read of the store's uncommitted rows wait for its commit; a read started from these events
// on another connection, such as the log page's, would wait for the store while the store waits
// for it on this thread, without end. There the store runs no events until it is committed.
void ProcessEventsOutsideTransaction(TNVXSQLBase &sql)
{
    if (sql.Settings().Type() != TNVXSQLSettings::TypeSQLite) {
        return;
    }
    const QString before = sql.Refusal();
    sql.SetRefusal(kBusyStoring);
    QCoreApplication::processEvents();
    sql.SetRefusal(before);
}

// The moment of the kiosk's row stored last, when the log's first row lies in an hour that the
// zone shows twice and follows that row in record order (the next record number, or rows
// without numbers); invalid otherwise. Only such a first row needs it, to tell its pass: every
// later row has the rows before it in the log.
QDateTime StoredMomentBefore(TKVDatabase &database, const TLog &log, const QTimeZone &zone)
{
    TLogRow stored;
    if (log.Size() == 0 || OffsetsInZone(log.Front().Date(), log.Front().Time(), zone).count < 2
        || !database.GetNewestLogRow(stored, log.Name(), false, TLogRowOptions()).IsOk()
        || !stored.IsValid()) {
        return QDateTime();
    }
    const TLogRecordNo storedNo = stored.RecordNo();
    const TLogRecordNo firstNo = log.Front().RecordNo();
    if (storedNo.IsValid() && firstNo.IsValid() && storedNo.Add(1) != firstNo.Value()) {
        return QDateTime();
    }
    return stored.DateTimeWithOffset();
}

} // namespace

TNVXSQLResult TKVDatabase::InsertLog(const TLogRow &row, qint64 devicesId)
{
    const std::unique_ptr<TNVXSQLInsert> insert = sql->PrepareInsert(kInsertLog);
    return InsertLogWith(*insert, row, devicesId, false);
}

TNVXSQLResult TKVDatabase::InsertLogWith(TNVXSQLInsert &insert, const TLogRow &row,
                                         qint64 devicesId, bool inStore)
{
    if (devicesId < 0 || !row.IsValid()) {
        return TNVXSQLResult();
    }
    // By position, in the order of the statement's placeholders.
    insert.BindInteger(0, devicesId);
    insert.BindInteger(1, row.RecordNo().Value());
    // Where the database holds texts to their columns' sizes, a longer one is cut rather than
    // failing the row and the whole store with it.
    const bool fit = sql->KeepsTextSizes();
    const QString described = fit ? "record " + QString::number(row.RecordNo().Value()) + " of "
                                        + row.Column(TLogRow::SerialColumn) + " at "
                                        + row.Column(TLogRow::DateColumn) + " "
                                        + row.Column(TLogRow::TimeColumn)
                                  : QString();
    const auto &columns = DeviceLogsBaseTable().Columns();
    for (int column = 0; column <= TLogRow::ImageName3Column; ++column) {
        // The table's columns from date on are the row's, in its order.
        insert.BindText(2 + column,
                        fit ? sql->FitText(DeviceLogsBaseTable().Name(),
                                           columns.at(static_cast<std::size_t>(3 + column)),
                                           row.Column(column), described)
                            : row.Column(column));
    }
    insert.BindInteger(13, row.OffsetFromUtc());

    TNVXSQLResult result = insert.Exec();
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
            // Without the row's key its photos cannot be stored: the store fails rather than
            // keep the row without them.
            haveKey = insert.LastInsertId(key);
            if (!haveKey) {
                return TNVXSQLResult::Failure(
                    QStringLiteral("The key of a stored log row could not be read, so its photos "
                                   "could not be stored"));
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
    query.bindValue(":filename", sql->FitText(DeviceImagesTable().Name(),
                                              DeviceImagesTable().Columns().at(3), image.FileName(),
                                              "photo " + QString::number(number) + " of log row "
                                                  + QString::number(deviceLogsId)));
    query.bindValue(":data", image.Data());
    return TNVXSQLResult::FromExec(query);
}

TNVXSQLResult TKVDatabase::RemoveStoredLogs(TLog &log)
{
    // A stored row matches a downloaded one only at the same date and time, so only the stored
    // rows between the earliest and the latest of the set are read: each piece of a
    // synchronisation reads its own stretch of time, not every row of its days again.
    bool any = false;
    TLogRecordKey earliest;
    TLogRecordKey latest;
    QSet<qint32> numbers;
    bool numbered = true;
    for (const TLogRow &row : log) {
        const TLogRecordKey key = TLogRecordKey::Of(row);
        if (!key.HasDateTime()) {
            continue;
        }
        numbered = numbered && key.recordNo >= 0;
        numbers.insert(key.recordNo);
        if (!any || key.WallClockMsecs() < earliest.WallClockMsecs()) {
            earliest = key;
        }
        if (!any || key.WallClockMsecs() > latest.WallClockMsecs()) {
            latest = key;
        }
        any = true;
    }
    if (!any) {
        return TNVXSQLResult::Success();
    }
    const QString firstDate = earliest.date.toString(Qt::ISODate);
    const QString lastDate = latest.date.toString(Qt::ISODate);
    const QString firstTime = earliest.time.toString(QStringLiteral("HH:mm:ss"));
    const QString lastTime = latest.time.toString(QStringLiteral("HH:mm:ss"));
    // Each part a range of the date and time index.
    QString stretch;
    QVariantList values{log.Name()};
    if (firstDate == lastDate) {
        stretch = QStringLiteral("date = ? AND time >= ? AND time <= ?");
        values << firstDate << firstTime << lastTime;
    } else {
        stretch = QStringLiteral("(date = ? AND time >= ?) OR (date > ? AND date < ?) OR "
                                 "(date = ? AND time <= ?)");
        values << firstDate << firstTime << firstDate << lastDate << lastDate << lastTime;
    }
    TNVXSQLResult result;
    QSqlQuery query = RunBound(*sql,
                               "SELECT " + LogSelectList(*sql)
                                   + " FROM DeviceLogs WHERE DevicesID = (SELECT DevicesID FROM "
                                     "Devices WHERE serial = ?) AND ("
                                   + stretch + ")",
                               values, result);
    TLog stored(log.Name());
    const TLogRowOptions options;
    const QDateTime localNow = TKVSettingsBase::ClockNow().toLocalTime();
    while (query.next()) {
        // Numbered rows match only stored rows of their numbers: the others of the stretch (a
        // ring whose records share one day) need not be made into rows.
        if (numbered && !numbers.contains(query.value(1).toInt())) {
            continue;
        }
        const TLogRow row = LogRowFromRecord(query.record(), options, localNow);
        if (row.IsValid()) {
            stored.AppendRow(row);
        }
    }
    query.finish();
    if (result.IsOk() && stored.Size() > 0) {
        log.RemoveStoredDuplicates(stored);
    }
    return result;
}

namespace {

// The columns a row stamped with the present is told by, as stored: all but the date and time,
// the serial (the kiosk's own) and the offset from UTC.
QString RereadTexts(const QStringList &texts)
{
    return texts.join(QChar(0x1f));
}

QString RereadTexts(const TLogRow &row)
{
    QStringList texts;
    for (int column = TLogRow::TypeColumn; column <= TLogRow::ImageName3Column; ++column) {
        texts << row.Column(column);
    }
    return RereadTexts(texts);
}

} // namespace

TNVXSQLResult TKVDatabase::RemoveRereadLogs(TLog &log, TRereadCopies &copies)
{
    for (const TLogRow &row : log) {
        const TLogRecordKey key = TLogRecordKey::Of(row);
        if (key.HasDateTime()) {
            copies.readMoments.insert(key.WallClockMsecs());
        }
    }
    TNVXSQLResult result = RemoveStoredLogs(log);
    if (!result.IsOk() || log.Size() == 0 || !copies.synced.IsValid()) {
        return result;
    }
    // Only a record the kiosk wrote up to the one last synchronised can have been stored. The
    // clock may be read a poll late.
    const qint64 syncedMsecs = WallClockMsecs(copies.synced.date, copies.synced.time);
    const qint64 clockMsecs = WallClockMsecs(copies.kioskClock.date(), copies.kioskClock.time());
    if (clockMsecs == 0 || clockMsecs < syncedMsecs - kClockReadLateMsecs) {
        return result;
    }
    const auto before = [syncedMsecs](const TLogRow &row) {
        const qint64 written = WallClockMsecs(row.WrittenDate(), row.WrittenTime());
        return written != 0 && written <= syncedMsecs;
    };
    if (std::none_of(log.begin(), log.end(), before)) {
        return result;
    }
    if (!copies.looked) {
        copies.looked = true;
        result = LoadStampedCopies(log.Name(), copies);
        if (!result.IsOk()) {
            return result;
        }
    }
    if (!copies.applies) {
        return result;
    }
    // Compared in the unit they were stored in.
    TLog stored = log;
    const TUnitsOfMeasure units = settings ? settings->UnitsOfMeasure() : stored.Units();
    if (stored.Units() != units) {
        stored.ConvertUnits(units);
    }
    QSet<int> matched;
    for (int index = 0; index < stored.Size(); ++index) {
        const TLogRow &row = stored.Row(index);
        if (!before(row)) {
            continue;
        }
        const auto found = copies.copies.find(RereadTexts(row));
        if (found == copies.copies.end()) {
            continue;
        }
        // A stamp given to this record lies two days or more before the date and time it has
        // on the kiosk. The earliest such stored row is taken, as the kiosk's records were
        // stored in the order it wrote them.
        const qint64 latestStamp
            = WallClockMsecs(row.WrittenDate(), row.WrittenTime()) - TLogRow::kStampAheadMsecs;
        for (TRereadCopies::TCopy &copy : *found) {
            if (copy.storedMsecs > latestStamp) {
                break;
            }
            if (!copy.claimed && !copies.readMoments.contains(copy.storedMsecs)) {
                copy.claimed = true;
                matched.insert(index);
                break;
            }
        }
    }
    for (int index = log.Size() - 1; index >= 0; --index) {
        if (matched.contains(index)) {
            log.RemoveRow(index);
        }
    }
    return result;
}

TNVXSQLResult TKVDatabase::LoadStampedCopies(const QString &serial, TRereadCopies &copies)
{
    // Only where the kiosk dated the record last synchronised two days or more after the newest
    // stored row, the moment of that synchronisation: a kiosk whose clock was right then had
    // its rows stored at their own dates and times, and older rows of its texts are other
    // records.
    TLogRow newest;
    const TNVXSQLResult found = GetNewestLogRow(newest, serial, false, TLogRowOptions());
    const qint64 syncedMsecs = WallClockMsecs(copies.synced.date, copies.synced.time);
    const qint64 newestMsecs = WallClockMsecs(newest.WrittenDate(), newest.WrittenTime());
    if (!found.IsOk() || !newest.IsValid() || newestMsecs == 0
        || syncedMsecs < newestMsecs + TLogRow::kStampAheadMsecs) {
        return TNVXSQLResult::Success();
    }
    copies.applies = true;
    const qint64 latestStamp = syncedMsecs - TLogRow::kStampAheadMsecs;
    const QDate lastDate = copies.synced.date.addDays(-2);
    TNVXSQLResult result;
    QSqlQuery query = RunBound(
        *sql,
        "SELECT date, " + sql->SelectColumn("time", TNVXSQLColumn::Time)
            + ", type, outcome, result, firstName, lastName, imageName1, imageName2, imageName3 "
              "FROM DeviceLogs WHERE DevicesID = (SELECT DevicesID FROM Devices WHERE serial = ?) "
              "AND date <= ?",
        {serial, lastDate.toString(Qt::ISODate)}, result);
    while (query.next()) {
        const qint64 storedMsecs
            = WallClockMsecs(QDate::fromString(query.value(0).toString(), Qt::ISODate),
                             QTime::fromString(query.value(1).toString(), Qt::ISODate));
        if (storedMsecs == 0 || storedMsecs > latestStamp) {
            continue;
        }
        QStringList texts;
        for (int column = 2; column < 10; ++column) {
            texts << query.value(column).toString();
        }
        copies.copies[RereadTexts(texts)].push_back(TRereadCopies::TCopy{storedMsecs, false});
    }
    query.finish();
    for (auto &stamps : copies.copies) {
        std::stable_sort(stamps.begin(), stamps.end(),
                         [](const TRereadCopies::TCopy &a, const TRereadCopies::TCopy &b) {
                             return a.storedMsecs < b.storedMsecs;
                         });
    }
    return result;
}

TLastLogRecord TKVDatabase::GetLastLogRecord(const QString &serial, TBookmarkUse use)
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
    if (use == TBookmarkUse::CheckedWithKiosk) {
        return bookmark;
    }
    // A bookmark ahead of now comes from a badly set kiosk clock; reading by its date would skip
    // logs. Compared as read on the clocks: the kiosk's local time and the settings' local
    // time, with no zone that could make a time in a skipped hour unreadable.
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
        return TNVXSQLResult::Failure("The database holds no Devices row for Kestrova " + serial);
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
    const QTimeZone zone
        = location.TimeZone(settings ? settings->TimeZone() : QTimeZone::systemTimeZone());
    copy.ApplyTimeZone(zone, inDeviceOrder ? StoredMomentBefore(*this, copy, zone) : QDateTime());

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
        const std::unique_ptr<TNVXSQLInsert> insert = sql->PrepareInsert(kInsertLog);
        // Events run after the first row and then whenever a while has passed: often enough
        // for a progress dialog and its Cancel button, not so often that looking for them
        // costs more than storing the rows.
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        bool first = true;
        for (const TLogRow &row : copy) {
            result = InsertLogWith(*insert, row, devicesId, true);
            if (!result.IsOk()) {
                break;
            }
            if (first || sinceEvents.elapsed() >= kEventIntervalMs) {
                ProcessEventsOutsideTransaction(*sql);
                sinceEvents.restart();
                first = false;
            }
        }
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
        const TNVXSQLResult moved
            = DeviceStateTable().SetColumnValue(json, column, "serial", serial);
        if (!moved.IsOk()) {
            return TNVXSQLResult::Failure("Failed to set log info: " + moved.ErrorText());
        }
    }
    return result;
}

TNVXSQLResult TKVDatabase::PurgeImagesBefore(const QDate &date, qint64 *deleted)
{
    return sql->DeleteInBatches(QStringLiteral("DeviceImages"), QStringLiteral("DeviceImagesID"),
                                QStringLiteral("DeviceLogsID IN (SELECT DeviceLogsID FROM "
                                               "DeviceLogs WHERE date <= ?)"),
                                {date.toString(Qt::ISODate)}, kPurgeBatchRows, deleted);
}

TNVXSQLResult TKVDatabase::PurgeLogsBefore(const QDate &date, qint64 *deleted)
{
    return sql->DeleteInBatches(QStringLiteral("DeviceLogs"), QStringLiteral("DeviceLogsID"),
                                QStringLiteral("date <= ?"), {date.toString(Qt::ISODate)},
                                kPurgeBatchRows, deleted);
}

TNVXSQLResult TKVDatabase::PurgeEventsBefore(const QDate &date, qint64 *deleted)
{
    // Up to the end of the day where the program is. SQLite compares the stamps as the texts
    // they are stored as, each of which sorts before the next day's date while it is of the day
    // or earlier; the server compares DATETIMEOFFSET values as moments, and takes a bare date
    // as its midnight in UTC, so it is given the next midnight with the program's offset.
    const QDate next = date.addDays(1);
    const QVariant end
        = IsSQLite() ? QVariant(next.toString(Qt::ISODate))
                     : QVariant(sql->DateTimeText(
                         QDateTime(next, QTime(0, 0),
                                   settings ? settings->TimeZone() : QTimeZone::systemTimeZone())));
    return sql->DeleteInBatches(QStringLiteral("EventLog"), QStringLiteral("EventLogID"),
                                QStringLiteral("timeStamp < ?"), {end}, kPurgeBatchRows, deleted);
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
