#pragma once

#include "comms/TKioskContext.h"
#include "database/TDeviceState.h"
#include "records/TStatus.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QCloseEvent;
class QResizeEvent;
class QSplashScreen;
class TCustomDataForm;

namespace Ui {
class MainWindow;
}

namespace Kestrova::Utility {

class TCommsIcon;
class TDiagnosticsForm;
class TEmailConfigForm;
class TLogForm;
class TMessagesForm;
class TSampleSystemForm;
class TSystemConfigForm;
class TUserListForm;

// The program's main window: it connects the application database, places the tab forms on
// its pages, follows the connection manager and the forms' kiosk transactions, polls only the
// page shown, and on close (once the log page's download or synchronisation has stopped) shuts
// the kiosk link and saves the window's settings. It reaches the settings, the database and the
// connection manager through the registry and owns none of them.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QSplashScreen *splash, QWidget *parent = nullptr);
    ~MainWindow() override;

    MainWindow(const MainWindow &) = delete;
    MainWindow &operator=(const MainWindow &) = delete;

    bool IsInitialised() const { return initialised; }
    // The kiosk of the connection manager, taken once when the window is built; every page is
    // handed it.
    const TKioskContext &Kiosk() const { return kiosk; }
    bool RestartRequested() const { return restartRequested; }
    // Marks a restart for the entry point and closes the window.
    void Restart();
    void CloseSplash();

    void InitialiseDatabase();
    void InitialiseSecondStage();
    void ClearStatusFields();
    void UpdateClock();
    // The shell's settings: the window, the setup page and the connection controls.
    void LoadSettings();
    void SaveSettings();
    void UpdateAboutText();
    // Opens the first manual in the folder whose name matches the link's pattern, ignoring
    // case; logs a line when there is none.
    static void OpenManual(const QString &folder, const QString &link);

    // The database error shown once construction has ended; empty when there was none.
    QString DatabaseError() const { return databaseError; }

signals:
    void DeviceListUpdated(QList<Kestrova::Database::TDeviceState> devices,
                           Kestrova::Database::TDeviceState currentDevice);

public slots:
    void UpdateTimerUp();
    void on_tabWidget_currentChanged(int index);
    void pbConnectClicked();
    void CommsConnected();
    void CommsDisconnected();
    void UpdateCommsSettings();
    void cbCOMPortUpdate();
    void cbConnectionMethodChanged(int index);
    void CommsError(int errorCode, QString errorString);
    void UpdateStatus(Kestrova::TStatus status);
    void UpdateConnectionWidgets(bool connected);
    void CommsTransactionStarted();
    void CommsTransactionStopped();
    void FullscreenToggled();
    void TouchGUIToggled();
    void LabelLinkOnClicked(QUrl url);
    void UserlistEncryptionToggled();
    void OnScreenKeyboardToggled();
    void CommsAttemptingConnection();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    template <typename TForm>
    TForm *AddForm(QWidget *page);
    void CloseDatabaseOnExit();
    // Asks the log page's download or synchronisation to stop, and to close the window once it
    // has; false when neither runs.
    bool StopLogTransfer();
    void UseDatabaseToggled();
    void ManageDatabaseClicked();
    // The device list for the log tab, with the connected kiosk.
    void PublishDeviceList(const Database::TDeviceState &current);
    // The connection controls as the link stands: Disconnect while it is open or opening, as
    // after a disconnect otherwise.
    void ShowLinkState();
    // Below the device password: why it could not be read or saved, and that the kiosk's
    // password was written from this program; hidden when there is neither.
    void ShowPasswordState(const QString &problem);
    // The link's login follows a password the program wrote to the kiosk; the field here, which
    // the next connect uses, stays the technician's.
    void LoginPasswordWritten(bool certain);
    // Below "Use Database": that the database is not in use this session, and why; hidden
    // while it is in use or not asked for.
    void ShowDatabaseState();
    // Says once, naming the file, that the settings could not be saved.
    void ReportSettingsWrite(bool written);
    void ShowSettingsError();
    // The status panel's frame as wide as the panel, with the scroll bar beside it when the
    // panel is taller than the window.
    void FitStatusPanel();

    Ui::MainWindow *ui;
    TKioskContext kiosk;
    TLogForm *logForm = nullptr;
    TMessagesForm *messagesForm = nullptr;
    TUserListForm *userListForm = nullptr;
    TEmailConfigForm *emailForm = nullptr;
    TSystemConfigForm *systemForm = nullptr;
    TSampleSystemForm *sampleSystemForm = nullptr;
    TDiagnosticsForm *diagnosticsForm = nullptr;
    TCustomDataForm *customDataForm = nullptr;
    TCommsIcon *icon = nullptr;
    QPointer<QSplashScreen> splash;
    QTimer clockTimer;
    QString databaseError;
    // What the start's schema check found and left as it was (rows older than the program that
    // break their table's constraints), shown once construction has ended.
    QString databaseNotice;
    // Why the database asked for at start is not in use this session; empty when it is.
    QString databaseUnused;
    bool closing = false;
    // A close waits for the log page's download or synchronisation to stop.
    bool closeWhenIdle = false;
    bool initialised = false;
    // The serial ports changed while the COM link was open; the list is refilled when it closes.
    bool comPortListStale = false;
    // Why the link last closed on its own, shown in the status panel until the next connect.
    QString linkLostText;
    // The stored device password could not be read; it stays stored until the user enters one.
    bool passwordUnread = false;
    // That the kiosk's password for the login was written from this program, until the
    // technician enters one.
    QString writtenPasswordNote;
    QString passwordProblem;
    bool settingsErrorShown = false;
    // What a failed settings write has to say and has not said yet.
    QString settingsError;
    bool restartRequested = false;
    // The database manager runs: its button opens no second one.
    bool managingDatabase = false;
    int previousTabIndex = 0;
};

} // namespace Kestrova::Utility
