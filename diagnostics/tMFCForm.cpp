/*
 * Builds the bench's controls and turns presses into flow requests to the mass-flow controller.
 * Starting, stopping and changing the set-point during a run all go through SetFlow, and the
 * window's own state moves on only when the request was taken, so during a run it matches what the
 * controller last accepted. While stopped, a new set-point is only remembered for the next start.
 * A timer refreshes the measured flow on its own, and destruction stops it before closing the
 * controller.
 */
#include "diagnostics/tMFCForm.h"

#include "ui_tMFCForm.h"

#include "comms/TCommsAPI.h"
#include "diagnostics/TMFCController.h"
#include "foundation/THeldDeletion.h"
#include "foundation/guiutils.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QtDebug>

namespace Kestrova::Utility {

namespace {

// The presets in thousandths of an SLM.
const int PresetMilliSLM[] = {9000, 12000, 18000, 36000};

} // namespace

class tMFCForm::tImpl
{
public:
    tImpl(tMFCForm *form, TKioskContext kiosk);

    void OnSetpointChanged(double value);
    void OnStartStopClicked();
    void OnPresetClicked(double value);
    void OnEnterClicked();
    void OnFlowTimer();

    void ShowRunning()
    {
        ui.pbStartStop->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
    }
    qint64 Now() const { return clock ? clock() : steady.elapsed(); }
    // Sets the flow, and says once that no air flows when a stand-in library answered.
    bool SetFlow(double slm);

    Ui::tMFCForm ui;
    TKioskContext kiosk;
    TMFCController controller;
    QElapsedTimer steady;
    tClock clock;
    // When the current run started; negative before the first.
    qint64 runStart = -1;
    // The flow the next start asks for, or the last one taken during a run; a refused change is
    // undone from it.
    double setpoint = 12.0;
    int runCount = 0;
    // True from a start the controller took until a stop it took, so a refused stop leaves it set.
    bool running = false;
    QTimer *timer = nullptr;
    THeldDeletion *deletion = nullptr;
    QLabel *notice = nullptr;
};

tMFCForm::tImpl::tImpl(tMFCForm *form, TKioskContext kiosk) : kiosk(std::move(kiosk))
{
    steady.start();
    ui.setupUi(form);
    // Presets fill grid rows 4 to 7 below the controls from the .ui file, which leaves row 8 for
    // the notice; row - 4 numbers the buttons 0 to 3.
    int row = 4;
    for (const int milli : PresetMilliSLM) {
        const double value = milli / 1000.0;
        auto *preset
            = new QPushButton(QString::number(value, 'g', 6) + QStringLiteral(" SLM"), form);
        preset->setObjectName(QStringLiteral("pbPreset%1").arg(row - 4));
        auto *enter = new QPushButton(QStringLiteral("Enter"), form);
        enter->setObjectName(QStringLiteral("pbEnter%1").arg(row - 4));
        ui.gridLayout->addWidget(preset, row, 0);
        ui.gridLayout->addWidget(enter, row, 1);
        QObject::connect(preset, &QPushButton::clicked, form,
                         [this, value] { OnPresetClicked(value); });
        QObject::connect(enter, &QPushButton::clicked, form, [this] { OnEnterClicked(); });
        ++row;
    }
    notice = new QLabel(form);
    notice->setObjectName(QStringLiteral("lNotice"));
    notice->setWordWrap(true);
    notice->hide();
    ui.gridLayout->addWidget(notice, row, 0, 1, 2);
    // Connected after setupUi, so the values that call gives the controls do not reach the
    // handlers.
    QObject::connect(ui.dsbSetpoint, qOverload<double>(&QDoubleSpinBox::valueChanged), form,
                     [this](double value) { OnSetpointChanged(value); });
    QObject::connect(ui.pbStartStop, &QPushButton::clicked, form, [this] { OnStartStopClicked(); });
    timer = new QTimer(form);
    timer->setObjectName(QStringLiteral("flowTimer"));
    QObject::connect(timer, &QTimer::timeout, form, [this] { OnFlowTimer(); });
    timer->start(FlowIntervalMs);
    deletion = new THeldDeletion(form);
}

bool tMFCForm::tImpl::SetFlow(double slm)
{
    const bool taken = controller.SetFlow(slm);
    // isHidden stays true until show() is called on the label itself, even while the whole window
    // is not yet shown; this is what limits the notice to once.
    if (controller.IsStandIn() && notice->isHidden()) {
        notice->setText(TMFCController::StandInNotice());
        notice->show();
        qDebug().noquote() << notice->text();
        // Taller, so that the whole notice shows at the window's width.
        GrowToShowWhole(notice->window());
    }
    return taken;
}

void tMFCForm::tImpl::OnSetpointChanged(double value)
{
    // While stopped the controller is not asked at all. In a run at 12, a refused 18 puts the box
    // back to 12.
    if (running && !SetFlow(value)) {
        // The controller keeps flowing at the set-point it took last.
        const QSignalBlocker quiet(ui.dsbSetpoint);
        ui.dsbSetpoint->setValue(setpoint);
        ui.lStatus->setText(QStringLiteral("Set-point refused"));
    } else {
        setpoint = value;
    }
    ShowRunning();
}

void tMFCForm::tImpl::OnStartStopClicked()
{
    if (!running) {
        if (SetFlow(setpoint)) {
            running = true;
            ui.lStatus->setText(QStringLiteral("Running"));
            runStart = Now();
            ++runCount;
            ui.lTestCount->setText(QString::number(runCount));
        } else {
            ui.lStatus->clear();
        }
    } else if (SetFlow(0.0)) {
        running = false;
        // A run started at 5000 and stopped at 8200 shows "3200ms".
        const qint64 length = runStart < 0 ? 0 : Now() - runStart;
        ui.lStatus->setText(QString::number(length) + QStringLiteral("ms"));
    } else {
        // The controller may still be flowing: the bench stays running and keeps reading it.
        ui.lStatus->setText(QStringLiteral("Stop refused"));
    }
    ShowRunning();
}

void tMFCForm::tImpl::OnPresetClicked(double value)
{
    // Must come before the click: the box's change signal stores the new set-point, which the
    // start then uses. With 12 set and idle, the 18 preset starts at 18. During a run the same
    // signal sends the flow, so no click is needed; a value already in the box sends nothing.
    ui.dsbSetpoint->setValue(value);
    if (!running)
        ui.pbStartStop->click();
}

void tMFCForm::tImpl::OnEnterClicked()
{
    // Closed while the press waits: the window goes after it. A press the kiosk does not take
    // shows on the kiosk's own screen.
    const THeldDeletion::THold hold(*deletion);
    if (kiosk.comms)
        static_cast<void>(kiosk.comms->PressButton(Qt::Key_Right, false));
}

void tMFCForm::tImpl::OnFlowTimer()
{
    // The controller is read only during a run; otherwise the display shows 0.0.
    const double flow = running ? controller.ReadFlow() : 0.0;
    ui.lFlow->setText(QString::number(flow, 'f', 1));
}

tMFCForm::tMFCForm(TKioskContext kiosk, QWidget *parent)
    : QWidget(parent), impl(std::make_unique<tImpl>(this, std::move(kiosk)))
{
}

tMFCForm::~tMFCForm()
{
    // The timer is a child of the form and is deleted only after impl is gone, so it is stopped
    // here to keep OnFlowTimer from running on a destroyed impl.
    impl->timer->stop();
    impl->controller.Close();
}

void tMFCForm::SetClock(tClock clock)
{
    // Change the clock between runs only: a run's length is the difference of two readings, which
    // must come from the same clock.
    impl->clock = std::move(clock);
}

void tMFCForm::closeEvent(QCloseEvent *event)
{
    emit Closing();
    event->accept();
}

} // namespace Kestrova::Utility
