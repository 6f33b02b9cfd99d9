#pragma once

#include "records/TLog.h"
#include "records/TStgParameters.h"

#include <QList>
#include <QWidget>

#include <memory>

class QwtPlot;
class QwtPlotCurve;

namespace Ui {
class TLogGraph;
}

namespace Kestrova {

class TLimitMarkers;
struct TLogStatistics;

// A window that plots the results of a copy of the chosen log rows and models the sensor's
// carry-over (STG) on them: it adds the carry-over to the results or removes it, applies a
// correction factor, shows statistics and limit lines, and saves the adjusted rows as a log
// file. It shows itself maximised and deletes itself once closed.
class TLogGraph : public QWidget
{
    Q_OBJECT

public:
    explicit TLogGraph(const TLog &log, QWidget *parent = nullptr);
    ~TLogGraph() override;

    // The tests among the given rows, oldest first.
    const TLog &UnadjustedLog() const { return unadjusted; }
    // The rows with correction and carry-over; empty when there is nothing to adjust.
    const TLog &AdjustedLog() const { return adjusted; }
    QwtPlot *Plot() const;

public slots:
    void UpdatePlot();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    void InitTitleAndAxes();
    void SaveClicked();
    TStgParameters Parameters() const;
    int XAxis() const;
    void ShowStatistics(const TLogStatistics &statistics);
    void DeleteCurve(QwtPlotCurve *&curve);
    // The file name offered for the adjusted rows, without folder.
    QString SuggestedFileName() const;

    std::unique_ptr<Ui::TLogGraph> ui;
    TLog unadjusted;
    TLog adjusted;
    QwtPlotCurve *unadjustedCurve = nullptr;
    QwtPlotCurve *adjustedCurve = nullptr;
    QwtPlotCurve *stgCurve = nullptr;
    std::unique_ptr<TLimitMarkers> markers;
};

} // namespace Kestrova
