#include "comms/TCommsAPI.h"

#include "comms/TDirectoryListing.h"
#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"
#include "database/databasefailure.h"
#include "foundation/TNVXSQLSettings.h"
#include "foundation/sharedfunctions.h"
#include "records/TDiagnostics.h"
#include "records/TLastLogRecord.h"
#include "records/TLog.h"
#include "records/TLogRecordKey.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <optional>

namespace Kestrova {

namespace {

const QString kServiceLogFolder = QStringLiteral("sd:\\SVCLOGS\\");
// How far back in internal memory the newest record the SD card's files hold is looked for.
constexpr int kLaggingRecords = 16;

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

// The records of an internal answer, in its order: each one's number, and whether the piece
// holds its row. A line is readable when the piece holds the row of the number the line starts
// with; any other line takes the number after the line before (the first line, first), as the
// kiosk answers its records in turn. A NUL byte with more than padding after it (NULs, line
// ends) has cut the answer short: the record it ends counts, and records may follow it.
struct TAnsweredRecords
{
    struct TRecord
    {
        qint32 number;
        bool readable;
    };
    QVector<TRecord> records;
    bool cut = false;

    TAnsweredRecords(const QByteArray &answer, qint32 first, const QSet<qint32> &readable)
    {
        const int nul = answer.indexOf('\0');
        if (nul >= 0) {
            QByteArray rest = answer.mid(nul);
            rest.replace('\0', QByteArray());
            cut = !rest.trimmed().isEmpty();
        }
        const QList<QByteArray> lines = (nul >= 0 ? answer.left(nul) : answer).split('\n');
        qint32 next = first;
        const auto add = [this, &next, &readable](const QByteArray &line) {
            bool isNumber = false;
            const qint32 own = line.left(line.indexOf(',')).trimmed().toInt(&isNumber);
            const bool read = isNumber && readable.contains(own);
            if (read)
                next = own;
            records.append({next, read});
            next = TLogRecordNo(next).Add(1);
        };
        for (const QByteArray &line : lines) {
            if (!line.trimmed().isEmpty())
                add(line);
        }
        if (cut && lines.constLast().trimmed().isEmpty())
            add(QByteArray());
    }
};

// Stretches named in full; a ring full of unreadable records would otherwise fill the screen.
constexpr int kMostStretchesNamed = 10;

// "Could not read 6 log records: records 35–39 and 42": the records in the order met, each run
// of consecutive numbers as one stretch.
QString UnreadableText(const QList<qint32> &unreadable)
{
    QStringList stretches;
    int named = 0;
    while (named < unreadable.size() && stretches.size() < kMostStretchesNamed) {
        int last = named;
        while (last + 1 < unreadable.size() && unreadable.at(last + 1) == unreadable.at(last) + 1)
            ++last;
        stretches << (last > named ? QString::number(unreadable.at(named)) + QChar(0x2013)
                                         + QString::number(unreadable.at(last))
                                   : QString::number(unreadable.at(named)));
        named = last + 1;
    }
    QString list;
    if (named < unreadable.size()) {
        list = stretches.join(QStringLiteral(", "))
               + QStringLiteral(" and %1 more").arg(unreadable.size() - named);
    } else {
        list = stretches.takeLast();
        if (!stretches.isEmpty())
            list = stretches.join(QStringLiteral(", ")) + QStringLiteral(" and ") + list;
    }
    const QString plural = unreadable.size() == 1 ? QString() : QStringLiteral("s");
    return QStringLiteral("Could not read %1 log record%2: record%3 %4")
        .arg(unreadable.size())
        .arg(plural, plural, list);
}

// A store the database refused: what failed and why, in the box, and the database's own text in
// the log. The piece's transaction was rolled back and the bookmark stays before it, so the
// next synchronisation reads the same records again.
QString StoreFailureText(const QString &what, const TNVXSQLResult &stored)
{
    qWarning().noquote() << what + QStringLiteral(":") << stored.ErrorText();
    return what + QStringLiteral(": ") + Database::FailureCause(stored)
           + QStringLiteral(".\nNothing was lost: the next Sync Log stores these records.");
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
                                        const TSyncProgressCallback &callback,
                                        const TSyncWayCallback &wayTaken)
{
    const TJobScope job(*this);
    TLogRecordNo start;
    const TCommsManagerResult found = FindSyncStart(database, diagnostics.Serial(), start);
    if (!found.Success())
        return found;
    TSyncProgress progress(callback);
    progress.started = true;
    if (wayTaken)
        wayTaken(start.IsValid() ? TSyncWay::InternalMemory : TSyncWay::SDCard);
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

    // Records passed over unread, in the order met.
    QList<qint32> unreadable;
    QSet<qint32> unreadableSet;
    // Where the next piece starts while the bookmark still gives the start it gave when records
    // were passed over (resumeAfter).
    std::optional<qint32> resume;
    qint32 resumeAfter = TLogRecordNo::Unknown;
    // Of the piece just read: the records passed over, as it held no readable row, and whether
    // records it could not read followed its last row, or a NUL byte cut its answer short.
    int passed = 0;
    bool unreadAfterRows = false;

    void NoteUnreadable(qint32 number)
    {
        if (!unreadableSet.contains(number)) {
            unreadableSet.insert(number);
            unreadable.append(number);
        }
    }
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
    // The photos of the stored pieces that were passed over.
    QStringList skipped;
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
        if (run.passed > 0) {
            progress.done += run.passed;
            if (progress.cancel.Stop())
                break;
            continue;
        }
        const bool progressed = (result.Success() && chunk.Size() > 0)
                                || result.ErrorString() == kAllLogsWereDuplicates;
        if (!progressed)
            break;
        progress.done += chunk.Size();
        log.AppendLog(chunk);
        skipped += result.Skipped();
        // The whole log in one request is one piece, unless records it could not read came
        // after its rows: the records after those follow in pieces of their own.
        if ((size == -1 && !run.unreadAfterRows) || progress.cancel.Stop())
            break;
    }
    // Stored ones after new ones are no failure: the run says what it stored.
    if (log.Size() > 0 && !result.Success() && result.ErrorString() == kAllLogsWereDuplicates)
        result.SetResult(true, QString());
    if (!run.unreadable.isEmpty()
        && (result.Success() || result.ErrorString() == kAllLogsWereDuplicates))
        result.SetResult(false, UnreadableText(run.unreadable));
    result.SetSkipped(skipped);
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
    if (run) {
        run->passed = 0;
        run->unreadAfterRows = false;
    }
    TLogRecordNo start;
    TCommsManagerResult result = FindSyncStart(database, diagnostics.Serial(), start, cancel);
    if (!result.Success())
        return result;
    if (run) {
        if (run->resume && start.Value() == run->resumeAfter)
            start = TLogRecordNo(*run->resume);
        else
            run->resume.reset();
    }
    if (start.Value() == diagnostics.LogRecord())
        return result;
    if (run) {
        ended = run->lastStart && start.Value() == *run->lastStart;
        if (ended)
            return result;
        run->lastStart = start.Value();
        ++run->pieces;
    }
    const int downloadFlags = LogFlagShowIndex | LogFlagUnits | (flags & LogFlagVp);
    QByteArray reply;
    result = DownloadInternalAnswer(chunk, start, size, downloadFlags, cancel, reply);
    if (!result.Success() || (chunk.Size() == 0 && !run))
        return result;

    // Records of the answer that gave no row: passed over with the piece once its rows are
    // stored, or, when it holds no row, at once.
    QList<qint32> unreadBefore;
    // Record numbers an earlier piece of this run brought: stored by it, or found stored.
    QSet<qint32> broughtBefore;
    if (run) {
        QSet<qint32> readable;
        for (const TLogRow &row : chunk) {
            if (row.RecordNo().IsValid())
                readable.insert(row.RecordNo().Value());
        }
        const qint32 oldest = diagnostics.OldestLogRecord();
        const qint32 first
            = start.IsValid() ? start.Value() : (TLogRecordNo::IsValidValue(oldest) ? oldest : 0);
        const TAnsweredRecords answer(reply, first, readable);
        const QVector<TAnsweredRecords::TRecord> &answered = answer.records;
        if (chunk.Size() == 0) {
            if (answered.isEmpty())
                return result;
            // Only as far as the records asked for and answered; the bookmark stays.
            run->passed = size > 0 ? std::min(int(answered.size()), size) : answered.size();
            for (int i = 0; i < run->passed; ++i)
                run->NoteUnreadable(answered.at(i).number);
            run->received += run->passed;
            // The bookmark's start when this is the first piece passed over since it moved.
            if (!run->resume)
                run->resumeAfter = start.Value();
            run->resume = TLogRecordNo(first).Add(run->passed);
            return result;
        }
        int lastRead = answered.size() - 1;
        while (lastRead >= 0 && !answered.at(lastRead).readable)
            --lastRead;
        for (int i = 0; i < lastRead; ++i) {
            if (!answered.at(i).readable)
                unreadBefore.append(answered.at(i).number);
        }
        run->unreadAfterRows = answer.cut || lastRead < answered.size() - 1;
        run->received += chunk.Size();
        broughtBefore = run->seen;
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
    // Sent again, such a record is not stored again: the duplicate check would miss it when
    // the kiosk dates it ahead, as its stamp with the present differs at every read.
    for (int i = chunk.Size() - 1; i >= 0; --i) {
        if (broughtBefore.contains(chunk.Row(i).RecordNo().Value()))
            chunk.RemoveRow(i);
    }
    // Not stopped on: a chunk that could not be checked is stored whole, and a database that
    // cannot be reached fails the store right after.
    static_cast<void>(database.RemoveStoredLogs(chunk));
    if (chunk.Size() > 0) {
        if (flags & LogFlagPhotos)
            result = DownloadLogImages(chunk, cancel);
        if (result.Success() && (flags & LogFlagStore)) {
            const TNVXSQLResult stored = database.SaveDownloadedLogs(chunk, true, true);
            if (!stored.IsOk())
                result.SetResult(
                    false, StoreFailureText(
                               QStringLiteral("Failed to add internal logs to database"), stored));
        }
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
    if (run && (result.Success() || result.ErrorString() == kAllLogsWereDuplicates)) {
        for (const qint32 number : qAsConst(unreadBefore))
            run->NoteUnreadable(number);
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
    // The day files are chosen by the bookmark's date alone.
    const TLastLogRecord bookmark = database.GetLastLogRecord(
        diagnostics.Serial(), Database::TKVDatabase::TBookmarkUse::ByDate);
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

    // The photos of the stored files that were passed over.
    QStringList skipped;
    // The newest row the files hold, stored or found stored.
    std::optional<TLogRow> newestRead;
    // Rows stored stamped with the present before are found again by their texts.
    Database::TKVDatabase::TRereadCopies copies(database.GetLastLogRecord(diagnostics.Serial()),
                                                diagnostics.RTCDateTime());
    for (const QString &path : qAsConst(files)) {
        TLog fileLog;
        TCommsManagerResult fileResult
            = DownloadLogFile(fileLog, path, flags & LogFlagUnits, &progress.cancel);
        if (fileLog.Size() > 0 && fileResult.Success() && !progress.cancel.Stopped()) {
            newestRead = fileLog.Back();
            // Not stopped on, as for a chunk of internal memory.
            static_cast<void>(database.RemoveRereadLogs(fileLog, copies));
            if (fileLog.Size() > 0) {
                if (flags & LogFlagPhotos)
                    fileResult = DownloadLogImages(fileLog, &progress.cancel);
                if (fileResult.Success()) {
                    const TNVXSQLResult stored = database.SaveDownloadedLogs(fileLog, true, true);
                    if (!stored.IsOk())
                        fileResult.SetResult(
                            false, StoreFailureText(
                                       QStringLiteral("Failed to add SD card logs to DB"), stored));
                }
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
        skipped += result.Skipped();
        ++progress.done;
        if (progress.cancel.Stop())
            break;
    }
    result.SetSkipped(skipped);
    if (result.Success() && newestRead && !progress.cancel.Stopped())
        BookmarkNewestRecord(database, diagnostics, *newestRead);
    return result;
}

void TCommsAPI::BookmarkNewestRecord(Database::TKVDatabase &database,
                                     const TDiagnostics &diagnostics, const TLogRow &newestRead)
{
    const qint32 current = diagnostics.LogRecord();
    const qint32 oldest = diagnostics.OldestLogRecord();
    if ((current == 0 && oldest == 0) || !TLogRecordNo::IsValidValue(current)
        || !TLogRecordNo::IsValidValue(oldest))
        return;
    // The files may lag internal memory by the records written since they were last written:
    // the newest of a few records back that the files hold is the bookmark, and the next
    // synchronisation reads the rest from internal memory.
    const qint32 held = current == oldest
                            ? TLogRecordNo::RingSize
                            : TLogRecordNo(current).Add(TLogRecordNo::RingSize - oldest);
    const qint64 readMsecs = WallClockMsecs(newestRead.WrittenDate(), newestRead.WrittenTime());
    for (int back = 1; back <= std::min(held, kLaggingRecords); ++back) {
        TLogRow newest;
        const qint32 number = TLogRecordNo(current).Add(TLogRecordNo::RingSize - back);
        if (!DownloadInternalLogRecord(number, newest).Success() || !newest.IsValid())
            return;
        // The same record as the kiosk wrote it: its date and time before any stamp, and its
        // texts.
        const TLogRecordKey written = TLogRecordKey::AsWritten(newest);
        if (written.WallClockMsecs() < readMsecs)
            return;
        if (written.date != newestRead.WrittenDate() || written.time != newestRead.WrittenTime())
            continue;
        if (newest.Serial() != newestRead.Serial()
            || newest.RecordTexts() != newestRead.RecordTexts())
            return;
        // Not reported: without it the next synchronisation reads the files again.
        Database::TDeviceStateTable &devices = database.DeviceStateTable();
        static_cast<void>(devices.SetJsonColumn(TLastLogRecord::FromLogRow(newest).ToJson(),
                                                devices.ColumnIndex(TLastLogRecord::ColumnName()),
                                                QStringLiteral("serial"), diagnostics.Serial()));
        return;
    }
}

} // namespace Kestrova
