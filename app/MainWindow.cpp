/*
 * Builds the window in two stages and keeps it in step with the kiosk link, the clock and the tab
 * shown. The constructor prepares the widgets, opens the database and adds the forms; the second
 * stage loads the settings, connects the signals and shows the problems kept until then. From
 * there control arrives through signals: link reports change the icon, tabs and status panel, and
 * a tab change moves polling from page to page. The initialised flag holds back handlers that need
 * the finished window, and closing and closeWhenIdle steer a shutdown that may take two passes.
 */
#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/TCommsIcon.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/singletonregistry.h"
#include "config/TCustomDataForm.h"
#include "config/TEmailConfigForm.h"
#include "config/TMessagesForm.h"
#include "config/TSystemConfigForm.h"
#include "config/TUserListForm.h"
#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"
#include "database/databasefailure.h"
#include "diagnostics/TDiagnosticsForm.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/guiutils.h"
#include "logs/TLogForm.h"
#include "samplesystem/TSampleSystemForm.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplashScreen>
#include <QTextBrowser>
#include <QtMath>

namespace Kestrova::Utility {

namespace {

const QString kVersion = QStringLiteral("1.4.1.15");
constexpr int kDefaultDevicePassword = 46813;
// Twice a second for a display in whole seconds, so the time shown trails the real one by about
// half a second at most.
constexpr int kClockIntervalMs = 500;

} // namespace

MainWindow::MainWindow(QSplashScreen *splashScreen, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), splash(splashScreen)
{
    ui->setupUi(this);
    // DeviceListUpdated reaches the log form through a queued connection, which must copy its
    // arguments into an event and so needs their types registered. The fully qualified names match
    // the spelling in the signal's declaration.
    qRegisterMetaType<Database::TDeviceState>("TDeviceState");
    qRegisterMetaType<QList<Database::TDeviceState>>("QList<Kestrova::Database::TDeviceState>");
    qRegisterMetaType<Database::TDeviceState>("Kestrova::Database::TDeviceState");

    // Taken before any AddForm call, because each form is handed this context as it is created.
    kiosk = TKioskContext::Of(GetCommsManager());
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    setWindowTitle(QStringLiteral("Kestrova Utility"));
    if (settings)
        qApp->setStyleSheet(settings->StyleSheet());

    ui->pbTestButton->hide();
    ui->statusBar->hide();
    ui->tabWidget->setCurrentIndex(0);
    ui->twConfig->setCurrentIndex(0);
    previousTabIndex = ui->tabWidget->currentIndex();

    const QPixmap title = ui->lTitleBarImage->pixmap(Qt::ReturnByValue);
    ui->fTitle->setMinimumHeight(title.height());
    ui->fTitle->setMinimumWidth(title.width());

    // A change in the panel's content reaches the viewport as a layout request, and a change in
    // its height moves the scroll bar's range. Both lead to FitStatusPanel, as either can alter
    // the width needed.
    ui->fStatusScrollArea->viewport()->installEventFilter(this);
    connect(ui->fStatusScrollArea->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &MainWindow::FitStatusPanel);
    // The About text is shown whole: the Setup page scrolls when it is taller than its tab.
    connect(ui->tbAbout->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, this, [this](const QSizeF &size) {
                // Rounded up, with the frame added at top and bottom, so the last line is not cut:
                // a document 340.2 high with a frame of 1 gives 341 + 2 = 343.
                ui->tbAbout->setMinimumHeight(qCeil(size.height()) + 2 * ui->tbAbout->frameWidth());
            });

    icon = new TCommsIcon();
    ui->fConnectionIcon->layout()->removeWidget(ui->lConnectionIconDummy);
    ui->lConnectionIconDummy->deleteLater();
    ui->fConnectionIcon->layout()->addWidget(icon);

    closing = false;
    ui->lRevision->setText(QStringLiteral("Version ") + kVersion);
    // Set before valueChanged is connected in InitialiseSecondStage, so this preset does not count
    // as a password the technician entered. LoadSettings replaces it when the stored one can be
    // read.
    ui->sbKVLoginPassword->setValue(kDefaultDevicePassword);
    ShowPasswordState(QString());
    // The device password is shown masked; its value is unchanged.
    if (auto *editor = ui->sbKVLoginPassword->findChild<QLineEdit *>())
        editor->setEchoMode(QLineEdit::Password);
    ClearStatusFields();

    // The level a login asks for; the kiosk may grant less, and the less privileged counts.
    if (const auto manager = kiosk.Manager()) {
        // Settings() is changed as a local copy and handed back whole, so the other link settings
        // stay as they were. Without a settings object the level asked for is 1.
        TCommsManagerSettings link = manager->Settings();
        link.SetAccessLevel(settings ? settings->AccessLevel() : 1);
        manager->SetConfig(link);
    }

    // Runs before LoadSettings, which calls ShowDatabaseState and so needs databaseUnused to be
    // decided already.
    InitialiseDatabase();

    logForm = AddForm<TLogForm>(ui->TLogs);
    connect(this, &MainWindow::DeviceListUpdated, logForm, &TLogForm::UpdateDeviceList,
            Qt::QueuedConnection);
    messagesForm = AddForm<TMessagesForm>(ui->tMessages);
    userListForm = AddForm<TUserListForm>(ui->tUserList);
    emailForm = AddForm<TEmailConfigForm>(ui->tEmail);
    systemForm = AddForm<TSystemConfigForm>(ui->tSystem);
    sampleSystemForm = AddForm<TSampleSystemForm>(ui->tSampleSystem);
    diagnosticsForm = AddForm<TDiagnosticsForm>(ui->tDiagnostics);
    customDataForm = AddForm<TCustomDataForm>(ui->tCustomData);

    connect(ui->pbDBConnections, &QPushButton::clicked, this, [this] { ManageDatabaseClicked(); });
    // stateChanged also fires when code changes the box, so LoadSettings ticking it reaches
    // UseDatabaseToggled as a click would.
    connect(ui->cbUseDatabase, &QCheckBox::stateChanged, this, [this] { UseDatabaseToggled(); });

    InitialiseSecondStage();
}

MainWindow::~MainWindow()
{
    // Done here while the forms still exist: as child widgets they are destroyed later, by the
    // base class. Deleting ui frees only the structure of pointers, not the widgets.
    CloseDatabaseOnExit();
    delete ui;
}

// TForm must offer SetComms and the signals CommsStarted and CommsFinished, and the page must
// already have a layout. The form starts as a child of the window and passes to the scroll area in
// setWidget, so Qt's parent chain deletes it.
template <typename TForm>
TForm *MainWindow::AddForm(QWidget *page)
{
    auto *form = new TForm(this);
    form->SetComms(kiosk);
    // A form larger than its page, in a large font or the touch layout, scrolls instead of
    // being cut or pushing the status panel and the tabs aside.
    auto *area = new QScrollArea(page);
    area->setObjectName(page->objectName() + QStringLiteral("ScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    // Lets the form grow with the page; scroll bars appear only once the page is smaller than the
    // form's minimum size.
    area->setWidgetResizable(true);
    area->setWidget(form);
    page->layout()->addWidget(area);
    page->layout()->update();
    connect(form, &TForm::CommsStarted, this, &MainWindow::CommsTransactionStarted);
    connect(form, &TForm::CommsFinished, this, &MainWindow::CommsTransactionStopped);
    return form;
}

// Leaves one of three results: nothing set when no database is asked for, an open database with
// perhaps a notice, or databaseError and databaseUnused filled. Nothing is shown from here, since
// the window is not up yet; InitialiseSecondStage shows the texts at its end.
void MainWindow::InitialiseDatabase()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const std::shared_ptr<Database::TKVDatabase> database = GetDatabase();
    if (!settings || !database || !settings->DatabaseEnabled())
        return;
    const TNVXSQLSettings connection = settings->Database();
    const TNVXSQLResult connected = database->Connect(connection);
    if (!connected.IsOk()) {
        // Two texts for two places: the full error goes into the message box, the short cause into
        // the sentence on the Setup page.
        databaseError = connected.ErrorText();
        databaseUnused = Database::FailureCause(connected);
        qWarning().noquote() << QStringLiteral("Database Error: could not connect to ")
                                    + connection.DisplayName() + QStringLiteral(":")
                             << connected.ErrorText();
        return;
    }
    const TNVXSQLResult initialised = database->Initialise(false);
    if (initialised.IsOk()) {
        // In the log already; said once more where the technician sees it.
        databaseNotice = database->SchemaNotices().join(QStringLiteral("\n\n"));
        if (database->IsUtilityUnrestricted()) {
            if (const auto manager = kiosk.Manager())
                manager->SetDatabaseConnection(connection);
        }
    } else {
        // Said, as a failed connection is: the pages work in file mode for the whole session,
        // and what is downloaded meanwhile never reaches the database.
        database->Close();
        databaseUnused = Database::FailureCause(initialised);
        databaseError = QStringLiteral("The database could not be initialised: ") + databaseUnused
                        + QStringLiteral(".\nThe utility works without it, saving logs to files, "
                                         "until it is started again.");
        qWarning().noquote() << QStringLiteral("Database Error: could not initialise ")
                                    + connection.DisplayName() + QStringLiteral(":")
                             << initialised.ErrorText();
    }
}

void MainWindow::ShowDatabaseState()
{
    ui->lDatabaseState->setText(
        databaseUnused.isEmpty()
            ? QString()
            : QStringLiteral("The database is not in use until the utility is started again: ")
                  + databaseUnused + QLatin1Char('.'));
    // With "Use Database" unticked the database is meant to be out of use: nothing to explain.
    ui->lDatabaseState->setVisible(!databaseUnused.isEmpty() && ui->cbUseDatabase->isChecked());
}

void MainWindow::InitialiseSecondStage()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    // Loaded before the connection method and password signals are connected below; otherwise
    // filling those controls would run their handlers, saving settings half loaded and taking the
    // stored password for a typed one.
    LoadSettings();
    if (settings) {
        SetKineticScrolling(this, settings->TouchStyle());
        SetOnScreenKeyboardEnabled(this, settings->OnScreenKeyboard());
    }

    const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager();
    connect(ui->pbConnect, &QPushButton::clicked, this, &MainWindow::pbConnectClicked);
    if (manager) {
        TCommsConnectionManager *source = manager.get();
        connect(source, &TCommsConnectionManager::AttemptingConnection, this,
                &MainWindow::CommsAttemptingConnection);
        connect(source, &TCommsConnectionManager::LoggedIn, this, &MainWindow::CommsConnected);
        connect(source, &TCommsManager::Disconnected, this, &MainWindow::CommsDisconnected);
        connect(source, &TCommsManager::Error, this, &MainWindow::CommsError);
        connect(source, &TCommsConnectionManager::PortsChanged, this, &MainWindow::cbCOMPortUpdate);
        connect(source, &TCommsAPI::LoginPasswordWritten, this, &MainWindow::LoginPasswordWritten);
    }
    connect(ui->cbConnectionMethod, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::cbConnectionMethodChanged);
    if (manager)
        connect(manager.get(), &TCommsConnectionManager::StatusChanged, this,
                &MainWindow::UpdateStatus);
    connect(systemForm, &TSystemConfigForm::UnitsOfMeasureChanged, emailForm,
            &TEmailConfigForm::UnitsOfMeasureChanged);
    // clicked, unlike stateChanged, fires for the user only, so the setChecked calls in
    // LoadSettings do not run these handlers.
    connect(ui->cbFullscreen, &QCheckBox::clicked, this, &MainWindow::FullscreenToggled);
    connect(ui->cbTouchGUI, &QCheckBox::clicked, this, &MainWindow::TouchGUIToggled);
    connect(ui->cbOnScreenKeyboard, &QCheckBox::clicked, this,
            &MainWindow::OnScreenKeyboardToggled);
    connect(ui->cbEncryption, &QCheckBox::clicked, this, &MainWindow::UserlistEncryptionToggled);
    connect(ui->pbClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->tbAbout, &QTextBrowser::anchorClicked, this, &MainWindow::LabelLinkOnClicked);

    UpdateAboutText();
    // A password entered replaces one that could not be read, and is the one the technician
    // chose after a write of the kiosk's.
    connect(ui->sbKVLoginPassword, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        // While this flag is set SaveSettings leaves the stored password alone; clearing it lets
        // the next save store the field's value.
        passwordUnread = false;
        if (!writtenPasswordNote.isEmpty()) {
            writtenPasswordNote.clear();
            ShowPasswordState(passwordProblem);
        }
    });

    // An empty serial stands for no connected kiosk. The log form's connection must exist by now,
    // or this first list would be lost.
    PublishDeviceList(
        Database::TDeviceState(QString(), QDateTime(), Database::TDeviceState::UnknownState));
    // Called by hand because the signal was not connected when LoadSettings chose the method. It
    // gives the manager the link type, which the USB test below reads.
    cbConnectionMethodChanged(ui->cbConnectionMethod->currentIndex());

    if (manager && manager->Settings().LinkType() == TCommsManagerSettings::LinkUsb)
        QMetaObject::invokeMethod(manager.get(), "AutoConnectToUSB");

    UpdateClock();
    connect(&clockTimer, &QTimer::timeout, this, &MainWindow::UpdateTimerUp);
    clockTimer.setInterval(kClockIntervalMs);
    clockTimer.start();

    CloseSplash();
    // Set after the splash is gone and before the boxes, which wait for an answer. From here tab
    // changes act, a close saves the settings, and a failed settings write is reported at once
    // instead of being kept for ShowSettingsError.
    initialised = true;
    if (!databaseError.isEmpty())
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Database Error"),
                       databaseError, QMessageBox::Ok);
    if (!databaseNotice.isEmpty())
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Database Notice"),
                       databaseNotice, QMessageBox::Ok);
    ShowSettingsError();
}

// Without an open database nothing is emitted, and the log form keeps the list it has.
void MainWindow::PublishDeviceList(const Database::TDeviceState &current)
{
    const std::shared_ptr<Database::TKVDatabase> database = GetDatabase();
    if (database && database->IsOpen())
        emit DeviceListUpdated(database->DeviceStateTable().GetAll(), current);
}

void MainWindow::CloseSplash()
{
    // The QPointer turns null when the splash is deleted, so a second call does nothing.
    if (splash) {
        splash->close();
        delete splash;
    }
}

void MainWindow::Restart()
{
    // Set before close(), which may be put off while a log transfer stops; the flag stays set for
    // the close that follows.
    restartRequested = true;
    close();
}

// Connected by setupUi through its name, so renaming it or the tab widget breaks the link
// silently. It can therefore run before the forms exist, which the first test guards against.
void MainWindow::on_tabWidget_currentChanged(int index)
{
    if (!initialised)
        return;
    // Both are stopped before the shown one starts, so at most one polls. Pages are recognised by
    // caption: a renamed tab must be renamed here too.
    sampleSystemForm->SetActive(false);
    diagnosticsForm->SetActive(false);
    const QString caption = ui->tabWidget->tabText(index);
    if (caption == QLatin1String("Sample System"))
        sampleSystemForm->SetActive(true);
    else if (caption == QLatin1String("Diagnostics"))
        diagnosticsForm->SetActive(true);
    // The signal gives only the new index, so the page being left comes from previousTabIndex,
    // updated last.
    if (ui->tabWidget->tabText(previousTabIndex) == QLatin1String("Setup"))
        SaveSettings();
    previousTabIndex = ui->tabWidget->currentIndex();
}

void MainWindow::CommsTransactionStarted()
{
    const auto manager = kiosk.Manager();
    if (manager && manager->IsLoggedIn()) {
        icon->Run();
        ui->tabWidget->setEnabled(false);
    } else {
        icon->ShowStill(false);
    }
}

// Also called when the link connects or drops, so tabs disabled by a transaction come back even if
// the link ends before it does.
void MainWindow::CommsTransactionStopped()
{
    const auto manager = kiosk.Manager();
    icon->ShowStill(manager && manager->IsLoggedIn());
    ui->tabWidget->setEnabled(true);
}

void MainWindow::UpdateTimerUp()
{
    UpdateClock();
}

void MainWindow::UpdateClock()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const QDateTime now = settings ? settings->LocalNow() : QDateTime::currentDateTime();
    ui->lTime->setText(now.toString(QStringLiteral("hh:mm:ss")));
    ui->lDate->setText(QLocale::system().toString(now.date(), QStringLiteral("dd-MMM-yyyy")));
}

void MainWindow::ClearStatusFields()
{
    for (QLabel *label :
         {ui->lState, ui->lSerialNo, ui->lFirmware, ui->lBootloader, ui->lSSSerialNo,
          ui->lSSFirmware, ui->lTestCount, ui->lServiceDue, ui->lLastResult})
        label->clear();
    ui->lCoinCountTitle->hide();
    ui->lCoinCount->hide();
}

void MainWindow::UpdateStatus(TStatus status)
{
    // The fields are cleared first and the reason for a lost link is put back after, as clearing
    // would wipe it.
    if (!status.IsValid()) {
        ClearStatusFields();
        if (!linkLostText.isEmpty())
            ui->lState->setText(linkLostText);
        return;
    }
    ui->lState->setText(status.StateText());
    ui->lSerialNo->setText(status.Serial());
    ui->lFirmware->setText(status.Firmware());
    ui->lBootloader->setText(status.Bootloader().isEmpty() ? QStringLiteral("Unknown")
                                                           : status.Bootloader());
    ui->lSSSerialNo->setText(status.SSSerial());
    ui->lSSFirmware->setText(status.SSFirmware());
    ui->lTestCount->setText(QString::number(status.TestCount()));
    // A negative count means the service is overdue: -1 gives "Now", 0 gives "in 0 days" and 12
    // gives "in 12 days".
    ui->lServiceDue->setText(status.DaysTillService() < 0
                                 ? QStringLiteral("Now")
                                 : QStringLiteral("in %1 days").arg(status.DaysTillService()));
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const TUnitsOfMeasure units = settings ? settings->UnitsOfMeasure() : TUnitsOfMeasure();
    ui->lLastResult->setText(status.LastResult(units).ToString(1));
    // A negative count means there is none to show and hides title and value; 0 is a real count
    // and stays visible.
    const bool coins = status.CoinCount() >= 0;
    ui->lCoinCount->setText(coins ? QString::number(status.CoinCount()) : QString());
    ui->lCoinCountTitle->setVisible(coins);
    ui->lCoinCount->setVisible(coins);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->fStatusScrollArea->viewport() && event->type() == QEvent::LayoutRequest)
        FitStatusPanel();
    // The event is only observed: passing it on lets the viewport still do its own layout.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    // A sixth of the window, so 1200 gives at least 200. Set before FitStatusPanel, which reads
    // this minimum.
    ui->fStatus->setMinimumWidth(event->size().width() / 6);
    FitStatusPanel();
    QMainWindow::resizeEvent(event);
}

void MainWindow::FitStatusPanel()
{
    const QScrollBar *bar = ui->fStatusScrollArea->verticalScrollBar();
    // The larger of hint and minimum, plus the bar when there is something to scroll: a hint of
    // 180, a minimum of 200 and a bar of 17 give 217.
    int width = qMax(ui->fStatus->sizeHint().width(), ui->fStatus->minimumWidth());
    if (bar->maximum() > bar->minimum())
        width += bar->sizeHint().width();
    // Setting the width causes further layout requests, which come back here through eventFilter;
    // stopping at an unchanged width ends that circle.
    if (width == ui->fStatusScrollArea->minimumWidth()
        && width == ui->fStatusScrollArea->maximumWidth())
        return;
    ui->fStatusScrollArea->setFixedWidth(width);
    // The wrapped values are laid out again for the new width.
    ui->fStatus->layout()->invalidate();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A download or synchronisation of the log page sends no further request, and the window
    // closes once it has ended: nothing partial is stored, and one close is enough.
    if (!closing && (closeWhenIdle || StopLogTransfer())) {
        // Tested before StopLogTransfer above, so closing again while waiting does not ask the log
        // page twice.
        closeWhenIdle = true;
        event->ignore();
        return;
    }
    // Set before the link is shut, so that CommsDisconnected leaves the controls alone during the
    // shutdown.
    closing = true;
    // The program ends with this window: the windows it opened on their own (graphs, reports,
    // the factory tools, the updater) have nothing to save and close with it.
    QList<QPointer<QWidget>> others;
    // Collected first and closed afterwards through QPointer, since closing one window may delete
    // it or another in the list.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && !window->parentWidget() && window->isVisible())
            others << window;
    }
    for (const QPointer<QWidget> &window : qAsConst(others)) {
        if (window)
            window->close();
    }
    if (const auto manager = kiosk.Manager())
        manager->CloseConnectionBlocking();
    // A window closed before construction ended may hold controls not yet loaded, and saving them
    // would overwrite the stored settings.
    if (initialised)
        SaveSettings();
    event->accept();
}

bool MainWindow::StopLogTransfer()
{
    // The callback clears closeWhenIdle so the next closeEvent can pass, then queues the close so
    // that it runs after the log form's own call has returned. The closing test skips it if the
    // window has begun to close in the meantime.
    return logForm && logForm->StopTransfer([this] {
        closeWhenIdle = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!closing)
                    close();
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::CloseDatabaseOnExit()
{
    const std::shared_ptr<Database::TKVDatabase> database = GetDatabase();
    // Nothing is left to do about a checkpoint that did not run: SQLite checkpoints the log when
    // its last connection closes, or at the next open.
    if (database && database->IsOpen())
        static_cast<void>(database->CheckpointWal(false));
}

} // namespace Kestrova::Utility
