#pragma once

#include "comms/TCommsManagerResult.h"
#include "comms/TKioskContext.h"
#include "database/TDeviceState.h"
#include "foundation/TOperationState.h"
#include "records/TDiagnostics.h"
#include "records/TLog.h"
#include "records/TStatus.h"

#include <QDate>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QCompleter;

namespace Ui {
class TLogForm;
}

namespace Kestrova {
class TCancelCheck;
class TCommsAPI;
class TLogReportForm;
} // namespace Kestrova

namespace Kestrova::Utility {

class tLogTableModelInterface;

// The "Test Logs" page: a kiosk's log as a table narrowed by a log filter and a date range.
// Without the application database it downloads the connected kiosk's log (internal memory or
// SD card) and opens and saves logs as CSV files with a folder of photos; with the database
// open it synchronises the kiosk's new records into it and shows the stored logs of one kiosk
// or of all. The mode is fixed when the page is built. Selected rows can be graphed, and a
// double-clicked row is shown as a one-page report.
class TLogForm : public QWidget
{
    Q_OBJECT

public:
    // The log sources of downloads and synchronisations.
    enum : int { SourceNone = 0, SourceInternal = 2, SourceSDCard = 3 };
    // A kiosk that answers this many empty logs in a row to internal-memory requests is given up.
    static constexpr int MaxEmptyReplies = 16;
    // What the page is doing. Its requests and copies run nested event loops; while one runs,
    // nothing else starts, and whatever would replace the shown model or select it again (a new
    // device list, another device, filter or dates) or change the controls with the link (a
    // login, a disconnect) waits until the page is idle.
    enum class TActivity { Idle, Download, Sync, OpenFile, Copy, Report };

    explicit TLogForm(QWidget *parent = nullptr);
    ~TLogForm() override;

    // The kiosk the page reads: the request catalogue of the link, the latest polled status
    // (its serial) and diagnostics, and whether the kiosk holds records the database lacks. A
    // connection manager's logins, disconnections and polled diagnostics are followed too.
    void SetComms(TKioskContext kiosk);
    const TKioskContext &Kiosk() const { return kiosk; }

    bool DatabaseMode() const { return databaseMode; }
    int LogSource() const { return logSource; }
    QString LogFilePath() const { return logFilePath; }
    tLogTableModelInterface *Model() const { return model.get(); }
    TActivity Activity() const { return activity.Current(); }
    TLogReportForm *ReportWindow() const { return reportWindow.get(); }

    // Reads the connected kiosk's log from internal memory (2) or the SD card (3) and shows it.
    void DownloadFromDevice(int source);
    // A download or synchronisation that runs sends no further request: a download ends
    // without showing anything, a synchronisation as its Cancel ends it, and neither shows a
    // message box. The action runs once the page is idle again. False, with the action not
    // run, when neither runs.
    bool StopTransfer(std::function<void()> whenStopped);
    // Saves the whole log, or the selected rows, as a CSV file with its photos, writing the
    // rows as they are read. A log without rows is named in an "Error" box and nothing is
    // offered; a copy that cannot be made whole is named in one and leaves no log file.
    void SaveLog(bool selectionOnly);
    // The CSV columns follow the filter: date, time and result under "QA Tests Factory". A file
    // or photo that cannot be written is named in an "Error" box; what was written stays.
    bool WriteLogFile(const TLog &log, const QString &path);
    // Shows the log file; one that cannot be read is named in an "Error" box and the page
    // keeps what it showed.
    bool LoadLogFile(const QString &path);
    void ShowLog(const TLog &log);
    // The stored logs of one kiosk; all kiosks for an empty serial.
    void ShowDatabaseLogs(const QString &serial);
    void ShowRowReport(const TLogRow &row);
    void GraphSelectedClicked();
    // Whether photos go with a synchronisation, by the setting logs/syncImages.
    bool AskSyncPhotos();
    void UpdateColumnModes();
    void SetDates(const QDate &oldest, const QDate &latest, bool apply);
    // The end date follows while it is today or the newest day of the rows shown, or later:
    // it moves on with the day and with rows of a later day (a synchronisation, a kiosk whose
    // clock is ahead of the computer's). One the user set earlier stays.
    bool LatestFollows() const { return latestFollows; }

signals:
    void CommsStarted();
    void CommsFinished();

public slots:
    // The log list's kiosks: every known device and the connected one.
    void UpdateDeviceList(const QList<Kestrova::Database::TDeviceState> &devices,
                          const Kestrova::Database::TDeviceState &currentDevice);
    void CommsConnected();
    void CommsDisconnected();
    void SynchroniseWithDatabase();
    void OpenLogFileClicked();
    void CellDoubleClick(const QModelIndex &index);
    void LogFilterChanged(int index);
    void DeviceListChanged(const QString &text);
    void DiagnosticsChanged(const Kestrova::TDiagnostics &diagnostics);
    void InitDates();
    void OnDateChanged(const QDate &date);
    // Moves an end date that follows on to today, and shows the day's rows; the page's day
    // timer runs it every second while the page is idle.
    void FollowToday();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Reads the log file whole; false, with the failure shown, when it cannot be read.
    bool ReadLogFile(const QString &path, TLog &log);
    void ShowLogFile(const QString &path, TLog log);
    // The columns of a log file: date, time and result under "QA Tests Factory", else all.
    QList<int> LogFileColumns() const;
    void FillFilterList();
    void LoadFilterSetting();
    void ApplyFilter(const QString &serial);
    void SetModel(std::shared_ptr<tLogTableModelInterface> newModel, const QString &serial);
    // UpdateDeviceList once the page is idle. With restateSource the source line says what the
    // page shows also when the current device's rows are shown already.
    void FillDeviceList(const QList<Database::TDeviceState> &devices,
                        const Database::TDeviceState &currentDevice, bool restateSource);
    // The page's one activity state; a copy disables the page while it runs.
    using TActivityScope = TOperationState<TActivity>::TScope;
    // Runs the action now when the page is idle, otherwise once it is.
    void WhenIdle(std::function<void()> action);
    void ConnectDates();
    void LimitOldest();
    // The label names why the shown rows could not be read, in place of their source, and the
    // source again once they can.
    void ShowReadError();
    // Today by the program's clock.
    QDate Today() const;
    // Where an end date that follows stands: today, or the newest day shown when later.
    QDate OpenLatest() const;
    // Moves an end date that follows on to where it stands; the filter is not applied again.
    void FollowLatest();
    // The internal-memory download in pieces; rows received are appended to the log.
    TCommsManagerResult DownloadInternalPieces(TCommsAPI &link, TLog &log, bool photos,
                                               TCancelCheck &cancel);
    // The folder for new log files: the logs folder, with today's folder when asked for.
    QString LogsFolder(bool create) const;
    QString SelectedFilterText() const;
    TStatus CurrentStatus() const;
    TDiagnostics CurrentDiagnostics() const;

    std::unique_ptr<Ui::TLogForm> ui;
    std::unique_ptr<TLogReportForm> reportWindow;
    // Shared with the activity that uses it while it runs.
    std::shared_ptr<tLogTableModelInterface> model;
    QCompleter *completer = nullptr;
    TOperationState<TActivity> activity;
    TLog openedLog;
    QString logFilePath;
    int logSource = SourceNone;
    bool databaseMode = false;
    // StopTransfer was asked during the download or synchronisation that runs.
    bool transferStopped = false;
    bool latestFollows = true;
    // The read error the source label shows, and the source it covers.
    QString shownReadError;
    QString sourceBeforeReadError;
    // The newest day of the rows the shown model holds, null when it holds none.
    QDate newestShown;

    TKioskContext kiosk;
    QList<QMetaObject::Connection> kioskConnections;
};

// The name of a photo-synchronisation option of the setting "logs/syncImages": 0 "Always",
// 1 "Never", 2 "Prompt"; empty for any other index.
QString LogImageOptionName(int index);
// The name of a log filter, 0 "All Tests" to 5 "QA Tests Factory"; empty for any other index.
QString LogFilterName(int index);
// The first filter whose name the text contains, ignoring case; 6 when none.
int LogFilterIndexInText(const QString &text);
// The path with today's folder ("yyyy-MM-dd/") appended.
QString AppendDateFolder(const QString &path);
// The photo folder of a log file: "Images" in the logs folder, named like the file without
// ".csv" (any case).
QString LogImageFolder(const QString &filePath);

} // namespace Kestrova::Utility
