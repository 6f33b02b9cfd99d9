/*
 * Runs the dialog that picks a saved connection, shows the state of its schema and opens the
 * record editors on it. exec makes a fresh database object, fills the combo and leaves the first
 * connection attempt to a timer; later attempts start when the combo changes. Connecting and
 * checking go through RunOnWorker, which lends the database to a thread while the dialog,
 * disabled, still paints. Each attempt ends in UpdateStatus, which reads the database, info and
 * the settings to decide which buttons work. Combo rows follow the order of the settings'
 * DatabaseList, so a row index is also an index into that list.
 */
#include "dbadmin/TDBManagerForm.h"

#include "database/TKVDatabase.h"
#include "database/schemaupgrade.h"
#include "dbadmin/TDBConnectionForm.h"
#include "dbadmin/TDBDeviceConfigForm.h"
#include "dbadmin/TDBDeviceForm.h"
#include "dbadmin/TDBEmailConfigForm.h"
#include "dbadmin/TDBHTTPConfigForm.h"
#include "dbadmin/TDBLocationConfigForm.h"
#include "dbadmin/TDBUserListConfigForm.h"
#include "foundation/dialogs.h"

#include "ui_TDBManagerForm.h"

#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <functional>

namespace Kestrova::Database {

namespace {

// How often the dots after a waiting text change.
constexpr int kDotIntervalMs = 333;
// "Connecting" counts up to eleven dots, then starts again without any.
constexpr int kMostDotsBeforeReset = 10;

// A Qt connection belongs to one thread at a time, the one that uses it: its driver object is
// handed on by the thread it lives in. The shared do-nothing driver of an unset connection is
// nobody's to move.
void HandOver(TKVDatabase &database, QThread *target)
{
    const std::shared_ptr<QSqlDatabase> connection = database.SQL().Database();
    if (!connection || !connection->isValid())
        return;
    QSqlDriver *driver = connection->driver();
    // Qt lets an object be pushed to another thread only by the thread it lives in, so a driver
    // that lives elsewhere is left where it is. On the way back the test holds because the worker
    // itself makes the call.
    if (driver && driver->thread() == QThread::currentThread())
        driver->moveToThread(target);
}

// Joins the worker on every way out of the caller.
class TWorkerJoin
{
public:
    explicit TWorkerJoin(QThread *worker) : worker(worker) {}
    ~TWorkerJoin()
    {
        // Destroying a QThread that still runs ends the program, so the wait comes first. A worker
        // that was never started is not waited for: wait returns at once.
        worker->wait();
        delete worker;
    }
    // Two owners of one worker would delete it twice.
    TWorkerJoin(const TWorkerJoin &) = delete;
    TWorkerJoin &operator=(const TWorkerJoin &) = delete;

private:
    QThread *worker;
};

// Runs the job on a worker thread and returns once it is joined. Meanwhile the calling (GUI)
// thread keeps serving its events and the label shows the text with a growing row of dots.
// Nothing but the job touches the database until the worker has handed it back.
void RunOnWorker(TKVDatabase &database, QLabel *shownIn, const QString &text,
                 const std::function<void()> &job)
{
    // The loop below serves events, and one of them may destroy the label. The guarded pointer
    // then reads as null and the text is dropped.
    QPointer<QLabel> label(shownIn);
    QThread *const gui = QThread::currentThread();
    // The job and the database are captured by reference, which holds because the join keeps this
    // call from returning before the worker is done. The driver is handed back as the worker's
    // last act; without that the GUI thread could not use the connection again.
    QThread *const worker = QThread::create([&database, &job, gui] {
        job();
        HandOver(database, gui);
    });
    // Declared before the loop and the timer, so it is destroyed after them and also covers an
    // exception thrown before the start.
    TWorkerJoin join(worker);
    // The driver must move before the worker starts, while this thread still owns it.
    HandOver(database, worker);

    QEventLoop loop;
    // Connected before the start, so a worker that ends at once is not missed: its signal is
    // queued to this thread and quits the loop as soon as exec runs it.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    QString dots;
    QTimer dotTimer;
    dotTimer.setInterval(kDotIntervalMs);
    QObject::connect(&dotTimer, &QTimer::timeout, [&] {
        // Ten dots still grow to eleven; at eleven the test fails and the row is emptied. That
        // makes twelve states of 333 ms, a cycle of about four seconds.
        dots = dots.size() <= kMostDotsBeforeReset ? dots + QLatin1Char('.') : QString();
        if (label)
            label->setText(text + dots);
    });
    if (label)
        label->setText(text);
    worker->start();
    dotTimer.start();
    loop.exec();
}

} // namespace

// The widgets and the database are made in exec, not here: a virtual call from a constructor would
// not reach a derived class's CreateDatabase or AllowExtraEditors.
TDBManagerForm::TDBManagerForm(QWidget *parent, std::shared_ptr<TKVSettingsBase> settings)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settings(std::move(settings))
{
}

TDBManagerForm::~TDBManagerForm()
{
    // The database was created with the settings as its provider, so it goes first.
    database.reset();
    settings.reset();
}

void TDBManagerForm::SetBanner(const QPixmap &picture)
{
    banner = picture;
}

bool TDBManagerForm::AllowRestricted() const
{
    return false;
}

std::unique_ptr<TKVDatabase>
TDBManagerForm::CreateDatabase(std::shared_ptr<TKVSettingsBase> provider)
{
    // The connection settings are blank here; the ones to use arrive with each Connect.
    return std::make_unique<TKVDatabase>(std::move(provider), TNVXSQLSettings());
}

bool TDBManagerForm::AllowExtraEditors() const
{
    return false;
}

int TDBManagerForm::exec()
{
    database.reset();
    database = CreateDatabase(settings);
    BuildUi();
    setWindowTitle(QStringLiteral("Database Manager"));
    if (!banner.isNull()) {
        ui->lBanner->setPixmap(banner);
        ui->lBanner->show();
    }
    if (QWidget *parent = parentWidget()) {
        const QRect area = parent->geometry();
        // A third of the parent's width at the dialog's own height, then centred on the parent:
        // over a parent 1200 wide the dialog is 400 wide and starts 400 from its left edge.
        setGeometry(QRect(area.topLeft(), QSize(area.width() / 3, height())));
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), area));
    }
    // Selects the utility's own connection without connecting. UpdateStatus then finds the
    // database closed and keeps the editors off until the timer has fired.
    ListConnections(settings->Database().DisplayName());
    UpdateStatus();
    // The first connection is tried once the dialog is on screen: it can take as long as the
    // driver waits for a locked file or a distant server. Until it has ended the dialog stays
    // disabled.
    if (ui->cbConnections->currentIndex() >= 0)
        ui->lConnectionResult->setText(QStringLiteral("Connecting"));
    setEnabled(false);
    // A zero timer fires only once an event loop runs, here the one of QDialog::exec below. With
    // the dialog as context object, it does not fire after the dialog is gone.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            ConnectionsIndexChanged(ui->cbConnections->currentIndex());
        setEnabled(true);
    });
    return QDialog::exec();
}

void TDBManagerForm::BuildUi()
{
    // A second pass would build the widgets twice and connect each button twice, so that one click
    // would act two times.
    if (ui)
        return;
    ui = std::make_unique<Ui::TDBManagerForm>();
    ui->setupUi(this);
    setModal(true);
    ui->lBanner->hide();
    ui->pbUpgrade->hide();
    ui->pbUseSelected->setEnabled(false);
    if (AllowExtraEditors()) {
        connect(ui->pbManageEmailConfigs, &QPushButton::clicked, this,
                &TDBManagerForm::OnManageEmailConfigsClicked);
        connect(ui->pbManageHTTPConfigs, &QPushButton::clicked, this,
                &TDBManagerForm::OnManageHTTPConfigsClicked);
        connect(ui->pbManageUserListConfigs, &QPushButton::clicked, this,
                &TDBManagerForm::OnManageUserListConfigsClicked);
    } else {
        // Deleting a button also takes it out of its layout. The pointer in ui is cleared with it,
        // so that nothing is left pointing at a dead widget.
        for (QPushButton **button :
             {&ui->pbManageEmailConfigs, &ui->pbManageHTTPConfigs, &ui->pbManageUserListConfigs}) {
            delete *button;
            *button = nullptr;
        }
    }
    connect(ui->pbManageConnections, &QPushButton::clicked, this,
            &TDBManagerForm::ManageConnections);
    connect(ui->pbUseSelected, &QPushButton::clicked, this, &TDBManagerForm::OnUseSelectedClicked);
    connect(ui->pbUpgrade, &QPushButton::clicked, this, &TDBManagerForm::OnUpgradeClicked);
    connect(ui->pbManageDevices, &QPushButton::clicked, this,
            &TDBManagerForm::OnManageDevicesClicked);
    connect(ui->pbManageDeviceConfigs, &QPushButton::clicked, this,
            &TDBManagerForm::OnManageDeviceConfigsClicked);
    connect(ui->pbManageLocationConfigs, &QPushButton::clicked, this,
            &TDBManagerForm::OnManageLocationConfigsClicked);
}

void TDBManagerForm::ListConnections(const QString &select)
{
    // Refilling starts no connection attempt, and the slot stays connected once.
    disconnect(ui->cbConnections, nullptr, this, nullptr);
    // Clearing and refilling change the current index, and each change would reach
    // ConnectionsIndexChanged if it were still connected.
    ui->cbConnections->clear();
    for (const TNVXSQLSettings &connection : settings->DatabaseList())
        ui->cbConnections->addItem(connection.DisplayName());
    // The match is on the whole text and its case. When several entries share the display text,
    // the first is taken.
    const int index
        = ui->cbConnections->findText(select, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        ui->cbConnections->setCurrentIndex(index);
    else if (ui->cbConnections->count() > 0)
        ui->cbConnections->setCurrentIndex(0);
    connect(ui->cbConnections, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TDBManagerForm::ConnectionsIndexChanged);
}

void TDBManagerForm::FillConnections(const QString &select)
{
    ListConnections(select);
    // Called by hand because the refill is silent. It also reconnects when the same row is
    // selected again, which matters after that entry was edited.
    ConnectionsIndexChanged(ui->cbConnections->currentIndex());
}

void TDBManagerForm::ConnectionsIndexChanged(int index)
{
    const TNVXSQLSettingsList saved = settings->DatabaseList();
    // Blank until the new connection has been read, so that a failed attempt does not leave the
    // previous database's state behind.
    info = TDatabaseInfo();
    if (index >= 0 && index < saved.size()) {
        setEnabled(false);
        // Read on the worker as well: on a locked file each read waits as long as the
        // connection may.
        TKVDatabase *const target = database.get();
        // The worker fills a local, which is copied to info only after the join. Events served
        // meanwhile see the blank info and not a half-written one. When connecting fails the local
        // stays blank.
        TDatabaseInfo read;
        ConnectOnWorker(saved.at(index), target, ui->lConnectionResult,
                        [target, &read] { read = target->ReadInfo(); });
        info = read;
        setEnabled(true);
    } else {
        // No connection is picked: none stays open behind an empty list.
        database->Close();
        ui->lConnectionResult->clear();
    }
    UpdateStatus();
}

bool TDBManagerForm::ConnectToDatabase(TNVXSQLSettings connection, TKVDatabase *target,
                                       QLabel *label)
{
    // The null pointer becomes an empty function, which ConnectOnWorker tests before calling.
    return ConnectOnWorker(connection, target, label, nullptr);
}

bool TDBManagerForm::ConnectOnWorker(const TNVXSQLSettings &connection, TKVDatabase *target,
                                     QLabel *label, const std::function<void()> &whenConnected)
{
    QPointer<QLabel> shown(label);
    TNVXSQLResult result;
    // The result is written on the worker and read here only after RunOnWorker has joined it, so
    // it needs no lock. The follow-up runs in the same job, while the worker still owns the
    // connection; it has no say in the value returned.
    RunOnWorker(*target, label, QStringLiteral("Connecting"), [&] {
        result = target->Connect(connection);
        if (result.IsOk() && whenConnected)
            whenConnected();
    });
    if (shown) {
        if (result.IsOk())
            shown->setText(QStringLiteral("Connected to: ") + connection.DisplayName());
        else
            shown->setText(QStringLiteral("Unable to connect to: ") + connection.DisplayName()
                           + QStringLiteral(" - ") + result.ErrorText());
    }
    return result.IsOk();
}

bool TDBManagerForm::MakeSureConnectionIsOpen()
{
    // RunOnWorker overwrites the label with its own text and dots, so the earlier outcome is kept
    // and put back when the connection still answers.
    const QString remembered = ui->lConnectionResult->text();
    setEnabled(false);
    TDBConnectionStatus status;
    RunOnWorker(*database, ui->lConnectionResult, QStringLiteral("Checking Connection"),
                [&] { status = database->CheckConnection(); });
    const bool usable = status.IsConnected();
    if (usable)
        ui->lConnectionResult->setText(remembered);
    else
        ui->lConnectionResult->setText(QStringLiteral("Lost connection to: ")
                                       + database->Settings().DisplayName() + QStringLiteral(" - ")
                                       + status.ErrorText());
    setEnabled(true);
    return usable;
}

// The parameters come in the opposite order to the text: VersionText(42, 40) gives "Database
// Version 40, Software Library Version 42."
QString TDBManagerForm::VersionText(int softwareVersion, int databaseVersion)
{
    return QStringLiteral("Database Version %1, Software Library Version %2.")
        .arg(databaseVersion)
        .arg(softwareVersion);
}

// The tests run from the least usable state to the most usable, and the order matters: info means
// something only for an open database, and its version only once it was readable and not
// restricted. Each state that rules out editing returns early with the editors off.
void TDBManagerForm::UpdateStatus()
{
    ui->lApplicationConnection->setText(QStringLiteral("Application Connection: ")
                                        + settings->Database().DisplayName());
    if (!database->IsOpen()) {
        ui->lDatabaseStatus->clear();
        ui->pbUpgrade->hide();
        ui->fEditors->setEnabled(false);
        return;
    }
    // A database that holds something this program cannot read is neither new nor usable:
    // nothing is offered that would write to it.
    if (info.IsUnreadable()) {
        ui->pbUpgrade->hide();
        ui->lDatabaseStatus->setText(QStringLiteral("This database cannot be read: ") + info.error);
        ui->fEditors->setEnabled(false);
        return;
    }
    if (!info.IsUtilityUnrestricted() && !AllowRestricted()) {
        ui->pbUpgrade->hide();
        ui->lDatabaseStatus->setText(
            QStringLiteral("This database is restricted for use with Kestrova Server."));
        ui->fEditors->setEnabled(false);
        return;
    }
    // Suppose CurrentVersion were 40. A database at 40 is used as it is, one at 39 must be
    // upgraded, and one at 41 is used only when CheckVersion accepts its softwareMinimum;
    // otherwise it is reported as not compatible.
    const int version = info.HasNoSchema() ? -1 : info.version;
    const QString versionText = VersionText(TKVDatabase::CurrentVersion, version);
    if (info.HasNoSchema()) {
        ui->pbUpgrade->show();
        ui->lDatabaseStatus->setText(
            QStringLiteral("This database does not yet exist. Press \"Upgrade\" to create it."));
    } else if (version == TKVDatabase::CurrentVersion
               || (version > TKVDatabase::CurrentVersion
                   && TKVDatabase::CheckVersion(version, info.softwareMinimum).IsOk())) {
        // A newer database that still admits this software is used as it is: there is nothing
        // this software could upgrade it to.
        ui->pbUpgrade->hide();
        ui->lDatabaseStatus->setText(versionText);
    } else if (version < TKVDatabase::CurrentVersion) {
        ui->pbUpgrade->show();
        ui->lDatabaseStatus->setText(
            versionText + QStringLiteral(" This database must be upgraded before continuing."));
        ui->fEditors->setEnabled(false);
        return;
    } else {
        ui->pbUpgrade->hide();
        ui->lDatabaseStatus->setText(versionText
                                     + QStringLiteral(" This database is not compatible."));
        ui->fEditors->setEnabled(false);
        return;
    }
    // The selected connection is compared with the utility's own by display text, so the button is
    // off when picking it would change nothing.
    ui->pbUseSelected->setEnabled(ui->cbConnections->currentText()
                                  != settings->Database().DisplayName());
    ui->fEditors->setEnabled(true);
}

// Returns true only when the schema was created or upgraded; declining and failing both give
// false. Notices are shown only after a success.
bool TDBManagerForm::UpgradeDatabase()
{
    const auto answer = ShowMessageBox(
        this, QMessageBox::Question, QStringLiteral("Upgrade Database"),
        QStringLiteral(
            "Once upgraded the database cannot be reverted and will no longer work with some older "
            "versions of Kestrova software.\nWould you like to upgrade now?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    // Runs on the calling thread, which is possible because RunOnWorker has handed the driver back
    // by now.
    const TNVXSQLResult upgraded = CreateOrUpgradeSchema(*database);
    if (!upgraded.IsOk())
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Upgrade Database"),
                       QStringLiteral("Database Upgrade Failed.\n") + upgraded.ErrorText());
    else if (!database->SchemaNotices().isEmpty())
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Upgrade Database"),
                       database->SchemaNotices().join(QStringLiteral("\n\n")));
    return upgraded.IsOk();
}

void TDBManagerForm::OnUpgradeClicked()
{
    UpgradeDatabase();
    // Read again whatever the answer or outcome was, so that the status tells what the database
    // holds now.
    info = database->ReadInfo();
    UpdateStatus();
}

void TDBManagerForm::OnUseSelectedClicked()
{
    const TNVXSQLSettingsList saved = settings->DatabaseList();
    const int index = ui->cbConnections->currentIndex();
    // Covers an empty combo, whose index is -1, as well as a list shorter than the combo.
    if (index < 0 || index >= saved.size())
        return;
    // A connection that did not reach the settings' file is not there after a restart.
    if (settings->SetDatabase(saved.at(index)))
        changed = true;
    else
        ReportSettingsNotSaved();
    // Shows the new application connection and turns the button off for it.
    UpdateStatus();
}

void TDBManagerForm::ReportSettingsNotSaved()
{
    if (settingsErrorShown)
        return;
    // Set before the box opens, because the box serves events while it waits. The flag is not
    // reset, so later failures in this dialog stay silent.
    settingsErrorShown = true;
    ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Settings Error"),
                   settings->WriteError()
                       + QStringLiteral(".\n\nThe change lasts only until the program ends."));
}

void TDBManagerForm::ManageConnections()
{
    // The editor works on this copy through a pointer. The settings change only when the copy is
    // stored below, after the editor is gone.
    TNVXSQLSettingsList connections = settings->DatabaseList();
    {
        TDBConnectionForm editor(this, &connections, QString());
        editor.SetApplicationConnection(settings->Database());
        editor.SetOdbcDriver(settings->OdbcDriver());
        ExecDialog(editor);
    }
    if (!settings->SetDatabaseList(connections))
        ReportSettingsNotSaved();
    // Reselects by display text; an entry that was renamed or removed is not found, and the first
    // one is then selected and connected.
    FillConnections(ui->cbConnections->currentText());

    // The utility's own connection follows its saved entry; when that is gone, the first
    // saved connection takes its place. With no saved connection it stays as it is.
    const TNVXSQLSettings application = settings->Database();
    // The entry is looked up by its connection name, so one that kept its name but changed in
    // another setting is found here and differs in the comparison below.
    const int index = connections.IndexOf(application.ConnectionName());
    if (index >= 0) {
        if (connections.at(index) != application) {
            if (settings->SetDatabase(connections.at(index)))
                changed = true;
            else
                ReportSettingsNotSaved();
        }
    } else if (!connections.isEmpty()) {
        if (settings->SetDatabase(connections.first()))
            changed = true;
        else
            ReportSettingsNotSaved();
    }
    // FillConnections already updated the status, but before the application connection could
    // change.
    UpdateStatus();
}

template <typename Editor, typename... Args>
void TDBManagerForm::RunEditor(Args &&...args)
{
    // The check also brings the driver back to this thread, where the editor will query it.
    if (!MakeSureConnectionIsOpen())
        return;
    // A new editor for each click, living only as long as its dialog. It borrows the database, and
    // the extra arguments follow the two that all editors take.
    Editor editor(this, database.get(), std::forward<Args>(args)...);
    ExecDialog(editor);
}

void TDBManagerForm::OnManageDevicesClicked()
{
    RunEditor<TDBDeviceForm>();
}

void TDBManagerForm::OnManageDeviceConfigsClicked()
{
    RunEditor<TDBDeviceConfigForm>();
}

void TDBManagerForm::OnManageLocationConfigsClicked()
{
    RunEditor<TDBLocationConfigForm>(settings->TimeZoneNames(), settings->TimeZone());
}

void TDBManagerForm::OnManageEmailConfigsClicked()
{
    // This editor and the two below are reached only through buttons that BuildUi keeps when
    // AllowExtraEditors is true.
    RunEditor<TDBEmailConfigForm>(settings->UnitsOfMeasure());
}

void TDBManagerForm::OnManageHTTPConfigsClicked()
{
    RunEditor<TDBHTTPConfigForm>(settings->UnitsOfMeasure());
}

void TDBManagerForm::OnManageUserListConfigsClicked()
{
    RunEditor<TDBUserListConfigForm>();
}

} // namespace Kestrova::Database
