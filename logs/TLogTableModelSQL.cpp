#include "logs/TLogTableModelSQL.h"

#include "logs/TLogRecordPages.h"
#include "logs/boundedcache.h"
#include "logs/logtablepresentation.h"
#include "sql/TNVXSQLBase.h"
#include "sql/TNVXSQLColumn.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <unordered_map>

namespace Kestrova::Utility {

namespace {

// The DeviceLogs fields in the order the model selects them: row column c is field c + 3.
const char *const kFields[] = {
    "DeviceLogsID", "DevicesID",  "recordNo",   "date",       "time",
    "serial",       "type",       "outcome",    "result",     "firstName",
    "lastName",     "imageName1", "imageName2", "imageName3", "offsetFromUTC",
};
constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));
constexpr int kKeyField = 0;
constexpr int kRecordNoField = 2;
constexpr int kDateField = 3;
constexpr int kTimeField = 4;
constexpr int kFirstRowField = 3;
// Selected after the stored fields: the row's moment within its date, so that the date order
// follows the moments rows stand for and the second pass of a repeated hour comes after the
// first.
constexpr int kMomentField = kFieldCount;

// Caches of the converted rows and of the photos: enough for many screens and a few pages
// beyond, without growing with every row a long copy or scroll passes.
constexpr std::size_t kCachedRows = 16384;
constexpr std::size_t kCachedPhotoRows = 2048;
// Pages a whole-log copy reads with each statement.
constexpr int kCopyPagesPerRead = 16;

// The fields that the schema lets hold no value.
bool IsNullable(int field)
{
    return field >= 7 && field <= 13;
}

bool IsImageColumn(int rowColumn)
{
    return rowColumn >= TLogRow::ImageName1Column && rowColumn <= TLogRow::ImageName3Column;
}

// The seconds since midnight of the row's time less its offset from UTC: within one date, the
// order of the moments the rows stand for.
QString MomentInDay(const TNVXSQLBase &sql)
{
    return "(" + sql.SecondsOfDay(sql.OrderColumn("DeviceLogs", "time", TNVXSQLColumn::Time))
           + " - offsetFromUTC)";
}

// The condition of each filter type on the event type, in any letter case; empty for none.
QString TypeCondition(int filterType, const TNVXSQLBase &sql)
{
    const auto like = [&sql](const char *pattern, bool negated = false) {
        return sql.LikeCondition(QStringLiteral("type"), QLatin1String(pattern), negated);
    };
    switch (filterType) {
    case tLogTableModelInterface::FilterAllTests:
        return "(" + like("%test%") + " AND " + like("%calibration%", true) + ")";
    case tLogTableModelInterface::FilterFormalTests:
        return "(" + like("%calibration%") + " OR " + like("%formal test%") + ")";
    case tLogTableModelInterface::FilterCalibrations:
        return like("%calibration%");
    case tLogTableModelInterface::FilterQaTests:
    case tLogTableModelInterface::FilterQaTestsFactory:
        return like("%QA%");
    default:
        return QString();
    }
}

} // namespace

using TRowPhotos = std::array<TLogImage, TLogRow::kImageCount>;

class TLogTableModelSQL::tImpl : public QAbstractTableModel
{
public:
    tImpl(TLogTableModelSQL &owner, QObject *parent)
        : QAbstractTableModel(parent), owner(owner), noRow(TLogRecordNo::Unknown)
    {
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : pages.FetchedRows();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : LogViewColumnCount;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const QVariant value = LogCellData(owner, index, role);
        if (value.isValid() || role != Qt::EditRole || !index.isValid()) {
            return value;
        }
        // The stored value of the cell's field.
        const int field = ViewToRowColumn(index.column()) + kFirstRowField;
        return const_cast<tImpl *>(this)->RecordAt(index.row()).value(field);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        const QVariant value = LogHeaderData(owner, section, orientation, role);
        return value.isValid() ? value
                               : QAbstractTableModel::headerData(section, orientation, role);
    }
    bool canFetchMore(const QModelIndex &parent) const override
    {
        return !parent.isValid() && pages.CanFetchMore();
    }
    void fetchMore(const QModelIndex &parent) override
    {
        if (parent.isValid() || !pages.CanFetchMore()) {
            return;
        }
        const int first = pages.FetchedRows();
        const int count = pages.ReadNextPages(pagesPerRead);
        if (count == 0) {
            return;
        }
        beginInsertRows(QModelIndex(), first, first + count - 1);
        pages.CommitPending();
        endInsertRows();
    }
    // The view's own sorting.
    void sort(int column, Qt::SortOrder sortOrder) override
    {
        SetOrder(column, sortOrder);
        if (selectedOnce) {
            UpdateFilter();
        }
    }

    void SetOrder(int viewColumn, Qt::SortOrder sortOrder)
    {
        descending = sortOrder == Qt::DescendingOrder;
        const int column = ViewToRowColumn(viewColumn);
        if (column < 0) {
            orderFields = {kRecordNoField};
        } else if (column >= 1 && column + kFirstRowField < kFieldCount) {
            orderFields = {column + kFirstRowField};
        } else {
            orderFields = {kDateField, kMomentField};
        }
    }

    void UpdateFilter()
    {
        QStringList conditions{QStringLiteral("type <> 'MULTI'")};
        QVariantList values;
        if (!serial.isEmpty()) {
            conditions << QStringLiteral("serial = ?");
            values << serial;
        }
        const QString typeCondition = TypeCondition(filterType, owner.database.SQL());
        if (!typeCondition.isEmpty()) {
            conditions << typeCondition;
        }
        // The dates apart, so that pages in date order are bounded by the tighter of the
        // range and the row read last.
        TLogRecordPages::TRange dates{QLatin1String(kFields[kDateField]), QVariant(), QVariant()};
        if (from.isValid()) {
            dates.lowest = from.toString(Qt::ISODate);
        }
        if (to.isValid()) {
            dates.highest = to.toString(Qt::ISODate);
        }
        Select(conditions.join(QStringLiteral(" AND ")), values, dates);
    }

    void Select(const QString &condition, const QVariantList &values,
                const TLogRecordPages::TRange &dates)
    {
        QStringList fields;
        for (int field = 0; field < kFieldCount; ++field) {
            // The time as the database's dialect reads it back, under its own name.
            fields << owner.database.SQL().SelectColumn(
                QLatin1String(kFields[field]),
                field == kTimeField ? TNVXSQLColumn::Time : TNVXSQLColumn::NoType);
        }
        const TNVXSQLBase &sql = owner.database.SQL();
        fields << MomentInDay(sql) + " AS momentInDay";
        TLogRecordPages::TSelection selection;
        selection.select = "SELECT " + fields.join(',') + " FROM DeviceLogs";
        selection.condition = condition;
        selection.values = values;
        selection.range = dates;
        // The key last, so that rows with equal sort values keep one order and each read
        // starts exactly after the row read before.
        for (const int field : orderFields + QList<int>{kKeyField}) {
            // A time that SQLite cannot read gives no moment.
            selection.order << (field == kMomentField
                                    ? TLogRecordPages::TOrderField{MomentInDay(sql), field, true}
                                    : TLogRecordPages::TOrderField{
                                        sql.OrderColumn(QStringLiteral("DeviceLogs"),
                                                        QLatin1String(kFields[field]),
                                                        field == kTimeField
                                                            ? TNVXSQLColumn::Time
                                                            : TNVXSQLColumn::NoType),
                                        field, IsNullable(field)});
        }
        selection.descending = descending;
        // Only the date order (and the key's own) is served by an index: by its date.
        selection.keysFirst
            = !orderFields.isEmpty() && orderFields != QList<int>{kDateField, kMomentField};
        beginResetModel();
        photos.Clear();
        unreadPhotos.clear();
        rows.Clear();
        owner.ForgetThumbnails();
        selectedOnce = true;
        ++selections;
        pages.Select(owner.database.SQL(), selection);
        if (pages.ReadNextPages() > 0) {
            pages.CommitPending();
        }
        endResetModel();
    }

    // Rows past those fetched are fetched first, as the view would.
    QSqlRecord RecordAt(int row)
    {
        while (row >= pages.FetchedRows() && pages.CanFetchMore()) {
            fetchMore(QModelIndex());
        }
        return pages.Record(row);
    }
    bool IsPastEnd(int row) const { return row >= pages.FetchedRows() && !pages.CanFetchMore(); }

    const TLogRow &RowAt(int row)
    {
        if (const TLogRow *cached = rows.Find(row)) {
            return *cached;
        }
        TLogRow converted = Converted(RecordAt(row));
        if (!converted.IsValid()) {
            return noRow;
        }
        return rows.Insert(row, std::move(converted));
    }

    // The row of a stored record; invalid for an empty record or one without date or time.
    TLogRow Converted(const QSqlRecord &record)
    {
        if (record.isEmpty()) {
            return TLogRow(TLogRecordNo::Unknown);
        }
        Database::TLogRowOptions options;
        if (owner.settings) {
            options.units = owner.settings->UnitsOfMeasure();
        }
        options.lookUpUserNames = false;
        // "Now" is taken at most once a second: the local time reads the zone file each time.
        if (!nowTaken.isValid() || nowTaken.hasExpired(1000)) {
            localNow = TKVSettingsBase::ClockNow().toLocalTime();
            nowTaken.start();
        }
        return owner.database.LogRowFromRecord(record, options, localNow);
    }

    const TLogImage &ImageAt(int row, int viewColumn)
    {
        const int column = ViewToRowColumn(viewColumn);
        if (!IsImageColumn(column)) {
            return noImage;
        }
        bool isNumber = false;
        const qint64 id = PhotoRowKey(RecordAt(row), column, isNumber);
        if (!isNumber) {
            return noImage;
        }
        const std::size_t slot = std::size_t(column - TLogRow::ImageName1Column);
        const TRowPhotos *cached = photos.Find(id);
        if (!cached && !unreadPhotos.contains(id)) {
            ReadBlockPhotos(row);
            cached = photos.Find(id);
        }
        return cached ? (*cached)[slot] : noImage;
    }

    // The key of the row whose image column names a photo; not a number when it names none.
    static qint64 PhotoRowKey(const QSqlRecord &record, int column, bool &isNumber)
    {
        isNumber = false;
        const QString name = record.value(column + kFirstRowField).toString();
        if (name.isEmpty() || name == QLatin1String("IM_None")) {
            return 0;
        }
        return record.value(kKeyField).toLongLong(&isNumber);
    }

    // The keys of the records' rows that name a photo, each once.
    static QList<qint64> PhotoRowKeys(const std::vector<QSqlRecord> &records)
    {
        QList<qint64> ids;
        for (const QSqlRecord &record : records) {
            for (int column = TLogRow::ImageName1Column; column <= TLogRow::ImageName3Column;
                 ++column) {
                bool isNumber = false;
                const qint64 id = PhotoRowKey(record, column, isNumber);
                if (isNumber && (ids.isEmpty() || ids.constLast() != id)) {
                    ids << id;
                }
            }
        }
        return ids;
    }

    // The photos of the rows, in one statement, judged by their headers; a row without any
    // has none. Complete is false, and nothing is found, when the statement fails or cannot be
    // read to its end.
    std::unordered_map<qint64, TRowPhotos> ReadPhotos(const QList<qint64> &ids, bool &complete)
    {
        std::unordered_map<qint64, TRowPhotos> found;
        complete = true;
        if (ids.isEmpty()) {
            return found;
        }
        QStringList marks;
        for (int i = 0; i < ids.size(); ++i) {
            marks << QStringLiteral("?");
        }
        // In key order, so that of two photos with one number the later stored one counts.
        QSqlQuery query = owner.database.SQL().Prepare(
            "SELECT DeviceLogsID, imageNo, filename, data FROM DeviceImages WHERE DeviceLogsID IN ("
            + marks.join(',') + ") ORDER BY DeviceLogsID, imageNo, DeviceImagesID");
        query.setForwardOnly(true);
        for (const qint64 id : qAsConst(ids)) {
            query.addBindValue(qlonglong(id));
        }
        complete = query.exec();
        while (complete && query.next()) {
            bool isNumber = false;
            const int number = query.value(1).toInt(&isNumber);
            if (isNumber && number >= 0 && number < TLogRow::kImageCount) {
                found[query.value(0).toLongLong()][std::size_t(number)] = TLogImage::HeaderChecked(
                    query.value(2).toString(), query.value(3).toByteArray());
            }
        }
        // A read that stops at a row it cannot read ends with an error, not at the end.
        complete = complete && !query.lastError().isValid();
        query.finish();
        if (!complete) {
            found.clear();
        }
        return found;
    }

    // The photos of the block of rows around the row that name one and have none cached. A
    // failed read leaves them out of the cache and empty on the screen until the next
    // selection; a copy reads them again.
    void ReadBlockPhotos(int row)
    {
        const int first = row - row % TLogTableModelSQL::kPhotoBlockRows;
        const int end = std::min(first + TLogTableModelSQL::kPhotoBlockRows, pages.FetchedRows());
        std::vector<QSqlRecord> records;
        for (int r = first; r < end; ++r) {
            records.push_back(pages.Record(r));
        }
        QList<qint64> ids = PhotoRowKeys(records);
        ids.erase(std::remove_if(ids.begin(), ids.end(),
                                 [this](qint64 id) {
                                     return photos.Find(id) != nullptr || unreadPhotos.contains(id);
                                 }),
                  ids.end());
        bool complete = false;
        std::unordered_map<qint64, TRowPhotos> found = ReadPhotos(ids, complete);
        for (const qint64 id : qAsConst(ids)) {
            if (!complete) {
                unreadPhotos.insert(id);
                continue;
            }
            const auto photosOfRow = found.find(id);
            photos.Insert(id, photosOfRow == found.end() ? TRowPhotos() : photosOfRow->second);
        }
    }

    // The row with its photos, each judged by decoding it, as a copy must be. Photos the
    // screen could not read are read again; a row or photos that cannot be read fail the copy.
    TLogRowCopy RowWithImages(int row)
    {
        TLogRowCopy copy{RowAt(row), QString()};
        const QSqlRecord record = RecordAt(row);
        if (record.isEmpty()) {
            if (row >= 0 && row < pages.FetchedRows()) {
                copy.error = kLogReadFailed;
            }
            return copy;
        }
        for (int slot = 0; slot < TLogRow::kImageCount; ++slot) {
            bool isNumber = false;
            const qint64 id = PhotoRowKey(record, TLogRow::ImageName1Column + slot, isNumber);
            if (!isNumber) {
                copy.row.SetImage(slot, TLogImage());
                continue;
            }
            const TRowPhotos *cached = photos.Find(id);
            TRowPhotos read;
            if (!cached) {
                bool complete = false;
                std::unordered_map<qint64, TRowPhotos> found = ReadPhotos({id}, complete);
                if (!complete) {
                    copy.error = kLogReadFailed;
                    return copy;
                }
                read = found[id];
                photos.Insert(id, read);
                unreadPhotos.remove(id);
                cached = &read;
            }
            copy.row.SetImage(slot, (*cached)[std::size_t(slot)].Checked());
        }
        return copy;
    }

    // The rows from the first on, at most a block, with their photos judged by their headers:
    // read apart from the table's caches, so that a copy of any length keeps only a block or two
    // in memory. Rows without date or time are left out. Complete is false when the photos
    // could not be read.
    std::vector<TLogRow> ReadBlock(int first, int count, bool &complete)
    {
        std::vector<QSqlRecord> records;
        for (int row = first; row < first + count && !IsPastEnd(row); ++row) {
            records.push_back(RecordAt(row));
        }
        const std::unordered_map<qint64, TRowPhotos> found
            = ReadPhotos(PhotoRowKeys(records), complete);
        std::vector<TLogRow> block;
        block.reserve(records.size());
        for (const QSqlRecord &record : records) {
            TLogRow row = Converted(record);
            if (!row.IsValid()) {
                continue;
            }
            for (int slot = 0; slot < TLogRow::kImageCount; ++slot) {
                bool isNumber = false;
                const qint64 id = PhotoRowKey(record, TLogRow::ImageName1Column + slot, isNumber);
                const auto photosOfRow = isNumber ? found.find(id) : found.end();
                if (photosOfRow != found.end()) {
                    row.SetImage(slot, photosOfRow->second[std::size_t(slot)]);
                }
            }
            block.push_back(std::move(row));
        }
        return block;
    }

    TLogTableModelSQL &owner;
    // The fields of the order, before the key; none until a sort column is set.
    QList<int> orderFields;
    bool descending = false;
    int pagesPerRead = 1;
    int filterType = 0;
    QString serial;
    QDate from;
    QDate to;
    const TLogImage noImage;
    const TLogRow noRow;
    QDateTime localNow;
    QElapsedTimer nowTaken;
    TBoundedCache<qint64, TRowPhotos> photos{kCachedPhotoRows};
    // The rows whose photos could not be read for the screen: not asked for again until the
    // next selection.
    QSet<qint64> unreadPhotos;
    TBoundedCache<int, TLogRow> rows{kCachedRows};
    bool selectedOnce = false;
    quint64 selections = 0;
    TLogRecordPages pages;
};

TLogTableModelSQL::TLogTableModelSQL(const TNVXSQLSettings &connection,
                                     std::shared_ptr<TKVSettingsBase> settingsProvider,
                                     QObject *parent)
    : tLogTableModelInterface(parent),
      database(settingsProvider, connection),
      settings(std::move(settingsProvider)),
      impl(new tImpl(*this, parent))
{
}

TLogTableModelSQL::~TLogTableModelSQL()
{
    delete impl.data();
    settings.reset();
}

QAbstractItemModel *TLogTableModelSQL::ViewModel()
{
    return impl;
}

namespace {

// The kiosk a serial text names for the model: none (every kiosk) unless it is a whole number.
QString FilteredSerial(const QString &serial)
{
    static const QRegularExpression wholeNumber(QStringLiteral("^[0-9]+$"));
    return wholeNumber.match(serial).hasMatch() ? serial : QString();
}

} // namespace

void TLogTableModelSQL::SetFilter(int filterType, const QString &serial, const QDate &from,
                                  const QDate &to)
{
    impl->filterType = filterType;
    impl->from = from;
    impl->to = to;
    impl->serial = FilteredSerial(serial);
    impl->UpdateFilter();
}

QString TLogTableModelSQL::ReadError() const
{
    return impl->pages.ReadError();
}

QDate TLogTableModelSQL::NewestDate(const QString &serial)
{
    const QString kiosk = FilteredSerial(serial);
    QString statement = QStringLiteral("SELECT MAX(date) FROM DeviceLogs WHERE type <> 'MULTI'");
    QVariantList values;
    if (!kiosk.isEmpty()) {
        statement += QStringLiteral(" AND serial = ?");
        values << kiosk;
    }
    const TNVXSQLResult found = database.SQL().SelectFirst(statement, values);
    if (!found.IsOk())
        return QDate();
    // A date column reads as a date on SQL Server and as its ISO text on SQLite.
    const QVariant value = found.Record().value(0);
    return value.type() == QVariant::Date || value.type() == QVariant::DateTime
               ? value.toDate()
               : QDate::fromString(value.toString().left(10), Qt::ISODate);
}

void TLogTableModelSQL::Sort(int column, Qt::SortOrder order)
{
    impl->SetOrder(column, order);
}

int TLogTableModelSQL::FilterType() const
{
    return impl->filterType;
}

QString TLogTableModelSQL::Name() const
{
    return impl->serial;
}

TLogRowCopy TLogTableModelSQL::RowCopy(const QModelIndex &viewIndex)
{
    return impl->RowWithImages(viewIndex.row());
}

TLogCopy TLogTableModelSQL::LogCopy()
{
    TLogCopy copy;
    auto log = std::make_unique<TLog>(impl->serial);
    copy.error = ForEachLogRow([&log](const TLogRow &row) {
        log->AppendRow(row);
        return true;
    });
    if (copy.error.isEmpty()) {
        copy.log = std::move(log);
    }
    return copy;
}

namespace {

// Rows of a copy whose photos are being decoded on a pool's threads, to be judged as a copy
// judges them.
struct TCheckedBlock
{
    std::vector<TLogRow> rows;
    // Whether the rows' photos were read.
    bool complete = false;
    std::vector<TLogImage *> images;
    std::atomic<std::size_t> next{0};

    void StartChecks(QThreadPool &checkers)
    {
        for (TLogRow &row : rows) {
            for (int slot = 0; slot < TLogRow::kImageCount; ++slot) {
                if (row.ImageSlot(slot).IsValid()) {
                    images.push_back(&row.ImageSlot(slot));
                }
            }
        }
        const int helpers = std::min(checkers.maxThreadCount(), int(images.size()));
        for (int i = 0; i < helpers; ++i) {
            checkers.start([this] {
                for (std::size_t at = next++; at < images.size(); at = next++) {
                    *images[at] = images[at]->Checked();
                }
            });
        }
    }
};

} // namespace

QString TLogTableModelSQL::ForEachLogRow(const TRowSink &sink)
{
    const quint64 selection = impl->selections;
    // Read on in longer steps while copying; the view's own fetches go a page at a time.
    const QPointer<tImpl> reader = impl;
    impl->pagesPerRead = kCopyPagesPerRead;
    const auto restore = qScopeGuard([reader] {
        if (reader) {
            reader->pagesPerRead = 1;
        }
    });
    // Decoding the photos is most of the work: the next block's photos are decoded while the
    // rows of the one before are handed on.
    QThreadPool checkers;
    checkers.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    auto block = std::make_unique<TCheckedBlock>();
    std::unique_ptr<TCheckedBlock> next;
    const auto finish = qScopeGuard([&checkers] { checkers.waitForDone(); });
    constexpr int kBlockRows = TLogRecordPages::kPageSize;
    block->rows = impl->ReadBlock(0, kBlockRows, block->complete);
    block->StartChecks(checkers);
    for (int first = 0;; first += kBlockRows) {
        if (impl->pages.Failed() || !block->complete) {
            return kLogReadFailed;
        }
        checkers.waitForDone();
        if (!impl->IsPastEnd(first + kBlockRows)) {
            next = std::make_unique<TCheckedBlock>();
            next->rows = impl->ReadBlock(first + kBlockRows, kBlockRows, next->complete);
            next->StartChecks(checkers);
        }
        for (const TLogRow &row : block->rows) {
            if (!sink(row)) {
                return kLogCopyStopped;
            }
        }
        // Events run after rows 0, 1000, 2000 and so on have been handed on.
        const int last = first + kBlockRows - 1;
        if (first == 0 || last / 1000 != (first - 1) / 1000) {
            QCoreApplication::processEvents();
            // Rows of a new selection made meanwhile are no part of this copy.
            if (!impl || impl->selections != selection) {
                return kLogChangedWhileCopied;
            }
        }
        if (!next) {
            return QString();
        }
        block = std::move(next);
    }
}

bool TLogTableModelSQL::IsIndexValid(const QModelIndex &) const
{
    return true;
}

const TLogRow &TLogTableModelSQL::SourceRow(const QModelIndex &sourceIndex)
{
    return impl->RowAt(sourceIndex.row());
}

const TLogRow &TLogTableModelSQL::ViewRow(const QModelIndex &viewIndex)
{
    return impl->RowAt(viewIndex.row());
}

const TLogImage &TLogTableModelSQL::CellImage(const QModelIndex &sourceIndex)
{
    return impl->ImageAt(sourceIndex.row(), sourceIndex.column());
}

} // namespace Kestrova::Utility
