#include "records/TLogFileWriter.h"

#include "foundation/filesandhosts.h"
#include "foundation/sharedfunctions.h"
#include "records/TLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>
#include <chrono>

namespace Kestrova {

namespace {

// Splits a file name before its extension (the last "."), as the numbered names are made.
int ExtensionStart(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? dot : name.size();
}

// The name with "_<number>" before its extension.
QString NumberedName(const QString &name, int number)
{
    const int dot = ExtensionStart(name);
    return name.left(dot) + QLatin1Char('_') + QString::number(number) + name.mid(dot);
}

// Where the stem of a marked name ends: before its "~" and the digits after it; -1 for a name
// that is not marked.
int MarkStart(const QString &name)
{
    static const QRegularExpression mark(QStringLiteral("~[0-9]*$"));
    const QRegularExpressionMatch match = mark.match(name.left(ExtensionStart(name)));
    return match.hasMatch() ? match.capturedStart() : -1;
}

// The name marked as that of a photo not written: "~" (then "~2", ...) before its extension.
QString MarkedName(const QString &name, int number)
{
    const int dot = ExtensionStart(name);
    const int mark = MarkStart(name);
    return name.left(mark < 0 ? dot : mark) + QLatin1Char('~')
           + (number > 1 ? QString::number(number) : QString()) + name.mid(dot);
}

// A name's key, the same for names that differ only in case (FNV-1a of its case-folded text).
quint64 NameKey(const QString &name)
{
    quint64 hash = 14695981039346656037ULL;
    for (const QChar c : name.toCaseFolded()) {
        hash = (hash ^ c.unicode()) * 1099511628211ULL;
    }
    return hash;
}

// Bounds of what waits for the writing thread: photos take memory, rows hardly.
constexpr std::size_t kMostWaitingPhotos = 256;
constexpr std::size_t kMostWaitingRows = 4096;
// Rows without photos are handed on this many at a time; a row with photos goes at once.
constexpr std::size_t kBatchRows = 512;

} // namespace

TLogFileWriter::TLogFileWriter(const QString &path, const QString &photoFolder,
                               const QList<int> &columns)
    : file(path),
      path(path),
      photoFolder(photoFolder),
      columns(columns),
      temporarySuffix(TLogImage::TemporarySuffix())
{
}

TLogFileWriter::~TLogFileWriter()
{
    Cancel();
}

bool TLogFileWriter::Open()
{
    // Written beside the old file and renamed over it, so a failed write keeps the old log.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return Fail(path);
    if (photoFolder.isEmpty())
        return true;
    // A folder that cannot be made fails the log only once it has a photo to hold. The folders
    // made for it go again when the log is not written.
    for (QDir missing(photoFolder); !missing.exists();
         missing.setPath(QFileInfo(missing.path()).path()))
        madeFolders << missing.path();
    photoFolderMade = QDir().mkpath(photoFolder);
    if (photoFolderMade) {
        folderLock = std::make_unique<TFileLock>(QDir(photoFolder).filePath(".export.lock"));
        // Only a writer still running keeps the lock; without it, this one writes all the same
        // and leaves the folder's temporary files alone.
        folderLock->TryLock();
    }
    writer = std::thread([this] { Run(); });
    return true;
}

bool TLogFileWriter::Append(const TLogRow &row)
{
    if (!writer.joinable())
        return file.isOpen() && !Failed() && WriteRow(row);
    const std::size_t count = row.ValidImages().size();
    std::unique_lock<std::mutex> lock(mutex);
    if (!HasRoom()) {
        callerBlocked = true;
        roomMade.wait(lock, [this] { return HasRoom(); });
        callerBlocked = false;
    }
    if (!failed.isEmpty())
        return false;
    waitingPhotos += count;
    waiting.push_back(row);
    const bool wake = writerIdle && BatchReady();
    lock.unlock();
    if (wake)
        rowsReady.notify_one();
    return true;
}

bool TLogFileWriter::HasRoom() const
{
    return !failed.isEmpty()
           || (waitingPhotos < kMostWaitingPhotos && waiting.size() < kMostWaitingRows);
}

bool TLogFileWriter::BatchReady() const
{
    return closing || !failed.isEmpty() || waitingPhotos > 0 || waiting.size() >= kBatchRows;
}

void TLogFileWriter::Run()
{
    if (photoFolderMade)
        ReadFolder();
    // Handed back and forth with waiting, so that neither side allocates for every batch.
    std::vector<TLogRow> batch;
    for (;;) {
        bool wake = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            writerIdle = true;
            rowsReady.wait(lock, [this] { return BatchReady(); });
            writerIdle = false;
            if (waiting.empty() || !failed.isEmpty())
                break;
            batch.swap(waiting);
            wake = callerBlocked && HasRoom();
        }
        if (wake)
            roomMade.notify_one();
        for (TLogRow &row : batch) {
            const std::size_t count = row.ValidImages().size();
            if (!WriteRow(std::move(row)))
                break;
            if (count == 0)
                continue;
            // The caller goes on once half the photos it may hand on are written.
            {
                const std::lock_guard<std::mutex> lock(mutex);
                waitingPhotos -= count;
                wake = callerBlocked && waitingPhotos <= kMostWaitingPhotos / 2 && HasRoom();
            }
            if (wake)
                roomMade.notify_one();
        }
        batch.clear();
    }
    bool finish = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        finish = committing && failed.isEmpty();
    }
    if (finish)
        Finish();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
    }
    roomMade.notify_all();
}

void TLogFileWriter::ReadFolder()
{
    const bool mayClean = folderLock && folderLock->IsLocked();
    QDirIterator entries(photoFolder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        if (mayClean && TLogImage::IsTemporaryFileName(name)) {
            const QFileInfo info = entries.fileInfo();
            if (info.isFile() && !info.isSymLink() && QFile::remove(entries.filePath()))
                continue;
        }
        taken.insert(NameKey(name), TTaken{TTaken::InFolder, -1, 0});
    }
}

bool TLogFileWriter::WriteRow(TLogRow row)
{
    if (!photoFolder.isEmpty()) {
        // Photos first, so that a column naming a photo of its own row names where it went.
        std::array<QString, TLogRow::kImageCount> asked; // the name each photo's column gave
        for (int slot = 0; slot < TLogRow::kImageCount; ++slot) {
            const TLogImage &image = row.ImageSlot(slot);
            if (!image.IsValid())
                continue;
            if (!photoFolderMade)
                return Fail(photoFolder);
            const QString name = WritePhoto(image);
            if (name.isEmpty())
                return Fail(QDir(photoFolder).filePath(SplitPath(image.FileName())));
            const int column = TLogRow::ImageName1Column + slot;
            asked[std::size_t(slot)] = SplitPath(TLogImage::PhotoInColumn(row.Column(column)));
            row.SetColumn(column, name);
        }
        const auto ownPhoto = [&row, &asked](const QString &named) {
            for (int slot = 0; slot < TLogRow::kImageCount; ++slot) {
                const TLogImage &image = row.ImageSlot(slot);
                const QString &went = row.Column(TLogRow::ImageName1Column + slot);
                if (image.IsValid()
                    && (named.compare(asked[std::size_t(slot)], Qt::CaseInsensitive) == 0
                        || named.compare(SplitPath(image.FileName()), Qt::CaseInsensitive) == 0
                        || named.compare(went, Qt::CaseInsensitive) == 0))
                    return went;
            }
            return QString();
        };
        for (int slot = 0; slot < TLogRow::kImageCount; ++slot) {
            const int column = TLogRow::ImageName1Column + slot;
            if (row.ImageSlot(slot).IsValid() || (!columns.isEmpty() && !columns.contains(column)))
                continue;
            const QString named = SplitPath(TLogImage::PhotoInColumn(row.Column(column)));
            if (named.isEmpty())
                continue;
            const QString own = ownPhoto(named);
            row.SetColumn(column, own.isEmpty() ? NameWithoutPhoto(named) : own);
        }
    }
    const QByteArray bytes = TLog::CsvLine(row, columns).toLocal8Bit();
    if (file.write(bytes) != bytes.size())
        return Fail(path);
    return true;
}

QString TLogFileWriter::WritePhoto(const TLogImage &image)
{
    const QString requested = SplitPath(image.FileName());
    const QByteArray bytes = image.Data();
    // Every kiosk numbers its photos from 1: a name met before may hold another photo.
    for (int number = 1;; ++number) {
        // Marked names are those of photos not written.
        if (number == 1 && MarkStart(requested) >= 0)
            continue;
        const QString name = number == 1 ? requested : NumberedName(requested, number);
        const TTaken entry = Taken(name);
        if (entry.kind == TTaken::Free) {
            if (image.SaveTemporaryFile(photoFolder, name, temporarySuffix).isEmpty())
                return QString();
            taken.insert(NameKey(name), TTaken{TTaken::Written, written.size(), bytes.size()});
            written << name;
            return name;
        }
        // Read back only for a file of the same name and size, which is rare unless it is the
        // same photo; one written in this log is named as it was written.
        if (entry.kind == TTaken::Written && entry.size == bytes.size()
            && written.at(entry.photo).compare(name, Qt::CaseInsensitive) == 0
            && HoldsBytes(TemporaryPath(written.at(entry.photo)), bytes))
            return written.at(entry.photo);
        if (entry.kind == TTaken::InFolder && HoldsBytes(QDir(photoFolder).filePath(name), bytes))
            return name;
    }
}

QString TLogFileWriter::NameWithoutPhoto(const QString &name) const
{
    for (int number = 1;; ++number) {
        const QString marked = MarkedName(name, number);
        if (Taken(marked).kind == TTaken::Free)
            return marked;
    }
}

TLogFileWriter::TTaken TLogFileWriter::Taken(const QString &name) const
{
    return taken.value(NameKey(name));
}

bool TLogFileWriter::HoldsBytes(const QString &path, const QByteArray &bytes) const
{
    // Only a regular file of exactly that name: a link may lead elsewhere later.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() != bytes.size())
        return false;
    QFile held(path);
    return held.open(QIODevice::ReadOnly) && held.readAll() == bytes;
}

void TLogFileWriter::Finish()
{
    // The file's own bytes, then the photos, reach the disk before any name is given.
    if (!file.flush()) {
        Fail(path);
        return;
    }
    if (!written.isEmpty() && !SyncFileSystemOf(photoFolder)) {
        Fail(photoFolder);
        return;
    }
    for (const QString &name : qAsConst(written)) {
        if (!TLogImage::PlaceNewFile(TemporaryPath(name), photoFolder, name)) {
            Fail(QDir(photoFolder).filePath(name));
            return;
        }
        ++placed;
    }
    // The photos' names are on the disk before the file that gives them.
    if (placed > 0 && !SyncFolder(photoFolder)) {
        Fail(photoFolder);
        return;
    }
    if (!file.commit())
        Fail(path);
}

QString TLogFileWriter::TemporaryPath(const QString &name) const
{
    return QDir(photoFolder).filePath(name + temporarySuffix);
}

void TLogFileWriter::StopWriting(bool commit, const std::function<void()> &whileWaiting)
{
    if (!writer.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        committing = commit;
    }
    rowsReady.notify_one();
    if (whileWaiting) {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopped) {
            lock.unlock();
            whileWaiting();
            lock.lock();
            roomMade.wait_for(lock, std::chrono::milliseconds(40), [this] { return stopped; });
        }
    }
    writer.join();
}

bool TLogFileWriter::Commit(const std::function<void()> &whileWaiting)
{
    if (writer.joinable())
        StopWriting(true, whileWaiting);
    else if (!file.isOpen())
        Fail(path);
    else if (!Failed())
        Finish();
    if (Failed()) {
        Cancel();
        return false;
    }
    written.clear();
    placed = 0;
    madeFolders.clear();
    folderLock.reset();
    return true;
}

void TLogFileWriter::RemoveWrittenFiles()
{
    // Every one is this writer's own and no log file names it.
    for (int index = 0; index < written.size(); ++index) {
        const QString &name = written.at(index);
        QFile::remove(index < placed ? QDir(photoFolder).filePath(name) : TemporaryPath(name));
    }
    written.clear();
    placed = 0;
    taken.clear();
}

void TLogFileWriter::Cancel()
{
    StopWriting(false, std::function<void()>());
    RemoveWrittenFiles();
    if (file.isOpen())
        file.cancelWriting();
    folderLock.reset();
    // Only while empty: nothing of anyone else's is removed with them.
    for (const QString &folder : qAsConst(madeFolders))
        QDir().rmdir(folder);
    madeFolders.clear();
}

QString TLogFileWriter::FailedPath() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return failed;
}

bool TLogFileWriter::Fail(const QString &what)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (failed.isEmpty())
            failed = what;
    }
    rowsReady.notify_all();
    roomMade.notify_all();
    return false;
}

bool TLogFileWriter::Failed() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return !failed.isEmpty();
}

} // namespace Kestrova
