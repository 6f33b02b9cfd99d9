// The reading half of the log store of the database object: stored DeviceLogs rows back into
// log rows with their photos, log queries, single rows and a person's earlier tests.

#include "database/TKVDatabase.h"

#include "database/boundquery.h"
#include "database/logfields.h"
#include "foundation/TKVSettingsBase.h"

#include <QCoreApplication>
#include <QSqlRecord>

namespace Kestrova::Database {

namespace {

// The DeviceLogs columns of a log row, in the row's column order 0 to 11.
const char *const kLogColumns[TLogRow::kColumnCount] = {
    "date",      "time",     "serial",     "type",       "outcome",    "result",
    "firstName", "lastName", "imageName1", "imageName2", "imageName3", "offsetFromUTC",
};

} // namespace

// The key comes first and recordNo second: RemoveStoredLogs reads recordNo by position as
// value(1), so a new column belongs at the end. LogRowFromRecord finds the columns by name, so
// whatever SelectColumn makes of the time must still be called "time".
QString LogSelectList(const TNVXSQLBase &sql)
{
    return "DeviceLogsID,recordNo,date," + sql.SelectColumn("time", TNVXSQLColumn::Time)
           + ",serial,type,outcome,result,firstName,lastName,imageName1,imageName2,imageName3, "
             "offsetFromUTC";
}

// Fills the photo slots of a row that is already built. imageNo is the slot itself, counted from 0
// as InsertImage stores it. The file name columns of the row are left alone here.
TNVXSQLResult TKVDatabase::LoadImages(TLogRow &row, qint64 deviceLogsId)
{
    TNVXSQLResult result;
    QSqlQuery query = RunBound(*sql,
                               "SELECT imageNo, filename, data FROM DeviceImages WHERE "
                               "DeviceLogsID = ?;",
                               {qlonglong(deviceLogsId)}, result);
    while (query.next()) {
        row.SetImage(query.value(0).toInt(),
                     TLogImage(query.value(1).toString(), query.value(2).toByteArray()));
    }
    return result;
}

// Takes the key of the photo, not of its log row. Any result that is not ok gives a default
// TLogImage, so the caller cannot tell a failed query from a missing photo.
TLogImage TKVDatabase::GetImage(qint64 deviceImagesId)
{
    QSqlQuery query = sql->Prepare("SELECT * FROM DeviceImages WHERE DeviceImagesID = "
                                   ":DeviceImagesID");
    query.bindValue(":DeviceImagesID", QString::number(deviceImagesId));
    const TNVXSQLResult found = TNVXSQLResult::FromSelect(query);
    if (!found.IsOk()) {
        return TLogImage();
    }
    return TLogImage(found.Record().value("filename").toString(),
                     found.Record().value("data").toByteArray());
}

TLogRow TKVDatabase::LogRowFromRecord(const QSqlRecord &record, const TLogRowOptions &options)
{
    // Reads the clock for each call, which suits single rows; loops over many rows take the
    // overload below with one moment for all of them.
    return LogRowFromRecord(record, options, TKVSettingsBase::ClockNow().toLocalTime());
}

TLogRow TKVDatabase::LogRowFromRecord(const QSqlRecord &record, const TLogRowOptions &options,
                                      const QDateTime &localNow)
{
    // Unknown stands for a query that did not select recordNo at all.
    TLogRow row(record.contains("recordNo") ? record.value("recordNo").toInt()
                                            : TLogRecordNo::Unknown);
    for (int column = 0; column < TLogRow::kColumnCount; ++column) {
        row.SetColumn(column, record.value(kLogColumns[column]).toString());
    }
    for (int slot = 0; slot < TLogRow::kImageCount; ++slot) {
        // Slot 0 reads image1Filename and image1Data, slot 2 image3Filename and image3Data: the
        // aliases of the join in GetLogs. A record without these columns, or with NULL from the
        // outer join, gives an empty name and the slot is skipped.
        const QString prefix = "image" + QString::number(slot + 1);
        const QString fileName = record.value(prefix + "Filename").toString();
        if (fileName.isEmpty()) {
            continue;
        }
        row.SetImage(slot, TLogImage(fileName, record.value(prefix + "Data").toByteArray()));
        // The photo's own file name replaces the one read from the log row's column.
        row.SetColumn(TLogRow::ImageName1Column + slot, fileName);
        QCoreApplication::processEvents();
    }
    row.SetUnits(options.units);
    row.Normalise(localNow);
    // Comes after Normalise, as FillUserNames may replace the names and then normalises the row
    // again itself.
    if (options.lookUpUserNames) {
        FillUserNames(row, options.unknownWhenMissing);
    }
    return row;
}

// The stored first name is the key GetUser looks by, and a hit overwrites it with the user's first
// name. Run twice on one row, the second look-up would go by that new name.
void TKVDatabase::FillUserNames(TLogRow &row, bool unknownWhenMissing)
{
    if (!row.IsSubjectTest()) {
        return;
    }
    TDBUser user;
    if (GetUser(user, row.FirstName()).IsOk()) {
        row.SetColumn(TLogRow::FirstNameColumn, user.FirstName());
        row.SetColumn(TLogRow::LastNameColumn, user.LastName());
    } else if (unknownWhenMissing) {
        // Reached on any GetUser result that is not ok, a failed query as much as a user who is
        // gone.
        row.SetColumn(TLogRow::FirstNameColumn, QStringLiteral("Unknown"));
        row.SetColumn(TLogRow::LastNameColumn, QString());
    } else {
        return;
    }
    row.Normalise();
}

// The two forms differ in their columns and order, so callers must read the record by name. Both
// hold DeviceLogsID, which GetNewestLogRow needs for the photos.
QString TKVDatabase::RowFields() const
{
    // SQLite's own values read as they are.
    return IsSQLite() ? QStringLiteral("*") : LogSelectList(*sql);
}

TNVXSQLResult TKVDatabase::GetLogRow(TLogRow &row, qint64 deviceLogsId, bool withPhotos,
                                     const TLogRowOptions &options)
{
    const TNVXSQLResult found
        = sql->SelectFirst("SELECT " + RowFields() + " FROM DeviceLogs WHERE DeviceLogsID = ?",
                           {qlonglong(deviceLogsId)});
    // On failure the caller's row keeps what it held before.
    if (!found.IsOk()) {
        return found;
    }
    row = LogRowFromRecord(found.Record(), options);
    if (withPhotos && row.IsValid()) {
        // The row is already filled by now, so a failure returned from here concerns only its
        // photos.
        return LoadImages(row, deviceLogsId);
    }
    return found;
}

// Newest means stored last, by the highest DeviceLogsID, and not the latest date: a kiosk with a
// wrong clock may have older rows with later dates. An unknown serial makes the inner queries
// NULL, which matches no row.
TNVXSQLResult TKVDatabase::GetNewestLogRow(TLogRow &row, const QString &serial, bool withPhotos,
                                           const TLogRowOptions &options)
{
    const TNVXSQLResult found = sql->SelectFirst(
        "SELECT " + RowFields()
            + " from DeviceLogs WHERE DeviceLogsID = (SELECT MAX(DeviceLogsID) FROM DeviceLogs "
              "WHERE DevicesID = (SELECT DevicesID FROM Devices WHERE serial = ?));",
        {serial});
    if (!found.IsOk()) {
        return found;
    }
    row = LogRowFromRecord(found.Record(), options);
    if (withPhotos && row.IsValid()) {
        return LoadImages(row, found.Record().value("DeviceLogsID").toLongLong());
    }
    return found;
}

// The text holds one placeholder for the serial, or none for SingleRow, and GetLogs must bind to
// match. SingleRow also leaves out every other condition, the order and the limit.
QString TKVDatabase::BuildLogFilterClause(const TNVXSQLBase &sql, const TLogQueryFilter &filter)
{
    if (filter.Has(TLogQueryFilter::SingleRow)) {
        return " WHERE DeviceLogsID = " + QString::number(filter.deviceLogsId) + " ";
    }
    // The serial is the one value bound; dates are the program's own ISO texts.
    QString clause = " WHERE DevicesID = (SELECT DevicesID FROM Devices WHERE serial = ?) ";
    if (filter.Has(TLogQueryFilter::NoMulti)) {
        clause += "AND type <> 'MULTI' ";
    }
    const bool ascending = filter.Has(TLogQueryFilter::Ascending);
    // Both ends are included, and an invalid end leaves that side open. Even with both open, this
    // flag changes the order from storing order to date and time.
    if (filter.Has(TLogQueryFilter::DateRange)) {
        if (filter.from.isValid()) {
            clause += "AND date >='" + filter.from.toString(Qt::ISODate) + "' ";
        }
        if (filter.to.isValid()) {
            clause += "AND date <='" + filter.to.toString(Qt::ISODate) + "' ";
        }
        const QString time = sql.OrderColumn("DeviceLogs", "time", TNVXSQLColumn::Time);
        clause += ascending ? " ORDER BY date ASC, " + time + " ASC "
                            : " ORDER BY date DESC, " + time + " DESC ";
    } else {
        clause += QString(" ORDER BY DeviceLogsID ") + (ascending ? "ASC" : "DESC") + " ";
    }
    // The limit applies after the ordering, so a limit of 10 with Ascending keeps the ten oldest
    // rows, not the newest ten in reverse.
    return clause + sql.LimitClause(filter.limit, 0) + " ";
}

TNVXSQLResult TKVDatabase::GetLogs(TLog &log, const TLogQueryFilter &filter)
{
    // Replaced before the query runs, so a failed query leaves an empty log and not the caller's
    // former rows.
    log = TLog(filter.serial);
    // The log says the unit its rows are in, so a later conversion starts from the right one.
    log.AssignUnits(filter.options.units);

    const QString clause = BuildLogFilterClause(*sql, filter);
    QString text;
    // Outer joins keep rows that lack photos. Each join must find at most one photo per slot: two
    // DeviceImages rows with the same imageNo would return their log row twice.
    if (filter.Has(TLogQueryFilter::WithPhotos)) {
        // The inner query picks the page in the filter's order; the outer one joins the three
        // photos of each row and always answers newest first.
        text = "SELECT l.*, i1.filename AS image1Filename, i1.data AS image1Data,i2.filename AS "
               "image2Filename, i2.data AS image2Data,i3.filename AS image3Filename, i3.data AS "
               "image3Data FROM ( SELECT "
               + LogSelectList(*sql) + " FROM DeviceLogs " + clause
               + ") l LEFT OUTER JOIN DeviceImages i1 ON l.DeviceLogsID = i1.DeviceLogsID AND "
                 "i1.imageNo = 0 LEFT OUTER JOIN DeviceImages i2 ON l.DeviceLogsID = "
                 "i2.DeviceLogsID AND i2.imageNo = 1 LEFT OUTER JOIN DeviceImages i3 ON "
                 "l.DeviceLogsID = i3.DeviceLogsID AND i3.imageNo = 2 "
               + " ORDER BY date DESC, time DESC " + sql->LimitClause(filter.limit, 0) + " ";
    } else {
        text = "SELECT " + LogSelectList(*sql) + " FROM DeviceLogs " + clause;
    }

    QVariantList values;
    // The clause for a single row has no placeholder, so nothing may be bound for it.
    if (!filter.Has(TLogQueryFilter::SingleRow)) {
        values << filter.serial;
    }
    TNVXSQLResult result;
    QSqlQuery query = RunBound(*sql, text, values, result);
    // Read once, so that all rows are normalised against the same moment however long the loop
    // takes.
    const QDateTime localNow = TKVSettingsBase::ClockNow().toLocalTime();
    while (query.next()) {
        const TLogRow row = LogRowFromRecord(query.record(), filter.options, localNow);
        // Invalid rows are dropped without an error, so the log can hold fewer rows than the query
        // returned.
        if (row.IsValid()) {
            log.AppendRow(row);
        }
        // Pending events run while the log is only partly filled.
        QCoreApplication::processEvents();
    }
    return result;
}

// Looks across all kiosks, as no serial is asked for, and matches the names exactly as stored. The
// given test is among the times if it is stored and reaches the limit. The query sets no order, so
// callers must not rely on one.
TNVXSQLResult TKVDatabase::GetRecentTestTimes(QList<QDateTime> &times, const TLogRow &row,
                                              const TConcentration &limit)
{
    times.clear();
    // Whole days, the first included: for a test on 10 March every matching row from 8 March on
    // counts, whatever its time. There is no upper end, so later rows count too.
    const QString since = row.Date().addDays(-2).toString(Qt::ISODate);
    // The result is compared as text, as the column holds it.
    TNVXSQLResult result;
    QSqlQuery query = RunBound(*sql,
                               "SELECT date, " + sql->SelectColumn("time", TNVXSQLColumn::Time)
                                   + ", offsetFromUTC FROM DeviceLogs WHERE firstName = ? AND "
                                     "lastName = ? AND date >= ? AND result >= ?",
                               {row.FirstName(), row.LastName(), since, limit.ToString(0)}, result);
    while (query.next()) {
        // Each row's own stored offset turns its local date and time into a moment, so tests from
        // kiosks in different zones can be compared.
        times.append(DateTimeFromOffset(QDate::fromString(query.value(0).toString(), Qt::ISODate),
                                        QTime::fromString(query.value(1).toString(), Qt::ISODate),
                                        query.value(2).toInt()));
    }
    return result;
}

} // namespace Kestrova::Database
