/*
 * Redraws the graph from the current state of the input controls whenever one of them changes. The
 * constructor filters and sorts its copy of the log once; from then on UpdatePlot derives the
 * adjusted rows, curves, axes, limit markers and statistics from that copy. An empty adjusted log
 * is the shared sign that no adjustment is in force, and both drawing and saving go by it. The
 * controls must be filled before the first UpdatePlot, because Parameters and XAxis read their
 * values straight from the form.
 */
#include "logs/TLogGraph.h"

#include "ui_TLogGraph.h"

#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "logs/TLimitMarkers.h"
#include "logs/loggraphplot.h"

#include <QCloseEvent>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QVector>

#include <qwt_legend.h>
#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_picker.h>

namespace Kestrova {
namespace {

// Two hours in seconds: with a first test at 10:00, the last recovery is preset to 08:00.
constexpr qint64 kLastRecoverBeforeFirstTest = 7200;

QString ShortDateTime(const QDateTime &dateTime)
{
    return QLocale::system().toString(dateTime, QLocale::ShortFormat);
}

// Leaves out what cannot stand in a file name, so that the name of the log (a serial, or the
// path of the file it came from) cannot move the file out of the suggested folder.
QString FileNamePart(QString text)
{
    // Static, so the pattern is compiled once. Matches are removed, not replaced: "C:\logs\a"
    // becomes "Clogsa".
    static const QRegularExpression invalid(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
    return text.remove(invalid);
}

} // namespace

// The order matters: filtering and sorting come first because BuildControls and InitTitleAndAxes
// take the first and last rows as the ends of the time span, and UpdatePlot needs the finished
// controls.
TLogGraph::TLogGraph(const TLog &log, QWidget *parent)
    : QWidget(parent), ui(new Ui::TLogGraph), unadjusted(log)
{
    unadjusted.KeepListedEventTypes();
    unadjusted.SortRows(true);
    BuildControls();
    InitTitleAndAxes();
    UpdatePlot();
    showMaximized();
}

// Defined here because the header only declares Ui::TLogGraph and TLimitMarkers, and unique_ptr
// needs the full types to delete them. The markers go while the plot still exists, as child
// widgets are deleted later, by the QWidget destructor.
TLogGraph::~TLogGraph() = default;

QwtPlot *TLogGraph::Plot() const
{
    return ui->plot;
}

// Initial values are set before the signals are connected, so filling the controls does not run
// UpdatePlot on a half-built window.
void TLogGraph::BuildControls()
{
    ui->setupUi(this);
    const QString name = unadjusted.Name();
    setWindowTitle(name.isEmpty() ? QStringLiteral("Log Graph")
                                  : QStringLiteral("Log Graph - %1").arg(name));

    QwtPlot *plot = ui->plot;
    plot->setCanvasBackground(QBrush(Qt::white, Qt::SolidPattern));
    // The plot takes ownership of the legend and of the attached grid, and the picker is a child
    // of the canvas, so none of them is deleted here.
    plot->insertLegend(new QwtLegend, QwtPlot::RightLegend, -1);
    (new QwtPlotGrid)->attach(plot);
    auto *picker = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::CrossRubberBand,
                                     QwtPicker::AlwaysOn, plot->canvas());
    picker->setStateMachine(new QwtPickerClickPointMachine);

    ui->controlsLayout->setSpacing(ui->controlsLayout->spacing() + 2);
    // Parameters and XAxis read these codes back through currentData, so they must follow the
    // order of the entries in the form.
    ui->modeCombo->setItemData(0, TStgParameters::Apply);
    ui->modeCombo->setItemData(1, TStgParameters::Remove);
    ui->xAxisCombo->setItemData(0, GraphXAxisTime);
    ui->xAxisCombo->setItemData(1, GraphXAxisTestNo);
    if (unadjusted.Size() > 0)
        ui->lastRecoverEdit->setDateTime(
            unadjusted.Front().LocalDateTime().addSecs(-kLastRecoverBeforeFirstTest));

    // Takes no arguments, so the one lambda serves signals that carry a double, an int or a date.
    const auto update = [this] { UpdatePlot(); };
    for (QDoubleSpinBox *spin :
         {ui->initialStgSpin, ui->attackSpin, ui->decaySpin, ui->correctionSpin})
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, update);
    connect(ui->lastRecoverEdit, &QDateTimeEdit::dateTimeChanged, this, update);
    for (QComboBox *combo : {ui->modeCombo, ui->xAxisCombo})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, update);
    for (QCheckBox *check : {ui->lineariseCheck, ui->hideOriginalCheck})
        connect(check, &QCheckBox::stateChanged, this, update);
    connect(ui->saveButton, &QPushButton::clicked, this, [this] { SaveClicked(); });
}

void TLogGraph::InitTitleAndAxes()
{
    // The three texts are filled in by a single arg call, so a "%2" inside the log's name is not
    // taken for a placeholder.
    ui->plot->setTitle(QStringLiteral("%1: %2 - %3")
                           .arg(unadjusted.Name(),
                                ShortDateTime(unadjusted.Front().DateTimeWithOffset()),
                                ShortDateTime(unadjusted.Back().DateTimeWithOffset())));
    SetPlotAxes(ui->plot, {&unadjusted}, XAxis());
    // The true makes the plot delete the curves it detaches. The pointers must therefore be nulled
    // straight after, or DeleteCurve would delete the same curves again.
    ui->plot->detachItems(QwtPlotItem::Rtti_PlotCurve, true);
    unadjustedCurve = adjustedCurve = stgCurve = nullptr;
    ui->plot->replot();
}

// The spin boxes hold percentages and the model takes fractions: 5.00 in the form becomes 0.05.
// ShowStatistics multiplies by 100 on the way back.
TStgParameters TLogGraph::Parameters() const
{
    TStgParameters parameters;
    parameters.attack = ui->attackSpin->value() / 100.0;
    parameters.decay = ui->decaySpin->value() / 100.0;
    parameters.mode = ui->modeCombo->currentData().toInt();
    parameters.initialStg = ui->initialStgSpin->value() / 100.0;
    parameters.lastRecover = ui->lastRecoverEdit->dateTime();
    return parameters;
}

int TLogGraph::XAxis() const
{
    return ui->xAxisCombo->currentData().toInt();
}

// Works out the adjusted rows first, because the choice of curves, axes, markers and statistics
// depends on whether there are any.
void TLogGraph::UpdatePlot()
{
    const TStgParameters parameters = Parameters();
    const double correction = ui->correctionSpin->value();
    const int xAxis = XAxis();
    const bool linearise = ui->lineariseCheck->isChecked();

    const bool adjust = parameters.attack > 0.0 || parameters.decay > 0.0
                        || parameters.initialStg > 0.0 || correction != 1.0 || linearise;
    QList<TStgPoint> points;
    if (adjust) {
        // Each run starts from a fresh copy, so changes do not pile up: a correction of 1.1
        // applied on top of itself would give 1.21. The model runs after the scaling and so works
        // on corrected results.
        adjusted = unadjusted;
        adjusted.ScaleTestResults(correction);
        adjusted.ApplyStgModel(parameters, &points);
    } else {
        // Size() is now 0, which sends the code below down the unadjusted branch and makes
        // SaveClicked do nothing.
        adjusted.Clear();
    }

    DeleteCurve(unadjustedCurve);
    // A selection without tests shows no curve at all, not an empty one in the legend.
    if (unadjusted.Size() > 0 && !(ui->hideOriginalCheck->isChecked() && adjusted.Size() > 0))
        unadjustedCurve
            = MakeLogCurve(ui->plot, unadjusted, QStringLiteral("Tests"), Qt::blue, xAxis);
    // Both go on every run, since the branch without adjustment does not create them again and
    // would leave outdated curves on the plot.
    DeleteCurve(adjustedCurve);
    DeleteCurve(stgCurve);

    TLogStatistics statistics;
    std::unique_ptr<TLimitMarkers> newMarkers;
    if (adjusted.Size() > 0) {
        adjustedCurve
            = MakeLogCurve(ui->plot, adjusted, QStringLiteral("STG applied"), Qt::red, xAxis);
        statistics = ComputeLogStatistics(adjusted);
        // The model's last point holds the carry-over left at the end; without points it counts as
        // zero.
        statistics.finalStg = points.isEmpty() ? 0.0 : points.last().second;

        stgCurve = new QwtPlotCurve(QStringLiteral("STG"));
        StyleLogCurve(stgCurve, Qt::green);
        QVector<QPointF> stgPoints;
        // Time counts in seconds from the first point, test numbers from 1: points at 10:00 and
        // 10:05 get x values 0 and 300, or 1 and 2. Another axis code leaves the curve empty.
        if (xAxis == GraphXAxisTime || xAxis == GraphXAxisTestNo) {
            stgPoints.reserve(points.size());
            const QDateTime start = points.isEmpty() ? QDateTime() : points.first().first;
            for (int i = 0; i < points.size(); ++i) {
                const double x
                    = xAxis == GraphXAxisTime ? double(start.secsTo(points.at(i).first)) : i + 1;
                stgPoints.append(QPointF(x, points.at(i).second));
            }
        }
        stgCurve->setSamples(stgPoints);
        // The carry-over is a fraction on a scale of its own, so it is drawn against the right
        // axis.
        stgCurve->setYAxis(QwtPlot::yRight);
        stgCurve->attach(ui->plot);

        // Both logs are passed even when the original curve is hidden, so hiding it does not
        // change what the axes are set from.
        SetPlotAxes(ui->plot, {&unadjusted, &adjusted}, xAxis);
        newMarkers.reset(new TLimitMarkers(adjusted, ui->plot));
    } else {
        statistics = ComputeLogStatistics(unadjusted);
        SetPlotAxes(ui->plot, {&unadjusted}, xAxis);
        newMarkers.reset(new TLimitMarkers(unadjusted, ui->plot));
    }
    // Destroys the previous markers, which until here were still held beside the new ones.
    markers = std::move(newMarkers);

    ui->plot->replot();
    ShowStatistics(statistics);
}

// Takes the pointer by reference so that it can be nulled, which makes a second call for the same
// curve harmless.
void TLogGraph::DeleteCurve(QwtPlotCurve *&curve)
{
    if (!curve)
        return;
    curve->detach();
    delete curve;
    curve = nullptr;
}

void TLogGraph::ShowStatistics(const TLogStatistics &statistics)
{
    // Shows a value together with its share of the initial one, which is why the initial value
    // itself is printed plain.
    const auto withPercent = [&statistics](double value) {
        return QStringLiteral("%1(%2 of initial)")
            .arg(QString::number(value, 'f', 4), PercentOfInitialText(value, statistics.initial));
    };
    ui->initialLabel->setText(QString::number(statistics.initial, 'f', 4));
    ui->minimumLabel->setText(withPercent(statistics.minimum));
    ui->maximumLabel->setText(withPercent(statistics.maximum));
    ui->averageLabel->setText(withPercent(statistics.average));
    // Kept as a fraction until here: 0.0123 is shown as "1.2300%". SuggestedFileName reuses this
    // text.
    ui->finalStgLabel->setText(QString::number(statistics.finalStg * 100.0, 'f', 4)
                               + QLatin1Char('%'));
}

// Needs at least one adjusted row for the date, which SaveClicked checks beforehand, and a label
// already filled by ShowStatistics.
QString TLogGraph::SuggestedFileName() const
{
    QString name = FileNamePart(adjusted.Name()) + QStringLiteral(" STG") + QLatin1Char(' ')
                   + adjusted.Front().DateText() + QLatin1Char(' ') + ui->modeCombo->currentText()
                   + QStringLiteral(" Attack ") + QString::number(ui->attackSpin->value(), 'f', 2)
                   + QStringLiteral(" Decay ") + QString::number(ui->decaySpin->value(), 'f', 2)
                   + QStringLiteral(" STG ") + ui->finalStgLabel->text();
    // Spaces and dots become underscores and percent signs go, so "Attack 1.50" turns into
    // "Attack_1_50". The extension is added afterwards to keep its dot.
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    name.remove(QLatin1Char('%'));
    return name + QStringLiteral(".csv");
}

void TLogGraph::SaveClicked()
{
    if (adjusted.Size() == 0)
        return;
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    const QString folder = settings ? settings->LogsPath() : QString();
    const QString path = ChooseSaveFileName(this, QStringLiteral("Save Log File"),
                                            folder + QLatin1Char('/') + SuggestedFileName(),
                                            QStringLiteral("Log Files (*.csv)"));
    // Without a chosen path the save ends quietly; a message appears only when writing fails.
    if (path.isEmpty())
        return;
    if (!adjusted.WriteFile(path))
        ShowMessageBox(
            this, QMessageBox::Warning, QStringLiteral("Error"),
            QStringLiteral("Unable to save file %1").arg(QDir::toNativeSeparators(path)));
}

// The deletion waits for the event loop because this handler still runs inside the object. The
// window must be created with new, and its creator must not delete it after closing.
void TLogGraph::closeEvent(QCloseEvent *event)
{
    event->accept();
    deleteLater();
}

} // namespace Kestrova
