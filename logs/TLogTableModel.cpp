/*
 * Serves a log held in memory to a view, through a source model over a private copy of the log and
 * a proxy that filters and sorts it. SetFilter and Sort act on the proxy alone and leave the log's
 * order untouched. Two kinds of index are therefore in use: those of the view belong to the proxy
 * and are mapped back by ViewRow, while source indexes address the log's rows directly.
 */
#include "logs/TLogTableModel.h"

#include "logs/logtablepresentation.h"
#include "records/logrowordering.h"

#include <QAbstractTableModel>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

namespace Kestrova::Utility {

namespace {

// The event types each filter keeps, searched anywhere in the type text, in any case.
QString TypePattern(int filterType)
{
    switch (filterType) {
    case tLogTableModelInterface::FilterAllTests:
        // The lookahead first refuses any text containing "calibration", then "test" must follow
        // somewhere: "Formal Test" passes, "Calibration Test" does not.
        return QStringLiteral("^(?!.*calibration).*test.*$");
    case tLogTableModelInterface::FilterFormalTests:
        return QStringLiteral("formal test|calibration");
    case tLogTableModelInterface::FilterCalibrations:
        return QStringLiteral("calibration");
    case tLogTableModelInterface::FilterQaTests:
    case tLogTableModelInterface::FilterQaTestsFactory:
        return QStringLiteral("QA");
    default:
        // An empty pattern matches every text, so other filter types keep all event types.
        return QString();
    }
}

} // namespace

class TLogTableModel::tImpl : public QAbstractTableModel
{
public:
    class TSortFilter : public QSortFilterProxyModel
    {
    public:
        explicit TSortFilter(tImpl &impl) : impl(impl) {}

        void SetFilter(int type, const QDate &first, const QDate &last)
        {
            filterType = type;
            from = first;
            to = last;
            expression
                = QRegularExpression(TypePattern(type), QRegularExpression::CaseInsensitiveOption);
            // Only the filtering is evaluated again; the sort column and order set earlier stay.
            // An invalid date leaves its end of the range open.
            invalidateFilter();
        }
        int FilterType() const { return filterType; }

    protected:
        // Date and time by the moment each row stands for, so that the second pass of a
        // repeated hour is newer than the first; rows of one moment by record number, then in
        // the log's order.
        bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
        {
            // Only the first column is ordered by the rows themselves; the others use the proxy's
            // standard comparison of cell data.
            if (left.column() != 0 || right.column() != 0) {
                return QSortFilterProxyModel::lessThan(left, right);
            }
            const TLogRow &a = impl.log.Row(left.row());
            const TLogRow &b = impl.log.Row(right.row());
            const TLogRowTimeOrder earlier;
            // When neither row is earlier the two are equal in time order, and their positions in
            // the log decide. Without that, equal rows would have no defined order of their own.
            if (earlier(a, b) || earlier(b, a)) {
                return earlier(a, b);
            }
            return left.row() < right.row();
        }
        bool filterAcceptsRow(int sourceRow, const QModelIndex &) const override
        {
            const TLogRow &row = impl.log.Row(sourceRow);
            if (!expression.match(row.Type()).hasMatch()) {
                return false;
            }
            // An unreadable date is null, which is earlier than every valid date.
            const QDate date = row.Date();
            // A row without a readable date is thus dropped as soon as a first date is set, but
            // stays when only a last date is given.
            if (from.isValid() && date < from) {
                return false;
            }
            return !(to.isValid() && date > to);
        }

    private:
        tImpl &impl;
        int filterType = 0;
        QDate from;
        QDate to;
        QRegularExpression expression;
    };

    // The proxy is initialised before the log, as members are in order of declaration, so it only
    // stores a reference here. It is connected to this model in the body, once the log can be
    // read. The parameter hides the member of the same name, hence this->log.
    tImpl(TLogTableModel &owner, const TLog &log, QObject *parent)
        : QAbstractTableModel(parent), proxy(*this), owner(owner), log(log)
    {
        if (this->log.Size() > 0) {
            emit dataChanged(index(0, 0), index(this->log.Size() - 1, LogViewColumnCount - 1));
        }
        proxy.invalidate();
        proxy.setSourceModel(this);
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A table has no child rows, so a valid parent has none.
        return parent.isValid() ? 0 : log.Size();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : LogViewColumnCount;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return LogCellData(owner, index, role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        return LogHeaderData(owner, section, orientation, role);
    }

    TSortFilter proxy;
    TLogTableModel &owner;
    TLog log;
    // Returned by reference from CellImage, so it has to live as long as the model.
    const TLogImage noImage;
};

TLogTableModel::TLogTableModel(const TLog &log, QObject *parent)
    : tLogTableModelInterface(parent), impl(new tImpl(*this, log, parent))
{
}

TLogTableModel::~TLogTableModel()
{
    // The pointer is null if the parent has already deleted the object, and deleting null does
    // nothing.
    delete impl.data();
}

QAbstractItemModel *TLogTableModel::ViewModel()
{
    // The proxy is a member of impl: the caller must not delete it or use it after this model is
    // gone.
    return &impl->proxy;
}

void TLogTableModel::SetFilter(int filterType, const QString &, const QDate &from, const QDate &to)
{
    impl->proxy.SetFilter(filterType, from, to);
}

void TLogTableModel::Sort(int column, Qt::SortOrder order)
{
    impl->proxy.sort(column, order);
}

// Looks through the whole log, whatever the filter hides. Unreadable dates are skipped, and the
// result is a null date when no row has a valid one.
QDate TLogTableModel::NewestDate(const QString &)
{
    QDate newest;
    for (const TLogRow &row : impl->log) {
        if (row.Date().isValid() && (!newest.isValid() || row.Date() > newest))
            newest = row.Date();
    }
    return newest;
}

int TLogTableModel::FilterType() const
{
    return impl->proxy.FilterType();
}

QString TLogTableModel::Name() const
{
    return impl->log.Name();
}

TLogRowCopy TLogTableModel::RowCopy(const QModelIndex &viewIndex)
{
    // The row is already in memory, so the error text stays empty.
    return TLogRowCopy{ViewRow(viewIndex), QString()};
}

TLogCopy TLogTableModel::LogCopy()
{
    // Copies the complete log in its own order, without regard to filter or sorting; the caller
    // owns the copy.
    return TLogCopy{std::make_unique<TLog>(impl->log), QString()};
}

bool TLogTableModel::IsIndexValid(const QModelIndex &sourceIndex) const
{
    return sourceIndex.row() >= 0 && sourceIndex.column() >= 0 && sourceIndex.model() != nullptr
           && sourceIndex.row() < impl->log.Size()
           && ViewToRowColumn(sourceIndex.column()) < TLog::ColumnCount();
}

const TLogRow &TLogTableModel::SourceRow(const QModelIndex &sourceIndex)
{
    return impl->log.Row(sourceIndex.row());
}

const TLogRow &TLogTableModel::ViewRow(const QModelIndex &viewIndex)
{
    // After sorting or filtering, the view's row 0 may be row 7 of the log, so the index is mapped
    // first. It must come from ViewModel().
    return impl->log.Row(impl->proxy.mapToSource(viewIndex).row());
}

const TLogImage &TLogTableModel::CellImage(const QModelIndex &sourceIndex)
{
    const int column = ViewToRowColumn(sourceIndex.column());
    const TLogRow &row = SourceRow(sourceIndex);
    if (column < TLogRow::ImageName1Column || column > TLogRow::ImageName3Column
        || row.Column(column) == QLatin1String("IM_None")) {
        return impl->noImage;
    }
    // The column check above keeps the slot in range: ImageName1Column gives slot 0.
    return row.ImageSlot(column - TLogRow::ImageName1Column);
}

} // namespace Kestrova::Utility
