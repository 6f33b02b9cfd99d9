/*
 * Runs the page that shows log rows in a table and lets the user filter, open, save, graph and
 * report on them. Rows come from a model, held in memory or read from the database, which SetModel
 * puts in place of the last one. A change of filter or date goes to that model through
 * ApplyFilter, and UpdateColumnModes then fits the table to the result. Operations that must not
 * overlap share one activity: file, graph and report actions take a scope and give up when it does
 * not start, while changes from dates, filter, device list or connection wait until the page is
 * idle. The source line tells where the rows come from, and a read error covers it for as long as
 * the error lasts.
 */
#include "logs/TLogForm.h"

#include "ui_TLogForm.h"

#include "comms/TCommsConnectionManager.h"
#include "comms/singletonregistry.h"
#include "database/TKVDatabase.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/sharedfunctions.h"
#include "logs/TLogGraph.h"
#include "logs/TLogReportData.h"
#include "logs/TLogReportForm.h"
#include "logs/TLogTableModel.h"
#include "logs/TLogTableModelSQL.h"
#include "logs/logtablepresentation.h"
#include "records/TLogFileWriter.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace Kestrova::Utility {

namespace {

const QDate kFirstLogDate(2011, 1, 1);
constexpr int kNormalWeight = 50;
constexpr int kBoldWeight = 75;
// Lies between the two weights, so a font's present weight tells which of them it has: 50 is below
// 58 and turns to 75, 75 is not and turns back to 50.
constexpr int kBoldThreshold = 58;
// How often the page looks whether the day has changed under an end date that follows it: the
// end date moves on within a second of midnight by the program's clock.
constexpr int kDayCheckIntervalMs = 1000;

// Both texts are entries of the device list and are also looked for in the chosen text by
// DeviceListChanged, so the entry and the test must keep the same words.
const QString kNone = QStringLiteral("None");
const QString kShowAll = QStringLiteral("Show All");

// A file name made of row texts or a log name: path separators and characters no file name
// may hold are dropped, so the name stays in the folder it is offered in.
QString FileNamePart(QString text)
{
    // Built once and reused. A text such as "a/b:c" becomes "abc"; a text made only of such
    // characters becomes empty.
    static const QRegularExpression invalid(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    return text.remove(invalid);
}

// The source line of one kiosk's stored logs.
QString StoredLogsSource(const QString &serial)
{
    return QStringLiteral("Showing logs for Kestrova ") + serial + QStringLiteral(" from database");
}

void ShowError(QWidget *parent, const QString &text)
{
    ShowMessageBox(parent, QMessageBox::Information, QStringLiteral("Error"), text);
}

} // namespace

TLogForm::TLogForm(QWidget *parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::TLogForm>()),
      reportWindow(std::make_unique<TLogReportForm>())
{
    ui->setupUi(this);
    // Events run while rows are copied; nothing of the page may start meanwhile.
    activity.SetObserver([this](TActivity from, TActivity to) {
        if (to == TActivity::Copy)
            setEnabled(false);
        else if (from == TActivity::Copy)
            setEnabled(true);
    });
    ui->lLogSource->setText(QString());
    ui->mainContents->setSortingEnabled(true);

    // Filled and set before the filter's signal is connected below, so that restoring the stored
    // choice neither filters nor writes the setting back.
    FillFilterList();
    LoadFilterSetting();

    connect(ui->pbSaveLogFile, &QPushButton::clicked, this, [this] { SaveLog(false); });
    connect(ui->pbSaveSelectionFile, &QPushButton::clicked, this, [this] { SaveLog(true); });
    connect(ui->pbOpenLogFile, &QPushButton::clicked, this, &TLogForm::OpenLogFileClicked);
    connect(ui->pbGraph, &QPushButton::clicked, this, &TLogForm::GraphSelectedClicked);
    connect(ui->cbLogFilter, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TLogForm::LogFilterChanged);
    connect(ui->mainContents, &QTableView::doubleClicked, this, &TLogForm::CellDoubleClick);

    ui->mainContents->installEventFilter(this);
    // Columns that fit their contents fit the rows scrolled into view too, once per pass of
    // the event loop however far the table moved. The header's own fit, as on a resize, reads
    // only the rows shown, and only while they are shown.
    auto *fitToRowsShown = new QTimer(this);
    fitToRowsShown->setSingleShot(true);
    fitToRowsShown->setInterval(0);
    connect(fitToRowsShown, &QTimer::timeout, this, [this] {
        // Called by name because resizeSections is a protected slot of the header and cannot be
        // called directly from here.
        if (ui->mainContents->isVisible())
            QMetaObject::invokeMethod(ui->mainContents->horizontalHeader(), "resizeSections");
    });
    connect(ui->mainContents->verticalScrollBar(), &QScrollBar::valueChanged, fitToRowsShown,
            qOverload<>(&QTimer::start));

    // An end date that is today moves on with the day while the page stays open. A look while
    // the page is busy is left to the next one, rather than held with every other.
    auto *dayTimer = new QTimer(this);
    dayTimer->setObjectName(QStringLiteral("dayTimer"));
    dayTimer->setInterval(kDayCheckIntervalMs);
    connect(dayTimer, &QTimer::timeout, this, [this] {
        if (activity.IsIdle())
            FollowToday();
    });
    dayTimer->start();

    logSource = SourceNone;
    ui->cbDeviceList->setEditable(true);
    completer = new QCompleter(QStringList(), this);
    ui->cbDeviceList->setCompleter(completer);

    // An empty log gives the table a model first: the filter and column modes that InitDates
    // applies further down do nothing without one.
    ShowLog(TLog());

    const std::shared_ptr<Database::TKVDatabase> database = GetDatabase();
    // Chooses which buttons the page offers. SetComms and the connection slots read it again, so
    // it has to be set before a kiosk is attached.
    databaseMode = database && database->IsOpen();
    if (databaseMode) {
        connect(ui->pbSyncLog, &QPushButton::clicked, this, &TLogForm::SynchroniseWithDatabase);
        connect(ui->cbDeviceList, &QComboBox::textActivated, this, &TLogForm::DeviceListChanged);
        ui->pbDownloadService->hide();
        ui->pbDownloadTests->hide();
        ui->pbSyncLog->setEnabled(false);
        ui->pbSaveLogFile->setText(tr("Export To CSV"));
        ui->pbSaveSelectionFile->setText(tr("Export Selection To CSV"));
        InitDates();
        ui->horizontalSpacer->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        // A spacer's new size takes effect only once its layout is invalidated.
        ui->horizontalLayout_4->invalidate();
    } else {
        ui->fDBTools->hide();
        connect(ui->pbDownloadService, &QPushButton::clicked, this,
                [this] { DownloadFromDevice(SourceInternal); });
        connect(ui->pbDownloadTests, &QPushButton::clicked, this,
                [this] { DownloadFromDevice(SourceSDCard); });
        InitDates();
    }
}

TLogForm::~TLogForm()
{
    // The models' Qt objects are children of the page; the view lets go of them first.
    ui->mainContents->setModel(nullptr);
    model.reset();
}

void TLogForm::WhenIdle(std::function<void()> action)
{
    activity.WhenIdle(std::move(action));
}

// Moves the page to another kiosk. The connections to the former manager are dropped first, so
// that it no longer drives the page and a second call with the same manager does not run each slot
// twice. A context without a manager leaves the page unconnected.
void TLogForm::SetComms(TKioskContext context)
{
    for (const QMetaObject::Connection &connection : qAsConst(kioskConnections))
        disconnect(connection);
    kioskConnections.clear();
    kiosk = std::move(context);
    if (const std::shared_ptr<TCommsConnectionManager> manager = kiosk.Manager()) {
        kioskConnections << connect(manager.get(), &TCommsConnectionManager::LoggedIn, this,
                                    &TLogForm::CommsConnected);
        kioskConnections << connect(manager.get(), &TCommsManager::Disconnected, this,
                                    &TLogForm::CommsDisconnected);
        // Diagnostics only drive the synchronise button, which is connected and shown in database
        // mode alone.
        if (databaseMode)
            kioskConnections << connect(manager.get(), &TCommsConnectionManager::DiagnosticsChanged,
                                        this, &TLogForm::DiagnosticsChanged);
    }
}

TStatus TLogForm::CurrentStatus() const
{
    return kiosk.Status();
}

TDiagnostics TLogForm::CurrentDiagnostics() const
{
    return kiosk.Diagnostics();
}

void TLogForm::FillFilterList()
{
    QFont font = ui->pbSyncLog->font();
    font.setWeight(kNormalWeight);
    ui->pbSyncLog->setFont(font);
    ui->cbLogFilter->clear();
    // The filter's number travels as the item's data, which ApplyFilter reads, while its text is
    // what the settings store and findText looks up.
    for (int index = tLogTableModelInterface::FilterAllTests;
         index <= tLogTableModelInterface::FilterQaTestsFactory; ++index)
        ui->cbLogFilter->addItem(LogFilterName(index), index);
}

// The filter is stored by name, not by number. No settings, an empty text or a name that is no
// longer in the list all select the first entry.
void TLogForm::LoadFilterSetting()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const QString stored = settings ? settings->LogFilter() : QString();
    const int index = stored.isEmpty() ? -1 : ui->cbLogFilter->findText(stored);
    ui->cbLogFilter->setCurrentIndex(index >= 0 ? index : 0);
}

QString TLogForm::SelectedFilterText() const
{
    return ui->cbLogFilter->currentText();
}

// Hands the model the filter, the kiosk and both dates as the page shows them now, then brings the
// source line in step with the outcome. Without a model it does nothing, so it may be called at
// any stage of the set-up.
void TLogForm::ApplyFilter(const QString &serial)
{
    if (!model)
        return;
    model->SetFilter(ui->cbLogFilter->currentData().toInt(), serial, ui->deOldest->date(),
                     ui->deLatest->date());
    ShowReadError();
}

// Puts the model's read error on the source line and takes it off once reading works. With the
// line at "A", an error "E" saves "A" and shows "E"; the next call without an error brings "A"
// back.
void TLogForm::ShowReadError()
{
    const QString error = model ? model->ReadError() : QString();
    // A source written since the error was shown (an opened file, a sync's result) is the one
    // to keep, not the one the error covered.
    const bool errorStillShown
        = !shownReadError.isEmpty() && ui->lLogSource->text() == shownReadError;
    if (!error.isEmpty()) {
        // Saved only when no error is on the line: a second error following the first would
        // otherwise save the first as the source and bring it back later.
        if (!errorStillShown)
            sourceBeforeReadError = ui->lLogSource->text();
        ui->lLogSource->setText(error);
        shownReadError = error;
    } else if (!shownReadError.isEmpty()) {
        if (errorStillShown)
            ui->lLogSource->setText(sourceBeforeReadError);
        shownReadError.clear();
    }
}

// Replaces the model under the table. The new model is sorted, dated and filtered before the view
// gets it, so the view never shows it unfiltered. The order matters: the newest date has to be
// known before FollowLatest moves the end date, and the end date has to be right before
// ApplyFilter reads it.
void TLogForm::SetModel(std::shared_ptr<tLogTableModelInterface> newModel, const QString &serial)
{
    // Held to the end of the method, because the view goes on using the old model until setModel
    // has replaced it.
    const std::shared_ptr<tLogTableModelInterface> old = std::move(model);
    model = std::move(newModel);
    const QHeaderView *header = ui->mainContents->horizontalHeader();
    model->Sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    newestShown = model->NewestDate(serial);
    FollowLatest();
    ApplyFilter(serial);
    // A view makes a new selection model with each setModel and does not delete the old one, so it
    // is fetched before the change and deleted after it.
    QItemSelectionModel *oldSelection = ui->mainContents->selectionModel();
    ui->mainContents->setModel(model->ViewModel());
    delete oldSelection;
    UpdateColumnModes();
}

void TLogForm::ShowLog(const TLog &log)
{
    SetModel(std::make_shared<TLogTableModel>(log, this), QString());
}

// An empty serial asks for the logs of all kiosks, as the Show All entry does. Without a database
// the model is made with default connection settings.
void TLogForm::ShowDatabaseLogs(const QString &serial)
{
    const std::shared_ptr<Database::TKVDatabase> database = GetDatabase();
    const TNVXSQLSettings connection = database ? database->Settings() : TNVXSQLSettings();
    SetModel(std::make_shared<TLogTableModelSQL>(connection, GetSettings(), this), serial);
}

// Sets column widths and row heights from what the model shows now. It runs again after each
// change of filter, because the header texts that choose the modes, and the thumbnails that set
// the row height, come from the model.
void TLogForm::UpdateColumnModes()
{
    if (!model)
        return;
    QHeaderView *header = ui->mainContents->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    // Columns fitted to the rows shown: fitting them to a thousand rows lays out every text of
    // the first page before the table is first painted.
    header->setResizeContentsPrecision(0);
    const QAbstractItemModel *view = model->ViewModel();
    for (int column = 0; column < LogViewColumnCount && column < header->count(); ++column) {
        // The first test that fits decides: a header holding both "Event" and "Name" would be
        // fitted to its contents, not left for the user to drag. A header that matches nothing
        // keeps the stretch set above.
        const QString text = view->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        if (text.contains(QLatin1String("Date")) || text.contains(QLatin1String("Serial"))
            || text.contains(QLatin1String("Event")) || text.contains(QLatin1String("Result")))
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        else if (text.contains(QLatin1String("Name")))
            header->setSectionResizeMode(column, QHeaderView::Interactive);
    }
    QHeaderView *rows = ui->mainContents->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Rows with thumbnails get the picture's height and two pixels; others get one and a half text
    // heights, so a font 16 pixels high gives rows of 24.
    rows->setDefaultSectionSize(model->ThumbnailsShown()
                                    ? LogThumbnailHeight + 2
                                    : int(QFontMetrics(ui->mainContents->font()).height() * 1.5));
}

// Only watches the table: the base class's answer is returned, so the resize still reaches it.
bool TLogForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->mainContents && event->type() == QEvent::Resize)
        UpdateColumnModes();
    return QWidget::eventFilter(watched, event);
}

void TLogForm::InitDates()
{
    // No end: a kiosk whose clock is ahead of the computer's stores rows of later days.
    ui->deOldest->setMinimumDate(kFirstLogDate);
    ui->deOldest->clearMaximumDate();
    ui->deLatest->setMinimumDate(kFirstLogDate);
    ui->deLatest->clearMaximumDate();
    // The end date starts out following the day, until OnDateChanged sees the user choose an
    // earlier one.
    latestFollows = true;
    SetDates(kFirstLogDate, OpenLatest(), true);
}

QDate TLogForm::Today() const
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    return (settings ? settings->LocalNow() : TKVSettingsBase::ClockNow()).date();
}

// The end date that hides no row for being too new: with today the 10th and a newest row of the
// 12th it is the 12th, and with no dated rows, or only older ones, it is the 10th.
QDate TLogForm::OpenLatest() const
{
    return newestShown.isValid() ? std::max(Today(), newestShown) : Today();
}

// Moves the end date forward, never back, and only while it follows. If it stands at the 10th and
// OpenLatest gives the 11th, it becomes the 11th; if OpenLatest gives the 9th, it stays.
void TLogForm::FollowLatest()
{
    const QDate latest = OpenLatest();
    if (!latestFollows || latest <= ui->deLatest->date())
        return;
    {
        // OnDateChanged must not run for this step: the callers filter afterwards themselves.
        const QSignalBlocker quiet(ui->deLatest);
        ui->deLatest->setDate(latest);
    }
    LimitOldest();
}

void TLogForm::FollowToday()
{
    WhenIdle([this] {
        // The dates before and after are compared so that the rows are filtered again only when
        // the day has really moved on, not at each tick of the day timer.
        const QDate before = ui->deLatest->date();
        FollowLatest();
        if (ui->deLatest->date() != before) {
            ApplyFilter(ui->cbDeviceList->currentText());
            UpdateColumnModes();
        }
    });
}

void TLogForm::ConnectDates()
{
    connect(ui->deOldest, &QDateEdit::dateChanged, this, &TLogForm::OnDateChanged);
    connect(ui->deLatest, &QDateEdit::dateChanged, this, &TLogForm::OnDateChanged);
}

// Keeps the start date from passing the end date. Qt pulls a date outside its new range to the
// nearest end, so a start on the 5th becomes the 1st when the end date moves to the 1st.
void TLogForm::LimitOldest()
{
    ui->deOldest->setDateRange(ui->deOldest->minimumDate(), ui->deLatest->date());
}

// Sets both dates as one change. The page's slots are disconnected meanwhile, or the first setDate
// would filter with one new and one old date. A caller that is about to show a new model passes
// false for apply, because SetModel filters by itself.
void TLogForm::SetDates(const QDate &oldest, const QDate &latest, bool apply)
{
    disconnect(ui->deOldest, nullptr, this, nullptr);
    disconnect(ui->deLatest, nullptr, this, nullptr);
    ui->deOldest->setDate(oldest);
    ui->deLatest->setDate(latest);
    // Connected once for each disconnection above, so a change of date runs the slot a single
    // time.
    ConnectDates();
    if (apply) {
        LimitOldest();
        ApplyFilter(ui->cbDeviceList->currentText());
        UpdateColumnModes();
    }
}

void TLogForm::OnDateChanged(const QDate &)
{
    // At once, so that a model shown before the change is applied keeps the date chosen: an end
    // date before the newest shown day stays where it was put.
    if (sender() == ui->deLatest)
        latestFollows = ui->deLatest->date() >= OpenLatest();
    // The dates are read when the action runs, not when it is queued, so several changes made
    // while the page is busy all end at the last dates chosen.
    WhenIdle([this] {
        LimitOldest();
        ApplyFilter(ui->cbDeviceList->currentText());
        UpdateColumnModes();
    });
}

void TLogForm::LogFilterChanged(int)
{
    WhenIdle([this] {
        if (model) {
            ApplyFilter(ui->cbDeviceList->currentText());
            UpdateColumnModes();
        }
    });
    // Stored at once, even when the filtering itself has to wait.
    if (const std::shared_ptr<TKVUSettings> settings = GetSettings())
        settings->SetLogFilter(SelectedFilterText());
}

void TLogForm::UpdateDeviceList(const QList<Database::TDeviceState> &devices,
                                const Database::TDeviceState &currentDevice)
{
    if (!activity.IsIdle()) {
        // What the operation that runs writes on the source line is newer than the list: it
        // stays.
        const QString source = ui->lLogSource->text();
        WhenIdle([this, devices, currentDevice, source] {
            // The text the line had when the list arrived is compared with the text it has now; a
            // difference means that something has written there since, and the list then leaves
            // the line alone.
            FillDeviceList(devices, currentDevice, ui->lLogSource->text() == source);
        });
        return;
    }
    FillDeviceList(devices, currentDevice, true);
}

// Rebuilds the device list and its completer, then brings the table in step with the kiosk named.
// With restateSource false the source line is left alone unless the serial differs from the one
// the box held.
void TLogForm::FillDeviceList(const QList<Database::TDeviceState> &devices,
                              const Database::TDeviceState &currentDevice, bool restateSource)
{
    // Read before the list is cleared, which empties the box.
    const QString remembered = ui->cbDeviceList->currentText();
    QStringList entries{kNone, kShowAll};
    for (const Database::TDeviceState &device : devices)
        entries << device.Serial();

    // Taken off the box before it is deleted below. The page is the completer's parent, so the box
    // does not delete it when another one is set.
    ui->cbDeviceList->setCompleter(nullptr);
    ui->cbDeviceList->clear();
    delete completer;
    completer = new QCompleter(entries, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Matches anywhere in the serial, so typing "23" offers "1234" too.
    completer->setFilterMode(Qt::MatchContains);
    ui->cbDeviceList->setInsertPolicy(QComboBox::NoInsert);
    ui->cbDeviceList->setCompleter(completer);
    ui->cbDeviceList->addItems(entries);

    if (currentDevice.IsValid()) {
        const QString serial = currentDevice.Serial();
        ui->cbDeviceList->setEditText(serial);
        // A synchronisation names its kiosk in the list before it shows the kiosk's rows, and
        // leaves its result on the source line: the kiosk's rows are shown unless they are, and
        // the line says so again.
        const auto *stored = dynamic_cast<const TLogTableModelSQL *>(model.get());
        const bool shown = serial == remembered && stored && stored->Name() == serial;
        // Setting the box's text from code does not emit textActivated, so the rows have to be
        // asked for here. A new serial always loads; the same serial loads only when its rows are
        // not on show and the line may be rewritten; if they are on show, the line alone is
        // written again.
        if (serial != remembered || (restateSource && !shown)) {
            DeviceListChanged(serial);
        } else if (restateSource) {
            ui->lLogSource->setText(StoredLogsSource(serial));
            shownReadError.clear();
            ShowReadError();
        }
    } else {
        // Selects None in the box only: textActivated is not emitted, so the table keeps its rows.
        ui->cbDeviceList->setCurrentIndex(0);
    }
}

// Shows the rows of the entry chosen or typed. While the page is busy it queues itself with the
// text it was given, so a later change of the box does not alter this request.
void TLogForm::DeviceListChanged(const QString &text)
{
    if (!activity.IsIdle()) {
        WhenIdle([this, text] { DeviceListChanged(text); });
        return;
    }
    // The whole range: from the first day to today, or to the newest day the kiosk's rows
    // bear once they are shown.
    latestFollows = true;
    // Forgotten before the dates are set, so that the newest day of the rows shown before cannot
    // count for the new choice; SetModel fills it in again.
    newestShown = QDate();
    SetDates(ui->deOldest->minimumDate(), Today(), false);
    // A match on part of the text, ignoring case, with None tried first. Text that holds neither
    // entry is taken as a serial, as the box can be typed into.
    if (text.contains(kNone, Qt::CaseInsensitive)) {
        ShowLog(TLog());
        ui->lLogSource->setText(QString());
    } else if (text.contains(kShowAll, Qt::CaseInsensitive)) {
        ShowDatabaseLogs(QString());
        ui->lLogSource->setText(QStringLiteral("Showing all logs from database"));
    } else {
        ShowDatabaseLogs(text);
        ui->lLogSource->setText(StoredLogsSource(text));
    }
    // The source as chosen, unless its rows could not be read.
    shownReadError.clear();
    // Showing the model may already have put an error on the line, and the text set above has
    // covered it. With the remembered error cleared, this call saves the new source and puts the
    // error over it again.
    ShowReadError();
}

// While a kiosk is logged in, the device list cannot be changed by hand, nor can a file be opened
// in database mode. CommsDisconnected undoes both.
void TLogForm::CommsConnected()
{
    WhenIdle([this] {
        ui->cbDeviceList->setEnabled(false);
        if (databaseMode)
            ui->pbOpenLogFile->setEnabled(false);
    });
}

void TLogForm::CommsDisconnected()
{
    WhenIdle([this] {
        ui->cbDeviceList->setEnabled(true);
        ui->pbSyncLog->setEnabled(false);
        // The weight is reset because the flashing may have stopped at bold.
        QFont font = ui->pbSyncLog->font();
        font.setWeight(kNormalWeight);
        ui->pbSyncLog->setFont(font);
        if (databaseMode)
            ui->pbOpenLogFile->setEnabled(true);
    });
}

// Flashes the synchronise button while the kiosk has logs pending. There is no timer: each arrival
// of diagnostics swaps the weight once, so the pace is that of the diagnostics. Without a
// database, or with a restricted one, the button stays as it is.
void TLogForm::DiagnosticsChanged(const TDiagnostics &)
{
    QFont font = ui->pbSyncLog->font();
    if (kiosk.LogsPending()) {
        const std::shared_ptr<Database::TKVDatabase> database = GetDatabase();
        if (!database || !database->IsUtilityUnrestricted())
            return;
        font.setWeight(font.weight() >= kBoldThreshold ? kNormalWeight : kBoldWeight);
        ui->pbSyncLog->setFont(font);
        ui->pbSyncLog->setEnabled(true);
    } else {
        font.setWeight(kNormalWeight);
        ui->pbSyncLog->setFont(font);
        ui->pbSyncLog->setEnabled(false);
    }
}

// The result ends in a slash, so a file name can be added to it directly, as SaveLog does. The
// folder named after the day is made on disk only when create is true.
QString TLogForm::LogsFolder(bool create) const
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    QString folder = (settings ? settings->LogsPath() : QString()) + QStringLiteral("/");
    if (settings && settings->AutoLogFolderDate()) {
        folder = AppendDateFolder(folder);
        if (create)
            QDir().mkpath(folder);
    }
    return folder;
}

void TLogForm::OpenLogFileClicked()
{
    const TActivityScope scope(activity, TActivity::OpenFile);
    if (!scope.Started())
        return;
    const QString start = logFilePath.isEmpty() ? LogsFolder(true) : logFilePath;
    if (!start.isEmpty()) {
        const QString path
            = ChooseOpenFileName(this, tr("Open Log File"), start, tr("Log Files (*.csv)"));
        // Read before the page changes: a file that cannot be read leaves the log shown, its
        // filter and the device list as they were.
        TLog log;
        if (!path.isEmpty() && ReadLogFile(path, log)) {
            ui->cbDeviceList->setCurrentIndex(0);
            // SaveLog writes hyphens for the spaces of the filter's name, so they are turned back
            // before the search: "Formal-Tests" in a file name selects Formal Tests.
            const int filter
                = LogFilterIndexInText(QString(path).replace(QLatin1Char('-'), QLatin1Char(' ')));
            // A path that names no filter gives a number past the last one, and the filter stays.
            // The change is queued by LogFilterChanged until this operation ends, but ShowLogFile
            // already filters by the new entry.
            if (filter <= tLogTableModelInterface::FilterQaTestsFactory)
                ui->cbLogFilter->setCurrentIndex(ui->cbLogFilter->findText(LogFilterName(filter)));
            ShowLogFile(path, std::move(log));
        }
    }
}

// Opens a file without asking for its name. Unlike the button, it leaves the filter and the device
// list alone. On false the user has already been told why.
bool TLogForm::LoadLogFile(const QString &path)
{
    TLog log;
    if (!ReadLogFile(path, log))
        return false;
    ShowLogFile(path, std::move(log));
    return true;
}

bool TLogForm::ReadLogFile(const QString &path, TLog &log)
{
    QString error;
    if (log.ReadFile(path, LogImageFolder(path), &error))
        return true;
    ShowError(this, QStringLiteral("Failed to read log file ") + path
                        + (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
    return false;
}

void TLogForm::ShowLogFile(const QString &path, TLog log)
{
    openedLog = std::move(log);
    logFilePath = path;
    // Written before the log is shown, so that a read error met on the way covers this path and
    // not the former source.
    ui->lLogSource->setText(path);
    ShowLog(openedLog);
}

// Writes the rows shown, or those selected, to a file the user names. The rows are gone through
// twice: once for the first row, which gives the suggested name, and once to write them.
void TLogForm::SaveLog(bool selectionOnly)
{
    const TActivityScope scope(activity, TActivity::Copy);
    if (!scope.Started())
        return;
    // Held for the copy, whatever the page shows meanwhile.
    const std::shared_ptr<tLogTableModelInterface> source = scope.Keep(model);
    QModelIndexList rows;
    if (selectionOnly) {
        rows = ui->mainContents->selectionModel()
                   ? ui->mainContents->selectionModel()->selectedRows(0)
                   : QModelIndexList();
        // An empty list stands for all rows in the calls below, so an empty selection has to stop
        // here or the whole log would be saved.
        if (rows.isEmpty()) {
            ShowError(this, QStringLiteral("No log rows were selected"));
            return;
        }
    }
    // The first row names the file; the rows are read again, one piece at a time, as they are
    // written, so that a log of any length is never held whole.
    std::optional<TLogRow> first;
    const QString error = source->ForEachRow(rows, [&first](const TLogRow &row) {
        first = row;
        return false;
    });
    // Returning false from the callback stops the reading after one row, and that deliberate stop
    // is reported as a text too; it is not a failure.
    if (!error.isEmpty() && error != kLogCopyStopped) {
        ShowError(this, error);
        return;
    }
    // Offering a file for nothing would only let an existing log be replaced by an empty one.
    if (!first) {
        ShowError(this, QStringLiteral("No log rows to save"));
        return;
    }

    // Joins the model's name, the first row's date, the source and the filter with underscores,
    // ending for instance in "_Internal_Formal-Tests". The hyphens let OpenLogFileClicked find the
    // filter again.
    const QString name
        = source->Name() + QLatin1Char('_') + first->DateText() + QLatin1Char('_')
          + (logSource == SourceSDCard ? QStringLiteral("SDCard") : QStringLiteral("Internal"))
          + QLatin1Char('_')
          + QString(SelectedFilterText()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString suggested = LogsFolder(true) + FileNamePart(name) + QStringLiteral(".csv");
    const QString path
        = ChooseSaveFileName(this, tr("Save Log File"), suggested, tr("Log Files (*.csv)"));
    if (path.isEmpty())
        return;
    TLogFileWriter writer(path, LogImageFolder(path), LogFileColumns());
    bool writing = writer.Open();
    const QString copied = writing ? source->ForEachRow(rows,
                                                        [&writer, &writing](const TLogRow &row) {
                                                            // A failed write returns false and so ends the
                                                            // reading. The flag then tells the two failures
                                                            // apart: still true with a text in copied means that
                                                            // reading failed, false means that writing did.
                                                            writing = writer.Append(row);
                                                            return writing;
                                                        })
                                   : QString();
    if (writing && !copied.isEmpty()) {
        // Nothing partial is kept as the log.
        writer.Cancel();
        ShowError(this, copied);
    } else if (!writing || !writer.Commit([] { QCoreApplication::processEvents(); })) {
        ShowError(this, QStringLiteral("Failed to write ") + writer.FailedPath());
    }
}

QList<int> TLogForm::LogFileColumns() const
{
    if (model && model->FilterType() == tLogTableModelInterface::FilterQaTestsFactory)
        return {TLogRow::DateColumn, TLogRow::TimeColumn, TLogRow::ResultColumn};
    return {};
}

bool TLogForm::WriteLogFile(const TLog &log, const QString &path)
{
    QString failed;
    if (log.WriteFile(path, LogImageFolder(path), LogFileColumns(), &failed))
        return true;
    ShowError(this, QStringLiteral("Failed to write ") + failed);
    return false;
}

void TLogForm::GraphSelectedClicked()
{
    const TActivityScope scope(activity, TActivity::Copy);
    if (!scope.Started())
        return;
    const QModelIndexList rows = ui->mainContents->selectionModel()
                                     ? ui->mainContents->selectionModel()->selectedRows(0)
                                     : QModelIndexList();
    if (rows.isEmpty()) {
        ShowError(this, QStringLiteral("No log rows were selected"));
        return;
    }
    // Held by the scope because events run while rows are copied, and the page's own model could
    // be replaced meanwhile.
    const std::shared_ptr<tLogTableModelInterface> source = scope.Keep(model);
    // The graph draws no photos.
    const TLogCopy copy = source->RowsCopy(rows, tLogTableModelInterface::TPhotos::Without);
    if (!copy.IsComplete()) {
        ShowError(this, copy.error);
        return;
    }
    // The window deletes itself once closed.
    new TLogGraph(*copy.log, nullptr);
}

void TLogForm::CellDoubleClick(const QModelIndex &index)
{
    const TActivityScope scope(activity, TActivity::Report);
    if (!scope.Started() || !model)
        return;
    const std::shared_ptr<tLogTableModelInterface> source = scope.Keep(model);
    // A failed read is told to the user, a valid row opens its report, and an index that gives no
    // valid row does nothing.
    const TLogRowCopy copy = source->RowCopy(index);
    if (!copy.IsComplete())
        ShowError(this, copy.error);
    else if (copy.row.IsValid())
        ShowRowReport(copy.row);
}

// Turns one row into label and value pairs for the report window. Columns 4 to 7 mean different
// things for each record type, so the type's text chooses the labels. The suggested file name is
// built alongside.
void TLogForm::ShowRowReport(const TLogRow &row)
{
    TLogReportData report;
    report.SetColumnCount(2);
    report.SetColumnWidths({35, 65});
    const auto add = [&report](const QString &label, const QString &value) {
        report.AddRow({label, value});
    };
    const QString type = row.Type();
    add(QStringLiteral("Date:"), row.Date().toString(QStringLiteral("ddd MMMM d, yyyy")));
    add(QStringLiteral("Time:"), row.TimeText());
    add(QStringLiteral("Serial No:"), row.Serial());
    add(QStringLiteral("Record Type:"), type);

    QString name = row.Serial() + QLatin1Char('_')
                   + QString(type).replace(QLatin1Char(' '), QLatin1Char('-')) + QLatin1Char('_')
                   + row.Date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('_')
                   + QString(row.TimeText()).replace(QLatin1Char(':'), QLatin1Char('-'));

    // The type is searched for words, ignoring case, and the first match decides: a type holding
    // both "TEST" and "CALIBRATION" gets Outcome and Result first, then the calibration's own two
    // rows.
    if (type.contains(QLatin1String("TEST"), Qt::CaseInsensitive)) {
        add(QStringLiteral("Outcome:"), row.Column(4));
        add(QStringLiteral("Result:"), row.Column(5));
        if (type.contains(QLatin1String("CALIBRATION"), Qt::CaseInsensitive)) {
            add(QStringLiteral("Cal Factor:"), row.Column(6));
            add(QStringLiteral("Barometer:"), row.Column(7));
        } else if (type.contains(QLatin1String("RAW"), Qt::CaseInsensitive)) {
            add(QStringLiteral("Baseline:"), row.Column(6));
            add(QStringLiteral("Baseline Calculated:"), row.Column(7));
        } else {
            QString subject = row.Column(6);
            bool isId = false;
            // A subject that reads as a hexadecimal number of at most 64 bits, such as "1A2B",
            // counts as an ID and stands alone. Otherwise it is a name, and column 7 is added
            // after a space.
            subject.toULongLong(&isId, 16);
            if (!isId && !row.Column(7).isEmpty())
                subject += QLatin1Char(' ') + row.Column(7);
            if (!subject.isEmpty()) {
                add(isId ? QStringLiteral("ID:") : QStringLiteral("Name:"), subject);
                // replace changes the subject itself, so the report row has to be added before
                // this line to keep its spaces.
                name += QLatin1Char('_') + subject.replace(QLatin1Char(' '), QLatin1Char('-'));
            }
        }
    } else if (type.contains(QLatin1String("TEMPERATURE"), Qt::CaseInsensitive)) {
        add(QStringLiteral("Sample System Min:"), row.Column(4));
        add(QStringLiteral("Sample System Max:"), row.Column(5));
        add(QStringLiteral("Processor Min:"), row.Column(6));
        add(QStringLiteral("Processor Max:"), row.Column(7));
    } else if (type.contains(QLatin1String("ERROR"), Qt::CaseInsensitive)) {
        add(QString(), QString());
        // Column 4 holds the error flags as hexadecimal text; each name found in it gets a row of
        // its own, without a label.
        for (const QString &error : ErrorFlagNamesFromHex(row.Column(4)))
            add(QString(), error);
    } else {
        // A type with no labels of its own still shows its values, from the outcome column to the
        // last.
        for (int column = TLogRow::OutcomeColumn; column < TLogRow::kColumnCount; ++column)
            add(QString(), row.Column(column));
    }

    for (int slot = 0; slot < TLogRow::kImageCount; ++slot) {
        if (row.ImageSlot(slot).IsValid())
            report.images << row.ImageSlot(slot);
    }
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    // Only the name is stripped of characters a file name may not hold; the folder keeps its
    // separators.
    report.subtitle
        = (settings ? settings->LogsPath() : QString()) + QLatin1Char('/') + FileNamePart(name);
    reportWindow->SetReport(report);
    reportWindow->ShowAndActivate();
}

QString LogImageOptionName(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("Always");
    case 1:
        return QStringLiteral("Never");
    case 2:
        return QStringLiteral("Prompt");
    default:
        return QString();
    }
}

// The position in the list is the filter's number, so the order must follow the numbering of
// tLogTableModelInterface. The texts are also stored in the settings and written into file names,
// so a changed text is no longer found in older ones. A number outside the list gives an empty
// text.
QString LogFilterName(int index)
{
    static const QStringList names{
        QStringLiteral("All Tests"),    QStringLiteral("Formal Tests"),
        QStringLiteral("Calibrations"), QStringLiteral("Everything"),
        QStringLiteral("QA Tests"),     QStringLiteral("QA Tests Factory")};
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

// Returns the lowest filter number whose name occurs in the text, ignoring case, or one more than
// the last number when none does; callers must test for that before using it.
int LogFilterIndexInText(const QString &text)
{
    int index = 0;
    for (; index <= tLogTableModelInterface::FilterQaTestsFactory; ++index) {
        if (text.contains(LogFilterName(index), Qt::CaseInsensitive))
            break;
    }
    return index;
}

// Adds the slash only when it is missing, so a path with or without one gives the same folder, and
// the result ends in a slash again.
QString AppendDateFolder(const QString &path)
{
    QString folder = path;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('/');
}

// Photos lie under the logs folder, wherever the log file itself is: "run1.csv" gives
// "/Images/run1" below it. Reading and writing both take the folder from here, so a saved log
// finds its photos again under the same file name.
QString LogImageFolder(const QString &filePath)
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    // Only the file's own name loses ".csv": a logs folder whose path holds it stays as it is.
    return (settings ? settings->LogsPath() : QString()) + QStringLiteral("/Images/")
           + SplitPath(filePath).remove(QStringLiteral(".csv"), Qt::CaseInsensitive);
}

} // namespace Kestrova::Utility
