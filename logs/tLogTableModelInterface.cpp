#include "logs/tLogTableModelInterface.h"

#include <QCoreApplication>

namespace Kestrova::Utility {

tLogTableModelInterface::tLogTableModelInterface(QObject *parent)
    : parent(parent)
{
}

tLogTableModelInterface::~tLogTableModelInterface() = default;

std::unique_ptr<TLog> tLogTableModelInterface::RowsCopy(const QModelIndexList &viewIndexes)
{
    if (viewIndexes.isEmpty()) {
        return LogCopy();
    }
    auto log = std::make_unique<TLog>(Name());
    int copied = 0;
    for (const QModelIndex &index : viewIndexes) {
        log->AppendRow(RowCopy(index));
        if (++copied % 1000 == 0) {
            QCoreApplication::processEvents();
        }
    }
    return log;
}

bool tLogTableModelInterface::ThumbnailsShown() const
{
    const int type = FilterType();
    return type == FilterAllTests || type == FilterFormalTests;
}

} // namespace Kestrova::Utility
