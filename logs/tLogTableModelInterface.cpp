#include "logs/tLogTableModelInterface.h"

#include <QCoreApplication>
#include <QPersistentModelIndex>

namespace Kestrova::Utility {

const QString kLogChangedWhileCopied = QStringLiteral("The log changed while it was being copied");
const QString kLogReadFailed = QStringLiteral("Failed to read the logs from the database");

tLogTableModelInterface::tLogTableModelInterface(QObject *parent) : parent(parent) {}

tLogTableModelInterface::~tLogTableModelInterface() = default;

TLogCopy tLogTableModelInterface::RowsCopy(const QModelIndexList &viewIndexes)
{
    if (viewIndexes.isEmpty()) {
        return LogCopy();
    }
    // Persistent indexes follow their rows through a new filter or order and become invalid
    // when their rows are no longer shown, so events run in between cannot mix other rows in.
    QList<QPersistentModelIndex> indexes;
    indexes.reserve(viewIndexes.size());
    for (const QModelIndex &index : viewIndexes) {
        indexes.append(QPersistentModelIndex(index));
    }
    TLogCopy copy;
    auto log = std::make_unique<TLog>(Name());
    int copied = 0;
    for (const QPersistentModelIndex &index : qAsConst(indexes)) {
        if (!index.isValid()) {
            copy.error = kLogChangedWhileCopied;
            return copy;
        }
        log->AppendRow(RowCopy(index));
        if (++copied % 1000 == 0) {
            QCoreApplication::processEvents();
        }
    }
    copy.log = std::move(log);
    return copy;
}

bool tLogTableModelInterface::ThumbnailsShown() const
{
    const int type = FilterType();
    return type == FilterAllTests || type == FilterFormalTests;
}

} // namespace Kestrova::Utility
