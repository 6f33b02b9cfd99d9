#include "diagnostics/tQATestForm.h"

#include "ui_tQATestForm.h"

#include "comms/TCommsAPI.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/singletonregistry.h"
#include "database/TKVDatabase.h"
#include "diagnostics/tInterfaceDevice.h"
#include "foundation/THeldDeletion.h"
#include "foundation/guiutils.h"
#include "records/TDiagnostics.h"
#include "records/TLog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableWidgetItem>
#include <QTimer>
#include <QtDebug>

namespace Kestrova::Utility {

using AutomatedTester::tTester;

namespace {

// Every kind of record but the photos, stored.
constexpr int SyncFlags = 0xFFFE;
constexpr uint8_t AverageUnit = 10; // "g/210L"

} // namespace

class tQATestForm::tImpl
{
public:
    tImpl(tQATestForm *form, TKioskContext kiosk, std::unique_ptr<tTester::tInterface> interface,
          tTester::tClock clock);

    void OnStartClicked() { tester.Start(ui.sbTestCount->value()); }
    void OnStopClicked() { tester.Stop(); }
    void OnTick()
    {
        // Closed while the tick's request waits: the window goes after the tick.
        const THeldDeletion::THold hold(*deletion);
        tester.Tick();
    }
    void Close();
    void ShowTesterState(const tTester::tState &state);

    void ShowNotice(const QString &text);
    void ResetTable(int rows);
    void SyncLogs();
    void ShowFinished();

    Ui::tQATestForm ui;
    TKioskContext kiosk;
    tTester tester;
    tTester::tState shown;
    QTimer *timer = nullptr;
    THeldDeletion *deletion = nullptr;
    // Closed: no tick, no synchronisation begins, and one under way stops after its piece.
    bool closed = false;
};

tQATestForm::tImpl::tImpl(tQATestForm *form, TKioskContext kiosk,
                          std::unique_ptr<tTester::tInterface> interface, tTester::tClock clock)
    : kiosk(std::move(kiosk)),
      tester(
          std::move(interface), [this](const tTester::tState &state) { ShowTesterState(state); },
          std::move(clock))
{
    ui.setupUi(form);
    ui.lNotice->hide();
    form->ensurePolished();
    const int rowHeight = ui.twResults->verticalHeader()->defaultSectionSize();
    const int tableHeight = (ui.twResults->rowCount() + 1) * rowHeight;
    ui.twResults->setMinimumHeight(tableHeight);
    // On a screen too low for the whole window (the touch layout's larger controls at 690
    // pixels) the table gives up rows, which it scrolls, so that Start and Stop stay on the
    // screen; a tenth of its height is left for the title bar.
    if (const QScreen *screen = form->screen()) {
        const int excess
            = form->minimumSizeHint().height() - screen->availableGeometry().height() * 9 / 10;
        if (excess > 0) {
            ui.twResults->setMinimumHeight(qMax(tableHeight - excess, 4 * rowHeight));
            // Hidden until shown, the table does not tell the layouts of the change itself.
            ui.statusLayout->invalidate();
            ui.gbStatus->updateGeometry();
            form->layout()->invalidate();
        }
    }
    ui.twResults->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    QObject::connect(ui.pbStart, &QPushButton::clicked, form, [this] { OnStartClicked(); });
    QObject::connect(ui.pbStop, &QPushButton::clicked, form, [this] { OnStopClicked(); });
    timer = new QTimer(form);
    timer->setObjectName(QStringLiteral("tickTimer"));
    QObject::connect(timer, &QTimer::timeout, form, [this] { OnTick(); });
    timer->start(TickIntervalMs);
    deletion = new THeldDeletion(form);
}

void tQATestForm::tImpl::Close()
{
    closed = true;
    timer->stop();
}

void tQATestForm::tImpl::ShowNotice(const QString &text)
{
    ui.lNotice->setText(text);
    ui.lNotice->show();
    qDebug().noquote() << text;
    // Taller by the notice, so that the results keep their rows.
    GrowToShowWhole(ui.lNotice->window());
}

void tQATestForm::tImpl::ResetTable(int rows)
{
    ui.twResults->clear();
    ui.twResults->setRowCount(rows);
    ui.twResults->setColumnCount(2);
    ui.twResults->setHorizontalHeaderLabels(
        {QStringLiteral("Result"), QStringLiteral("Blow Time")});
}

void tQATestForm::tImpl::ShowTesterState(const tTester::tState &state)
{
    shown = state;
    ui.lStatus->setText(tTester::StateName(state.state));
    switch (state.state) {
    case tTester::StateStarting:
        ui.gbParameters->setEnabled(false);
        ResetTable(ui.sbTestCount->value());
        ui.lOutcome->clear();
        ui.lAverageResult->clear();
        ui.lAverageBlow->clear();
        break;
    case tTester::StateRecovering: {
        const int row = state.results.size() - 1;
        if (row < 0)
            break;
        if (row >= ui.twResults->rowCount())
            ui.twResults->setRowCount(row + 1);
        const tTester::tState::tResult &newest = state.results.at(row);
        ui.twResults->setItem(row, 0, new QTableWidgetItem(newest.result.ToString(2)));
        ui.twResults->setItem(
            row, 1, new QTableWidgetItem(QString::number(newest.blowTimeMs / 1000.0, 'g', 3)));
        break;
    }
    case tTester::StateFinished:
        qDebug().noquote() << tTester::OutcomeName(state.outcome);
        if (!closed)
            SyncLogs();
        ShowFinished();
        break;
    default:
        break;
    }
}

void tQATestForm::tImpl::SyncLogs()
{
    const std::shared_ptr<Database::TKVDatabase> database = GetDatabase();
    if (!database || !database->IsOpen() || !kiosk.comms)
        return;
    TLog log;
    // The run's rows stay on the kiosk when this fails or stops; the log tab's next sync stores
    // them. The window shows nothing of it: a failure goes to the debug log only.
    const TCommsManagerResult result
        = kiosk.comms->SyncLogs(*database, kiosk.Diagnostics(), log, SyncFlags,
                                [this](int, int, bool &cancel) { cancel = closed; });
    if (!result.Success())
        qDebug().noquote() << QStringLiteral("Log sync failed: ") + result.ErrorString();
}

void tQATestForm::tImpl::ShowFinished()
{
    ui.gbParameters->setEnabled(true);
    ui.lOutcome->setText(tTester::OutcomeName(shown.outcome));
    if (shown.results.isEmpty()) {
        ui.lAverageResult->clear();
        ui.lAverageBlow->clear();
        return;
    }
    double sum = 0.0;
    uint64_t blowSum = 0;
    for (const tTester::tState::tResult &result : shown.results) {
        sum += result.result.BaseValue();
        blowSum += result.blowTimeMs;
    }
    const int count = shown.results.size();
    TConcentration average;
    average.InitFromBase(sum / count, AverageUnit);
    ui.lAverageResult->setText(average.ToString(3));
    const uint64_t blowAverage = blowSum / uint64_t(count);
    ui.lAverageBlow->setText(QString::number(blowAverage / 1000.0, 'g', 6)
                             + QStringLiteral(" Seconds"));
}

tQATestForm::tQATestForm(TKioskContext kiosk, QWidget *parent)
    : tQATestForm(std::move(kiosk), nullptr, {}, parent)
{
}

tQATestForm::tQATestForm(TKioskContext kiosk, std::unique_ptr<tTester::tInterface> interface,
                         tTester::tClock clock, QWidget *parent)
    : QWidget(parent)
{
    if (!interface) {
        // The check box and the notice live as long as the interface: all go with this window.
        interface = AutomatedTester::MakeDeviceInterface(
            kiosk.Manager(), [this] { return impl && impl->ui.cbUseMFC->isChecked(); },
            [this](const QString &text) {
                if (impl)
                    impl->ShowNotice(text);
            });
    }
    impl = std::make_unique<tImpl>(this, std::move(kiosk), std::move(interface), std::move(clock));
}

tQATestForm::~tQATestForm()
{
    impl->timer->stop();
}

void tQATestForm::closeEvent(QCloseEvent *event)
{
    impl->Close();
    emit Closing();
    event->accept();
}

} // namespace Kestrova::Utility
