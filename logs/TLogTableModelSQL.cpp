#include "logs/TLogTableModelSQL.h"

#include "logs/TLogRecordPages.h"
#include "logs/logtablepresentation.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringList>

#include <array>
#include <deque>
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
constexpr int kFirstRowField = 3;

// Caches of the converted rows and of the photos: enough for many screens and a few pages
// beyond, without growing with every row a long copy or scroll passes.
constexpr std::size_t kCachedRows = 16384;
constexpr std::size_t kCachedPhotoRows = 2048;

bool IsImageColumn(int rowColumn)
{
    return rowColumn >= TLogRow::ImageName1Column && rowColumn <= TLogRow::ImageName3Column;
}

// A map that forgets its oldest entries beyond a size. References to entries stay valid until
// the entry is forgotten or the map cleared.
template <typename Key, typename Value>
class TBoundedCache
{
public:
    explicit TBoundedCache(std::size_t limit)
        : limit(limit)
    {
    }
    const Value *Find(const Key &key) const
    {
        const auto found = entries.find(key);
        return found == entries.end() ? nullptr : &found->second;
    }
    const Value &Insert(const Key &key, Value value)
    {
        while (entries.size() >= limit && !order.empty()) {
            entries.erase(order.front());
            order.pop_front();
        }
        order.push_back(key);
        return entries.insert_or_assign(key, std::move(value)).first->second;
    }
    void Clear()
    {
        entries.clear();
        order.clear();
    }
    std::size_t Size() const { return entries.size(); }

private:
    std::size_t limit;
    std::unordered_map<Key, Value> entries;
    std::deque<Key> order;
};

// The condition of each filter type on the event type; empty for none.
QString TypeCondition(int filterType)
{
    switch (filterType) {
    case tLogTableModelInterface::FilterAllTests:
        return QStringLiteral("(type LIKE '%test%' AND type NOT LIKE '%calibration%')");
    case tLogTableModelInterface::FilterFormalTests:
        return QStringLiteral("(type LIKE '%calibration%' OR type LIKE '%formal test%')");
    case tLogTableModelInterface::FilterCalibrations:
        return QStringLiteral("type LIKE '%calibration%'");
    case tLogTableModelInterface::FilterQaTests:
    case tLogTableModelInterface::FilterQaTestsFactory:
        return QStringLiteral("type LIKE '%QA%'");
    default:
        return QString();
    }
}

} // namespace

using TPhotos = std::array<TLogImage, TLogRow::kImageCount>;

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
        const int count = pages.ReadNextPage();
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
        direction = sortOrder == Qt::DescendingOrder ? QStringLiteral(" DESC")
                                                     : QStringLiteral(" ASC");
        const int column = ViewToRowColumn(viewColumn);
        if (column < 0) {
            order = QStringLiteral("recordNo") + direction;
        } else if (column >= 1 && column + kFirstRowField < kFieldCount) {
            order = QLatin1String(kFields[column + kFirstRowField]) + direction;
        } else {
            order = "date" + direction + ", time" + direction;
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
        const QString typeCondition = TypeCondition(filterType);
        if (!typeCondition.isEmpty()) {
            conditions << typeCondition;
        }
        if (from.isValid()) {
            conditions << QStringLiteral("date >= ?");
            values << from.toString(Qt::ISODate);
        }
        if (to.isValid()) {
            conditions << QStringLiteral("date <= ?");
            values << to.toString(Qt::ISODate);
        }
        Select(conditions.join(QStringLiteral(" AND ")), values);
    }

    void Select(const QString &condition, const QVariantList &values)
    {
        QStringList fields;
        for (const char *field : kFields) {
            fields << QLatin1String(field);
        }
        // The key last, so that rows with equal sort values keep one order and a page read
        // again holds the same rows.
        const QString ordering = (order.isEmpty() ? QString() : order + ", ") + "DeviceLogsID"
                               + (direction.isEmpty() ? QStringLiteral(" ASC") : direction);
        const QString statement = "SELECT " + fields.join(',') + " FROM DeviceLogs WHERE "
                                + condition + " ORDER BY " + ordering;
        beginResetModel();
        photos.Clear();
        rows.Clear();
        selectedOnce = true;
        ++selections;
        if (pages.Select(owner.database.SQL(), statement, values) && pages.ReadNextPage() > 0) {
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
        const QSqlRecord record = RecordAt(row);
        if (record.isEmpty()) {
            return noRow;
        }
        Database::TLogRowOptions options;
        if (owner.settings) {
            options.units = owner.settings->UnitsOfMeasure();
        }
        options.lookUpUserNames = false;
        TLogRow converted = owner.database.LogRowFromRecord(record, options);
        if (!converted.IsValid()) {
            return noRow;
        }
        return rows.Insert(row, std::move(converted));
    }

    const TLogImage &ImageAt(int row, int viewColumn)
    {
        const int column = ViewToRowColumn(viewColumn);
        if (!IsImageColumn(column)) {
            return noImage;
        }
        const QSqlRecord record = RecordAt(row);
        const QString name = record.value(column + kFirstRowField).toString();
        if (name.isEmpty() || name == QLatin1String("IM_None")) {
            return noImage;
        }
        bool isNumber = false;
        const qint64 id = record.value(0).toLongLong(&isNumber);
        if (!isNumber) {
            return noImage;
        }
        const std::size_t slot = std::size_t(column - TLogRow::ImageName1Column);
        if (const TPhotos *cached = photos.Find(id)) {
            return (*cached)[slot];
        }
        return photos.Insert(id, ReadPhotos(id))[slot];
    }

    // The three photos of a log row; a failed read leaves them empty until the next selection.
    TPhotos ReadPhotos(qint64 id)
    {
        TPhotos found;
        QSqlQuery query = owner.database.SQL().Prepare(
            "SELECT imageNo, filename, data FROM DeviceImages WHERE DeviceLogsID = ?");
        query.setForwardOnly(true);
        query.addBindValue(qlonglong(id));
        if (!query.exec()) {
            return found;
        }
        while (query.next()) {
            bool isNumber = false;
            const int number = query.value(0).toInt(&isNumber);
            if (isNumber && number >= 0 && number < TLogRow::kImageCount) {
                found[std::size_t(number)] =
                    TLogImage(query.value(1).toString(), query.value(2).toByteArray());
            }
        }
        return found;
    }

    TLogRow RowWithImages(int row)
    {
        TLogRow copy = RowAt(row);
        for (int slot = 0; slot < TLogRow::kImageCount; ++slot) {
            copy.SetImage(slot, ImageAt(row, RowToViewColumn(TLogRow::ImageName1Column + slot)));
        }
        return copy;
    }

    TLogTableModelSQL &owner;
    QString order;
    QString direction;
    int filterType = 0;
    QString serial;
    QDate from;
    QDate to;
    const TLogImage noImage;
    const TLogRow noRow;
    TBoundedCache<qint64, TPhotos> photos{kCachedPhotoRows};
    TBoundedCache<int, TLogRow> rows{kCachedRows};
    bool selectedOnce = false;
    quint64 selections = 0;
    TLogRecordPages pages;
};

TLogTableModelSQL::TLogTableModelSQL(const TNVXSQLSettings &connection,
                                     std::shared_ptr<TKVSettingsBase> settingsProvider,
                                     QObject *parent)
    : tLogTableModelInterface(parent), database(settingsProvider, connection),
      settings(std::move(settingsProvider)), impl(new tImpl(*this, parent))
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

void TLogTableModelSQL::SetFilter(int filterType, const QString &serial, const QDate &from,
                                  const QDate &to)
{
    static const QRegularExpression wholeNumber(QStringLiteral("^[0-9]+$"));
    impl->filterType = filterType;
    impl->from = from;
    impl->to = to;
    impl->serial = wholeNumber.match(serial).hasMatch() ? serial : QString();
    impl->UpdateFilter();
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

TLogRow TLogTableModelSQL::RowCopy(const QModelIndex &viewIndex)
{
    return impl->RowWithImages(viewIndex.row());
}

TLogCopy TLogTableModelSQL::LogCopy()
{
    TLogCopy copy;
    auto log = std::make_unique<TLog>(impl->serial);
    const quint64 selection = impl->selections;
    for (int row = 0; !impl->IsPastEnd(row); ++row) {
        const TLogRow rowCopy = impl->RowWithImages(row);
        if (impl->pages.Failed()) {
            copy.error = kLogReadFailed;
            return copy;
        }
        if (rowCopy.IsValid()) {
            log->AppendRow(rowCopy);
        }
        if (row % 1000 == 0) {
            QCoreApplication::processEvents();
            // Rows of a new selection made meanwhile are no part of this copy.
            if (!impl || impl->selections != selection) {
                copy.error = kLogChangedWhileCopied;
                return copy;
            }
        }
    }
    copy.log = std::move(log);
    return copy;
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
