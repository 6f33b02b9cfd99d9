#pragma once

#include "foundation/TFileLock.h"
#include "records/TLogRow.h"

#include <QHash>
#include <QList>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Kestrova {

// Writes a log file as TLog::WriteFile does, a row at a time, so that a log read in pieces
// never has to be held whole: each row's line, and its valid photos into the folder when one is
// given. With a folder, the rows are written in order by a thread of the writer's own, so that
// the caller reads on meanwhile; they go over to it in batches, and a few hundred photos at most
// wait for it.
//
// A photo folder is shared by every log file of one name, wherever it lies, so the writer never
// changes or removes a file it did not write, and every image column it writes names its row's
// own photo or no file:
// - A photo keeps its name when neither a file of the folder nor another photo of this log has
//   it, and reuses a file of its name that already holds its bytes. Otherwise it goes under the
//   name with "_2" (then "_3", ...) before its extension, and its column names that file.
// - The column of a photo not written (none stored, or bytes that fail the image check) names
//   the photo's name marked with "~" before its extension ("IM000040~.JPG"; "IM000040~2.JPG"
//   when a file has that name). No photo is ever written under a marked name, so no later log
//   can put one there either. A column naming a photo its own row writes names that file.
// Columns are read as the log's reader reads them (TLogImage::PhotoInColumn), and names are
// compared ignoring case, as the file systems of the program's computers compare them.
//
// Whole across a kill: the photos are written under temporary names, and they take their
// names, then the file its place, only once all were written; the log the file replaces keeps
// its photos throughout. The next writer of the folder removes what a killed one left.
class TLogFileWriter
{
public:
    TLogFileWriter(const QString &path, const QString &photoFolder, const QList<int> &columns);
    ~TLogFileWriter();
    TLogFileWriter(const TLogFileWriter &) = delete;
    TLogFileWriter &operator=(const TLogFileWriter &) = delete;

    // False when the file cannot be written.
    bool Open();
    // False once the log can no longer be written whole: the file or a photo could not be
    // written, or a photo named no photo folder that could be made.
    bool Append(const TLogRow &row);
    // True when the file and every photo were written: the photos are flushed to the disk and
    // take their names, then the file takes its place. Otherwise nothing is replaced and every
    // file of the run is removed. The last steps run on the writer's thread; whileWaiting, when
    // given, is called every few hundredths of a second meanwhile (to keep a window painted).
    bool Commit(const std::function<void()> &whileWaiting = std::function<void()>());
    // Leaves the old file and the folder as they were.
    void Cancel();
    // The first file or folder that could not be written.
    QString FailedPath() const;

private:
    // What one name is in the photo folder.
    struct TTaken
    {
        enum Kind : qint8 { Free, InFolder, Written };
        Kind kind = Free;
        int photo = -1;  // of the photos written by this log
        qint64 size = 0; // of that photo
    };

    void Run();
    // With the mutex held: whether the caller may hand on a row, and whether the writing thread
    // has a batch to take (or is to stop).
    bool HasRoom() const;
    bool BatchReady() const;
    // Lists the folder's names and removes the temporary files a writer left that was stopped.
    void ReadFolder();
    // Writes the row's photos and then its line, the line naming the files its photos went to;
    // false when the log can no longer be written whole.
    bool WriteRow(TLogRow row);
    // The name under which the photo's bytes are in the folder, written now when they are not
    // yet; empty when they cannot be written.
    QString WritePhoto(const TLogImage &image);
    // The marked name of a photo not written that no file of the folder has.
    QString NameWithoutPhoto(const QString &name) const;
    TTaken Taken(const QString &name) const;
    bool HoldsBytes(const QString &path, const QByteArray &bytes) const;
    // Flushes the photos, gives them their names and puts the file in place.
    void Finish();
    // Where the photo of that name waits for Commit.
    QString TemporaryPath(const QString &name) const;
    void RemoveWrittenFiles();
    // Waits for the rows handed on so far, and for the last steps when committing.
    void StopWriting(bool commit, const std::function<void()> &whileWaiting);
    bool Fail(const QString &what);
    bool Failed() const;

    QSaveFile file;
    QString path;
    QString photoFolder;
    bool photoFolderMade = false;
    QList<int> columns;
    // The folders made for the photo folder, deepest first.
    QStringList madeFolders;
    // Held while the photos are written: another writer removes no temporary file meanwhile.
    std::unique_ptr<TFileLock> folderLock;

    // The rows handed on and not yet taken by the writing thread, the photos not yet written,
    // and the first failure. Rows go over in batches: each side wakes the other only when it
    // sleeps and there is a batch for it, or room again, so rows without photos cost no wake each.
    mutable std::mutex mutex;
    std::condition_variable rowsReady;
    std::condition_variable roomMade;
    std::vector<TLogRow> waiting;
    std::size_t waitingPhotos = 0;
    bool writerIdle = false;
    bool callerBlocked = false;
    bool closing = false;
    bool committing = false;
    bool stopped = false;
    QString failed;
    std::thread writer;

    // Written by the writing thread alone, read once it has stopped. Names are kept by a hash
    // of their case-folded text: a hash met by two names only sends the second to a numbered
    // name, and the folder itself refuses to give a taken name twice.
    QHash<quint64, TTaken> taken;
    // The photos written, by their names in the folder, and how many have taken them.
    QStringList written;
    int placed = 0;
    const QString temporarySuffix;
};

} // namespace Kestrova
