// The log page's kiosk transactions: downloads into a shown log, and synchronisation of new
// records into the database.

#include "logs/TLogForm.h"

#include "ui_TLogForm.h"

#include "comms/TCommsAPI.h"
#include "comms/outcometexts.h"
#include "comms/singletonregistry.h"
#include "database/TKVDatabase.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/sharedfunctions.h"
#include "records/TConfigItems.h"
#include "records/TLogRecordNo.h"
#include "records/kioskitems.h"

#include <QProgressDialog>
#include <QSet>
#include <QtDebug>

namespace Kestrova::Utility {

namespace {

// Every option bit from "showIndex" on; the photos bit is added when asked for.
constexpr int kSyncFlags = 0xFFFE;

TCommsManagerResult NotConnected()
{
    TCommsManagerResult result;
    result.SetResult(false, QStringLiteral("Device not connected"));
    return result;
}

const QString kPhotosMissing = QStringLiteral("Photos Missing");

} // namespace

bool TLogForm::StopTransfer(std::function<void()> whenStopped)
{
    const TActivity running = activity.Current();
    if (running != TActivity::Download && running != TActivity::Sync)
        return false;
    transferStopped = true;
    // A request waiting while the link re-aligns may wait as long as the kiosk keeps sending
    // what it owed: it is given up at once.
    if (kiosk.comms)
        kiosk.comms->AbandonRealignment();
    activity.WhenIdle(std::move(whenStopped));
    return true;
}

void TLogForm::DownloadFromDevice(int source)
{
    const TActivityScope scope(activity, TActivity::Download);
    if (!scope.Started())
        return;
    transferStopped = false;
    qDebug() << "DownloadFromDevice()";
    const bool photos
        = ShowMessageBox(
              this, QMessageBox::Question, QStringLiteral("Log Images"),
              QStringLiteral(
                  "If the connected device contains many photos it\ncould take a while to "
                  "download.\n\nWould you like to download photos with the log?"),
              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
          == QMessageBox::Ok;
    if (transferStopped)
        return;
    emit CommsStarted();
    TLog log;
    logSource = source;
    TCommsManagerResult result;
    TCancelCheck cancel([this] { return transferStopped; });
    const std::shared_ptr<TCommsAPI> link = kiosk.comms;
    if (!link)
        result = NotConnected();
    else if (source == SourceSDCard)
        result = link->DownloadSDCardLog(log, photos ? LogFlagPhotos : 0, &cancel);
    else
        result = DownloadInternalPieces(*link, log, photos, cancel);

    if (transferStopped) {
        // Whatever was read is not the whole log.
        qDebug() << "Download stopped";
    } else if (result.Success()) {
        // A record the kiosk sent twice is shown once.
        log.RemoveRepeatedRecords();
        log.ClearRecordNumbers();
        logFilePath.clear();
        ShowLog(log);
        ui->lLogSource->setText(QStringLiteral("Log Downloaded from Kestrova ") + log.Name()
                                + (source == SourceSDCard ? QStringLiteral(" SD Card")
                                                          : QStringLiteral(" Internal Memory")));
        if (!result.Skipped().isEmpty())
            ShowMessageBox(this, QMessageBox::Information, kPhotosMissing,
                           SkippedPhotosText(result.Skipped()));
    } else {
        qDebug().noquote() << QStringLiteral("Command failed to send: ") + result.ErrorString();
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Comms Error"),
                       result.ErrorString());
    }
    emit CommsFinished();
}

TCommsManagerResult TLogForm::DownloadInternalPieces(TCommsAPI &link, TLog &log, bool photos,
                                                     TCancelCheck &cancel)
{
    const int flags = LogFlagShowIndex | LogFlagVp | (photos ? LogFlagPhotos : 0);
    const TLogRecordNo current(CurrentDiagnostics().LogRecord());
    TLogRecordNo start;
    int emptyReplies = 0;
    // Record numbers received so far: a piece that brings none of its own ends the download,
    // so a kiosk whose replies stop advancing cannot keep it going.
    QSet<qint32> received;
    for (;;) {
        TLog piece;
        TCommsManagerResult result = link.DownloadInternalLog(piece, start, -1, flags, &cancel);
        if (!result.Success())
            return result;
        if (piece.Size() == 0) {
            if (++emptyReplies >= MaxEmptyReplies) {
                result.SetResult(false, QStringLiteral("Failed to recover possible corrupt logs"));
                return result;
            }
            ++start;
            continue;
        }
        emptyReplies = 0;
        bool advanced = false;
        for (const TLogRow &row : piece) {
            if (row.RecordNo().IsValid() && !received.contains(row.RecordNo().Value())) {
                received.insert(row.RecordNo().Value());
                advanced = true;
            }
        }
        if (!advanced && log.Size() > 0)
            return result;
        log.AppendLog(piece);
        const TLogRecordNo last = log.Back().RecordNo();
        if (!advanced || log.Size() >= TLogRecordNo::RingSize || !current.IsValid()
            || !last.IsValid())
            return result;
        const TLogRecordNo next(last.Add(1));
        if (next == current)
            return result;
        start = next;
    }
}

bool TLogForm::AskSyncPhotos()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const int mode = settings ? settings->SyncImages() : 0;
    if (mode == 0)
        return true;
    if (mode == 1)
        return false;
    return ShowMessageBox(
               this, QMessageBox::Question, QStringLiteral("Download Images"),
               QStringLiteral("Press Yes to sync photos into the database,\nwhich could be time "
                              "consuming.\nPress No to skip images.\nIf images are skipped they "
                              "cannot be synced later"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
           == QMessageBox::Yes;
}

void TLogForm::SynchroniseWithDatabase()
{
    const TActivityScope scope(activity, TActivity::Sync);
    if (!scope.Started())
        return;
    transferStopped = false;
    qDebug() << "SynchroniseWithDatabase()";
    emit CommsStarted();
    const std::shared_ptr<Database::TKVDatabase> database = GetDatabase();
    if (!database || !database->IsOpen()) {
        emit CommsFinished();
        return;
    }
    const bool photos = AskSyncPhotos();
    if (transferStopped) {
        emit CommsFinished();
        return;
    }
    const int flags = kSyncFlags | (photos ? LogFlagPhotos : 0);
    logSource = SourceInternal;

    const QString serial = CurrentStatus().Serial();
    ui->cbDeviceList->setEditText(serial);
    ui->lLogSource->setText(QStringLiteral("Saving new logs from Kestrova ") + serial
                            + QStringLiteral(" into database"));

    TLog synchronised;
    const TDiagnostics diagnostics = CurrentDiagnostics();
    const std::shared_ptr<TCommsAPI> link = kiosk.comms;
    TCommsManagerResult result;
    if (link) {
        // Not modal: the pages are disabled while the page talks to the kiosk, and a dialog
        // modal to the window would keep the window's close from ever reaching it. Shown
        // before the first request, which may wait behind the link's poll.
        QProgressDialog progress(QStringLiteral("Syncing Log from Internal Memory"),
                                 QStringLiteral("Cancel"), 0, 100, this,
                                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
        progress.setValue(0);
        progress.show();
        // Cancel reaches a request that waits while the link re-aligns, which may last as long
        // as the kiosk keeps sending what it owed; any other request ends by itself.
        const QMetaObject::Connection abandon = connect(&progress, &QProgressDialog::canceled, this,
                                                        [link] { link->AbandonRealignment(); });
        bool sdCard = false;
        if (VersionAtLeast(diagnostics.Firmware(), QStringLiteral("1.0805"))
            && diagnostics.SDCardInserted() && !diagnostics.SyncingLogToSD()) {
            TConfigItems items;
            sdCard = link->GetConfigItem(items.ItemRef(ItemOptions), ItemOptions).Success()
                     && items.MirrorsServiceLogToSD();
        }
        if (transferStopped) {
            disconnect(abandon);
            progress.close();
            emit CommsFinished();
            return;
        }
        if (sdCard)
            progress.setLabelText(QStringLiteral("Syncing Log from SD Card"));
        const TSyncProgressCallback callback
            = [this, &progress](int value, int maximum, bool &cancel) {
                  progress.setMaximum(maximum);
                  progress.setValue(value);
                  if (progress.wasCanceled() || transferStopped)
                      cancel = true;
              };
        // The SD-card way reads internal memory while the kiosk still holds the bookmarked
        // record: the label says which it takes.
        const TSyncWayCallback wayTaken = [&progress](TSyncWay way) {
            progress.setLabelText(way == TSyncWay::SDCard
                                      ? QStringLiteral("Syncing Log from SD Card")
                                      : QStringLiteral("Syncing Log from Internal Memory"));
        };
        if (progress.wasCanceled())
            result = TCommsManagerResult(false, kCancelled);
        else
            result = sdCard ? link->SyncLogs(*database, diagnostics, synchronised, flags, callback,
                                             wayTaken)
                            : link->SyncInternalLog(*database, diagnostics, synchronised, flags,
                                                    callback);
        // Its close says "canceled" too.
        disconnect(abandon);
        progress.close();
    } else {
        result = NotConnected();
    }

    if (result.Success()) {
        synchronised.RemoveMultiRows();
        const int added = synchronised.Size();
        ShowDatabaseLogs(serial);
        ui->lLogSource->setText(QStringLiteral("Added ") + QString::number(added)
                                + QStringLiteral(" logs from Kestrova ") + serial
                                + QStringLiteral(" into database"));
        // Stored without them: a later sync does not read those rows again.
        if (!result.Skipped().isEmpty())
            ShowMessageBox(this, QMessageBox::Information, kPhotosMissing,
                           SkippedPhotosText(result.Skipped()));
    } else {
        // Pieces stored before the failure (records past an unreadable stretch among them) are
        // in the database: the table shows them.
        synchronised.RemoveMultiRows();
        if (synchronised.Size() > 0)
            ShowDatabaseLogs(serial);
        qDebug().noquote() << QStringLiteral("Sync Log failed: ") + result.ErrorString();
        // Its first line beside the page's buttons, where a longer one is cut; the box shows it
        // whole.
        ui->lLogSource->setText(result.ErrorString().section(QLatin1Char('\n'), 0, 0));
        if (!transferStopped)
            ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Comms Error"),
                           result.Skipped().isEmpty()
                               ? result.ErrorString()
                               : result.ErrorString() + QStringLiteral("\n\n")
                                     + SkippedPhotosText(result.Skipped()));
    }
    emit CommsFinished();
}

} // namespace Kestrova::Utility
