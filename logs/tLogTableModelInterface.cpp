/*
 * Builds row copying and thumbnails on the calls that each log model implements. The row-by-row
 * functions share one convention: an empty string means that every row reached the sink, and other
 * text is the reason it did not. RowsCopy collects rows through them and hands out its log only
 * when that string is empty. Thumbnails are kept by source cell, so a model whose source rows
 * change has to call ForgetThumbnails.
 */
#include "logs/tLogTableModelInterface.h"

#include "foundation/sharedfunctions.h"
#include "logs/logtablepresentation.h"

#include <QCoreApplication>
#include <QImage>
#include <QPersistentModelIndex>

namespace Kestrova::Utility {

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const would otherwise be local to this file.
const QString kLogChangedWhileCopied = QStringLiteral("The log changed while it was being copied");
const QString kLogReadFailed = QStringLiteral("Failed to read the logs from the database");
const QString kLogReadBusy = QStringLiteral("The shared database is busy: try again in a moment");
const QString kLogCopyStopped = QStringLiteral("The copy of the log was stopped");

tLogTableModelInterface::tLogTableModelInterface(QObject *parent) : parent(parent) {}

tLogTableModelInterface::~tLogTableModelInterface() = default;

QString tLogTableModelInterface::ForEachLogRow(const TRowSink &sink)
{
    // The copy owns the rows walked below and must outlive the loop. As it is made first, a failed
    // read hands the sink nothing.
    const TLogCopy copy = LogCopy();
    if (!copy.IsComplete()) {
        return copy.error;
    }
    for (const TLogRow &row : *copy.log) {
        if (!sink(row)) {
            return kLogCopyStopped;
        }
    }
    return QString();
}

QString tLogTableModelInterface::ForEachRow(const QModelIndexList &viewIndexes,
                                            const TRowSink &sink)
{
    // No indexes means the whole log whatever the filter, not an empty result.
    if (viewIndexes.isEmpty()) {
        return ForEachLogRow(sink);
    }
    return ForEachIndexedRow(
        viewIndexes, [this](const QModelIndex &index) { return RowCopy(index); }, sink);
}

QString tLogTableModelInterface::ForEachIndexedRow(
    const QModelIndexList &viewIndexes,
    const std::function<TLogRowCopy(const QModelIndex &)> &rowOf, const TRowSink &sink)
{
    // Persistent indexes follow their rows through a new filter or order and become invalid
    // when their rows are no longer shown, so events run in between cannot mix other rows in.
    QList<QPersistentModelIndex> indexes;
    indexes.reserve(viewIndexes.size());
    for (const QModelIndex &index : viewIndexes) {
        indexes.append(QPersistentModelIndex(index));
    }
    int copied = 0;
    for (const QPersistentModelIndex &index : qAsConst(indexes)) {
        // Checked just before each read, because events run after an earlier row may have removed
        // this one. Rows already given to the sink are not taken back on failure.
        if (!index.isValid()) {
            return kLogChangedWhileCopied;
        }
        const TLogRowCopy copy = rowOf(index);
        if (!copy.IsComplete()) {
            return copy.error;
        }
        if (!sink(copy.row)) {
            return kLogCopyStopped;
        }
        // Events run after rows 1000, 2000 and so on; a copy of 999 rows runs none.
        if (++copied % 1000 == 0) {
            QCoreApplication::processEvents();
        }
    }
    return QString();
}

TLogCopy tLogTableModelInterface::RowsCopy(const QModelIndexList &viewIndexes, TPhotos photos)
{
    // The photos argument plays no part here: the log is returned as LogCopy makes it.
    if (viewIndexes.isEmpty()) {
        return LogCopy();
    }
    // Filled apart from the result, so that a failure drops the partial log and leaves copy.log
    // null, which is what IsComplete tests.
    auto log = std::make_unique<TLog>(Name());
    const TRowSink append = [&log](const TLogRow &row) {
        log->AppendRow(row);
        return true;
    };
    TLogCopy copy;
    if (photos == TPhotos::With) {
        copy.error = ForEachRow(viewIndexes, append);
    } else {
        // The view's own rows, less any photos they hold.
        copy.error = ForEachIndexedRow(
            viewIndexes,
            [this](const QModelIndex &index) {
                // ViewRow returns a reference, so the row is copied first and clearing the photos
                // leaves the model's own row untouched.
                TLogRowCopy copy{ViewRow(index), QString()};
                for (int slot = 0; slot < TLogRow::kImageCount; ++slot) {
                    copy.row.SetImage(slot, TLogImage());
                }
                return copy;
            },
            append);
    }
    if (copy.error.isEmpty()) {
        copy.log = std::move(log);
    }
    return copy;
}

bool tLogTableModelInterface::ThumbnailsShown() const
{
    const int type = FilterType();
    return type == FilterAllTests || type == FilterFormalTests;
}

QPixmap tLogTableModelInterface::CellThumbnail(const QModelIndex &sourceIndex)
{
    // The column takes the low 8 bits and the row those above: row 3, column 8 gives 3 * 256 + 8 =
    // 776.
    const quint64 key = (quint64(quint32(sourceIndex.row())) << 8) | quint8(sourceIndex.column());
    if (const QPixmap *kept = thumbnails.Find(key)) {
        return *kept;
    }
    const QImage image = DecodeImageToHeight(CellImage(sourceIndex).Data(), LogThumbnailHeight);
    // A failed decode is stored as a null pixmap, so that photo is not decoded again while its
    // entry is kept.
    return thumbnails.Insert(key, image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

} // namespace Kestrova::Utility
