#include "comms/TCommsAPI.h"

#include "comms/TDirectoryListing.h"
#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"
#include "foundation/TNVXSQLSettings.h"
#include "foundation/sharedfunctions.h"
#include "records/TDiagnostics.h"
#include "records/TLastLogRecord.h"
#include "records/TLog.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <optional>

namespace Kestrova {

namespace {

const QString kServiceLogFolder = QStringLiteral("sd:\\SVCLOGS\\");

int NewRecordCount(const TLogRecordNo &start, const TDiagnostics &diagnostics)
{
    const int newest = diagnostics.LogRecord();
    if (start.IsValid())
        return newest > start.Value() ? newest - start.Value()
                                      : newest - start.Value() + TLogRecordNo::RingSize;
    return diagnostics.OldestLogRecord() != 0 ? TLogRecordNo::RingSize - 1 : newest;
}

int ChunkSize(const Database::TKVDatabase &database, const TDiagnostics &diagnostics, int count)
{
    if (!VersionAtLeast(diagnostics.Firmware(), QStringLiteral("1.0800")))
        return -1;
    if (database.Settings().Type() != TNVXSQLSettings::TypeSQLite)
        return 250;
    if (count < 100)
        return 5;
    return count < 1000 ? 25 : 250;
}

// The total an internal run reports: its new records, or -1 for the whole log in one request.
int ProgressTotal(const Database::TKVDatabase &database, const TDiagnostics &diagnostics,
                  const TLogRecordNo &start)
{
    const int count = NewRecordCount(start, diagnostics);
    return ChunkSize(database, diagnostics, count) == -1 ? -1 : count;
}

} // namespace

// A synchronisation's progress as it stands, and its cancel, which asks the callback with that
// progress before the run's requests.
struct TCommsAPI::TSyncProgress
{
    explicit TSyncProgress(const TSyncProgressCallback &callback)
        : cancel([this, &callback] {
              bool stop = false;
              if (callback)
                  callback(done, total, stop);
              return stop;
          })
    {
    }
    TSyncProgress(const TSyncProgress &) = delete;
    TSyncProgress &operator=(const TSyncProgress &) = delete;

    int done = 0;
    int total = 0;
    // A request of the run went before; the first goes unasked, as nothing is known yet.
    bool started = false;
    TCancelCheck cancel;
};

TCommsManagerResult TCommsAPI::SyncLogs(Database::TKVDatabase &database,
                                        const TDiagnostics &diagnostics, TLog &log, int flags,
                                        const TSyncProgressCallback &callback)
{
    const TJobScope job(*this);
    TLogRecordNo start;
    const TCommsManagerResult found = FindSyncStart(database, diagnostics.Serial(), start);
    if (!found.Success())
        return found;
    TSyncProgress progress(callback);
    progress.started = true;
    if (start.IsValid()) {
        progress.total = ProgressTotal(database, diagnostics, start);
        return SyncInternalRun(database, diagnostics, log, flags | LogFlagVp, progress);
    }
    return SyncSDCardRun(database, diagnostics, log, flags, progress);
}

// What an internal synchronisation has seen so far: where its last piece started, how many
// pieces it asked for, how many records they brought and which record numbers.
struct TCommsAPI::TSyncRun
{
    std::optional<qint32> lastStart;
    int pieces = 0;
    int received = 0;
    QSet<qint32> seen;
};

TCommsManagerResult TCommsAPI::SyncInternalLog(Database::TKVDatabase &database,
                                               const TDiagnostics &diagnostics, TLog &log,
                                               int flags, const TSyncProgressCallback &callback)
{
    const TJobScope job(*this);
    TSyncProgress progress(callback);
    return SyncInternalRun(database, diagnostics, log, flags, progress);
}

TCommsManagerResult TCommsAPI::SyncInternalRun(Database::TKVDatabase &database,
                                               const TDiagnostics &diagnostics, TLog &log,
                                               int flags, TSyncProgress &progress)
{
    log.Clear();
    TLogRecordNo start;
    TCommsManagerResult result = FindSyncStart(database, diagnostics.Serial(), start,
                                               progress.started ? &progress.cancel : nullptr);
    progress.started = true;
    if (progress.cancel.Stopped())
        return TCommsManagerResult(true, QString());
    if (!result.Success() || start.Value() == diagnostics.LogRecord())
        return result;

    const int size = ChunkSize(database, diagnostics, NewRecordCount(start, diagnostics));
    // The whole log in one request shows only that the run is under way.
    progress.total = ProgressTotal(database, diagnostics, start);

    // A kiosk holds at most one ring of records: a run that has received that many and a piece
    // more asks for nothing further, whatever the kiosk's replies do to the bookmark. A run
    // that has received the whole ring still asks where to go on, and ends there.
    const int maxReceived = TLogRecordNo::RingSize + std::max(size, 1);
    TSyncRun run;
    while (run.received < maxReceived) {
        QCoreApplication::processEvents();
        TLog chunk;
        bool ended = false;
        const TCommsManagerResult chunkResult
            = SyncChunk(database, diagnostics, chunk, size, flags | LogFlagShowIndex | LogFlagUnits,
                        &run, ended, &progress.cancel);
        // A piece that would start where the previous one did, or that brings no record this run
        // has not seen, would go round for ever: the run ends with the previous piece's result.
        // So does a cancel seen within the piece, which was not stored.
        if (ended || progress.cancel.Stopped())
            break;
        result = chunkResult;
        const bool progressed = (result.Success() && chunk.Size() > 0)
                                || result.ErrorString() == kAllLogsWereDuplicates;
        if (!progressed)
            break;
        progress.done += chunk.Size();
        log.AppendLog(chunk);
        if (size == -1 || progress.cancel.Stop())
            break;
    }
    return result;
}

TCommsManagerResult TCommsAPI::SyncInternalLogChunk(Database::TKVDatabase &database,
                                                    const TDiagnostics &diagnostics, TLog &chunk,
                                                    int size, int flags)
{
    const TJobScope job(*this);
    bool ended = false;
    return SyncChunk(database, diagnostics, chunk, size, flags, nullptr, ended, nullptr);
}

TCommsManagerResult TCommsAPI::SyncChunk(Database::TKVDatabase &database,
                                         const TDiagnostics &diagnostics, TLog &chunk, int size,
                                         int flags, TSyncRun *run, bool &ended,
                                         TCancelCheck *cancel)
{
    chunk.Clear();
    TLogRecordNo start;
    TCommsManagerResult result = FindSyncStart(database, diagnostics.Serial(), start, cancel);
    if (!result.Success() || start.Value() == diagnostics.LogRecord())
        return result;
    if (run) {
        ended = run->lastStart && start.Value() == *run->lastStart;
        if (ended)
            return result;
        run->lastStart = start.Value();
        ++run->pieces;
    }
    const int downloadFlags = LogFlagShowIndex | LogFlagUnits | (flags & LogFlagVp);
    result = DownloadInternalLog(chunk, start, size, downloadFlags, cancel);
    if (!result.Success() || chunk.Size() == 0)
        return result;

    if (run) {
        run->received += chunk.Size();
        bool fresh = false;
        for (const TLogRow &row : chunk) {
            const TLogRecordNo recordNo = row.RecordNo();
            if (recordNo.IsValid() && !run->seen.contains(recordNo.Value())) {
                run->seen.insert(recordNo.Value());
                fresh = true;
            }
        }
        // The first piece is taken whatever its numbers; a later one must bring a new record.
        ended = !fresh && run->pieces > 1;
        if (ended) {
            chunk.Clear();
            return result;
        }
    }

    const TLogRow last = chunk.Back();
    // Not stopped on: a chunk that could not be checked is stored whole, and a database that
    // cannot be reached fails the store right after.
    static_cast<void>(database.RemoveStoredLogs(chunk));
    if (chunk.Size() > 0) {
        if (flags & LogFlagPhotos)
            result = DownloadLogImages(chunk, cancel);
        if (result.Success() && (flags & LogFlagStore)
            && !database.SaveDownloadedLogs(chunk, true, true).IsOk())
            result.SetResult(false, QStringLiteral("Failed to add internal logs to database"));
    } else {
        result.SetResult(false, kAllLogsWereDuplicates);
        // Nothing to store: the bookmark moves past the stored rows by itself.
        // Not reported: every row is stored, so a bookmark left behind only makes the next sync
        // read them again and drop them as duplicates.
        Database::TDeviceStateTable &devices = database.DeviceStateTable();
        static_cast<void>(devices.SetJsonColumn(TLastLogRecord::FromLogRow(last).ToJson(),
                                                devices.ColumnIndex(TLastLogRecord::ColumnName()),
                                                QStringLiteral("serial"), diagnostics.Serial()));
    }
    return result;
}

TCommsManagerResult TCommsAPI::ListServiceLogFolders(QList<TDirectoryListing> &listings, int year,
                                                     TCancelCheck *cancel)
{
    TDirectoryListing root;
    TCommsManagerResult result;
    if (CancelledHere(cancel, result))
        return result;
    result = ListDirectory(kServiceLogFolder, root);
    if (!result.Success())
        return result;
    QStringList names = DirectoryNames(root, false);
    std::sort(names.begin(), names.end());
    // Joined as listings join their entries: "\" unless the path ends in a separator.
    TDirectoryListing prefix;
    prefix.path = root.path;
    for (const QString &name : qAsConst(names)) {
        if (name.toInt(nullptr, 10) < year)
            continue;
        prefix.entries = {TDirectoryEntry{TDirectoryEntry::Directory, name}};
        TDirectoryListing folder;
        if (CancelledHere(cancel, result))
            break;
        result = ListDirectory(DirectoryNames(prefix, true).constFirst(), folder);
        if (!result.Success())
            break;
        listings.append(folder);
    }
    return result;
}

QStringList TCommsAPI::ListServiceLogFiles(const TDirectoryListing &listing, int year, int day)
{
    QStringList names = FileNames(listing, false);
    std::sort(names.begin(), names.end(), ServiceLogFileLess);
    QStringList paths;
    for (const QString &name : qAsConst(names)) {
        const int fileYear = name.left(4).toInt(nullptr, 10);
        if (fileYear < year)
            continue;
        QString number = name.mid(5);
        number.remove(QStringLiteral(".CSV"));
        if (fileYear == year && number.toInt(nullptr, 10) < day)
            continue;
        paths << listing.path + QLatin1Char('\\') + name;
    }
    return paths;
}

TCommsManagerResult TCommsAPI::SyncSDCardLogs(Database::TKVDatabase &database,
                                              const TDiagnostics &diagnostics, TLog &log, int flags,
                                              const TSyncProgressCallback &callback)
{
    const TJobScope job(*this);
    TSyncProgress progress(callback);
    return SyncSDCardRun(database, diagnostics, log, flags, progress);
}

TCommsManagerResult TCommsAPI::SyncSDCardRun(Database::TKVDatabase &database,
                                             const TDiagnostics &diagnostics, TLog &log, int flags,
                                             TSyncProgress &progress)
{
    log.Clear();
    int year = -1;
    int day = -1;
    const TLastLogRecord bookmark = database.GetLastLogRecord(diagnostics.Serial());
    if (bookmark.IsValid()) {
        year = bookmark.date.year();
        day = bookmark.date.dayOfYear();
    }
    // The files are not counted until every folder is listed.
    QList<TDirectoryListing> listings;
    TCommsManagerResult result = ListServiceLogFolders(listings, year, &progress.cancel);
    if (progress.cancel.Stopped())
        return TCommsManagerResult(true, QString());
    QStringList files;
    if (result.Success()) {
        for (const TDirectoryListing &listing : qAsConst(listings))
            files += ListServiceLogFiles(listing, year, day);
    }
    progress.total = files.size();

    for (const QString &path : qAsConst(files)) {
        TLog fileLog;
        TCommsManagerResult fileResult
            = DownloadLogFile(fileLog, path, flags & LogFlagUnits, &progress.cancel);
        if (fileLog.Size() > 0 && fileResult.Success() && !progress.cancel.Stopped()) {
            // Not stopped on, as for a chunk of internal memory.
            static_cast<void>(database.RemoveStoredLogs(fileLog));
            if (fileLog.Size() > 0) {
                if (flags & LogFlagPhotos)
                    fileResult = DownloadLogImages(fileLog, &progress.cancel);
                if (fileResult.Success()
                    && !database.SaveDownloadedLogs(fileLog, true, true).IsOk())
                    fileResult.SetResult(false, QStringLiteral("Failed to add SD card logs to DB"));
            }
        }
        // A cancel seen within the file ends the run as one seen after the file before: the
        // file is not stored.
        if (progress.cancel.Stopped())
            break;
        result = fileResult;
        if (!result.Success())
            break;
        log.AppendLog(fileLog);
        ++progress.done;
        if (progress.cancel.Stop())
            break;
    }
    return result;
}

} // namespace Kestrova
