#include "comms/TCommsAPI.h"

#include "database/TKVDatabase.h"
#include "records/TConfigItem.h"
#include "records/TLastLogRecord.h"
#include "records/TLog.h"
#include "records/TLogRecordKey.h"
#include "records/TLogRow.h"
#include "records/kioskitems.h"

namespace Kestrova {

const QString kLogRowDidntExist = QStringLiteral("Log row didn't exist");
const QString kAllLogsWereDuplicates = QStringLiteral("All logs were duplicates");
const QString kCancelled = QStringLiteral("Cancelled");

namespace {

int ServiceLogFileNumber(const QString &name)
{
    QString number = name.mid(5);
    number.remove(QStringLiteral(".CSV"));
    return number.toInt(nullptr, 10);
}

// Whether a bookmark that an earlier build wrote names the row read from the kiosk. Such a
// bookmark holds the stamp of a record that was stamped with the present, not the kiosk's own
// date and time. It is taken as naming the record while the kiosk still dates the record two
// days or more ahead of the computer's clock (a kiosk whose clock is right never comes here) and
// after the stamp by as much, and the newest row stored for the kiosk is that record: its
// number, the stamp, and the texts the kiosk wrote.
bool NamesStampedRecord(Database::TKVDatabase &database, const QString &serial,
                        const TLastLogRecord &bookmark, const TLogRow &row)
{
    if (!row.IsStamped() || row.RecordNo().Value() != bookmark.recordNo
        || WallClockMsecs(row.WrittenDate(), row.WrittenTime())
               < WallClockMsecs(bookmark.date, bookmark.time) + TLogRow::kStampAheadMsecs)
        return false;
    TLogRow stored;
    if (!database.GetNewestLogRow(stored, serial, false, Database::TLogRowOptions()).IsOk()
        || !stored.IsValid() || TLogRecordKey::Of(stored) != bookmark.Key())
        return false;
    return stored.RecordTexts() == row.RecordTexts();
}

} // namespace

bool ServiceLogFileLess(const QString &a, const QString &b)
{
    return ServiceLogFileNumber(a) < ServiceLogFileNumber(b);
}

TCommsManagerResult TCommsAPI::ParseLogReply(TCommsManagerResult result, TLog &log, int flags,
                                             TCancelCheck *cancel)
{
    if (!result.Success() || result.ReplyType() != TCommsReply::ReplyChunked)
        return result;
    QByteArray data = result.Data();
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    log.ParseText(QString::fromUtf8(data));
    // A record sent twice in one reply is one record: stored, and its photos fetched, once.
    log.RemoveRepeatedRecords();

    if (flags & LogFlagPhotos)
        result = DownloadLogImages(log, cancel);
    // Relabels the rows without converting them; a read the kiosk refuses keeps the parsed
    // unit. A download that has failed already asks nothing more, and a read the kiosk does not
    // answer ends the download like any other of its requests, so that no row is taken with a
    // unit the kiosk never confirmed.
    if ((flags & LogFlagUnits) && result.Success()) {
        TConfigItem units;
        TCommsManagerResult read;
        if (CancelledHere(cancel, read)) {
            result = read;
        } else {
            read = GetConfigItem(units, ItemUnitsOfMeasure);
            if (read.Success()) {
                if (static_cast<uint8_t>(units.UnsignedValue()) != log.Units().Get())
                    log.AssignUnits(TUnitsOfMeasure(static_cast<uint8_t>(units.UnsignedValue())));
            } else if (!KioskReplied(read)) {
                result = read;
            }
        }
    }
    return result;
}

TCommsManagerResult TCommsAPI::DownloadInternalLog(TLog &log, TLogRecordNo initial, int size,
                                                   int flags, TCancelCheck *cancel)
{
    QByteArray answer;
    return DownloadInternalAnswer(log, initial, size, flags, cancel, answer);
}

TCommsManagerResult TCommsAPI::DownloadInternalAnswer(TLog &log, TLogRecordNo initial, int size,
                                                      int flags, TCancelCheck *cancel,
                                                      QByteArray &answer)
{
    const TJobScope job(*this);
    answer.clear();
    TCommsManagerResult cancelled;
    if (CancelledHere(cancel, cancelled))
        return cancelled;
    TCommsCommand command = MakeCommand(QStringLiteral("log.cgi"));
    command.AddArgument(QString(), QStringLiteral("downloadInternal"), true);
    command.AddArgument(QStringLiteral("initial"), QString::number(initial.Value()), true);
    command.AddArgument(QStringLiteral("size"), QString::number(size), true);
    if (flags & LogFlagShowIndex)
        command.AddArgument(QString(), QStringLiteral("showIndex"), true);
    if (flags & LogFlagVp)
        command.AddArgument(QString(), QStringLiteral("vp"), true);
    command.SetAcceptsFileData(true);
    const TCommsManagerResult sent = Send(command);
    if (sent.Success() && sent.ReplyType() == TCommsReply::ReplyChunked)
        answer = sent.Data();
    return ParseLogReply(sent, log, flags, cancel);
}

TCommsManagerResult TCommsAPI::DownloadInternalLogRecord(int recordNo, TLogRow &row,
                                                         TCancelCheck *cancel)
{
    TLog log;
    TCommsManagerResult result
        = DownloadInternalLog(log, TLogRecordNo(recordNo), 1, LogFlagShowIndex, cancel);
    if (!result.Success())
        return result;
    if (log.Size() == 0)
        result.SetResult(false, kLogRowDidntExist);
    else
        row = log.Row(0);
    return result;
}

TCommsManagerResult TCommsAPI::DownloadSDCardLog(TLog &log, int flags, TCancelCheck *cancel)
{
    const TJobScope job(*this);
    TCommsManagerResult result;
    if (CancelledHere(cancel, result))
        return result;
    TCommsCommand command = MakeCommand(QStringLiteral("log.cgi?downloadSDCard"));
    command.SetAcceptsFileData(true);
    return ParseLogReply(Send(command), log, flags & (LogFlagPhotos | LogFlagUnits), cancel);
}

TCommsManagerResult TCommsAPI::DownloadLogFile(TLog &log, const QString &path, int flags,
                                               TCancelCheck *cancel)
{
    const TJobScope job(*this);
    TCommsManagerResult result;
    if (CancelledHere(cancel, result))
        return result;
    return ParseLogReply(FileRead(path, 0), log, flags & (LogFlagPhotos | LogFlagUnits), cancel);
}

TCommsManagerResult TCommsAPI::FindSyncStart(Database::TKVDatabase &database, const QString &serial,
                                             TLogRecordNo &start, TCancelCheck *cancel)
{
    start = TLogRecordNo();
    const TLastLogRecord bookmark = database.GetLastLogRecord(serial);
    if (!bookmark.IsValid())
        return TCommsManagerResult(true, QString());

    TLogRow row;
    TCommsManagerResult result = DownloadInternalLogRecord(bookmark.recordNo, row, cancel);
    if (!result.Success()) {
        if (result.ErrorString().compare(kLogRowDidntExist, Qt::CaseInsensitive) != 0)
            return result;
        return TCommsManagerResult(true, QString());
    }
    // Compared as the kiosk wrote them, before any stamp: a record stamped with the present is
    // stamped anew at every read, and a bookmark in an hour that the computer's zone skips or
    // repeats still names its record.
    if (row.IsValid()
        && (TLogRecordKey::AsWritten(row).Matches(bookmark.Key())
            || NamesStampedRecord(database, serial, bookmark, row))) {
        start = TLogRecordNo(bookmark.recordNo);
        ++start;
    }
    return result;
}

} // namespace Kestrova
