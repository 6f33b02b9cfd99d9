#pragma once

#include "comms/TKioskContext.h"
#include "diagnostics/tTester.h"

#include <QWidget>

#include <memory>

namespace Kestrova::Utility {

// The QA tester's window: the number of tests and whether to drive the flow controller, the
// tester's state and outcome, each test's result and blow time with their averages, and Start
// and Stop. It ticks its tester every 50 ms and, when a run finishes, synchronises the kiosk's
// logs into the open database. A window of its own.
class tQATestForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TickIntervalMs = 50;

    // On the kiosk of the link's connection manager and a flow controller of its own; a run's
    // logs are synchronised from the link.
    explicit tQATestForm(TKioskContext kiosk, QWidget *parent = nullptr);
    // On another kiosk interface and clock (none: the system's steady clock).
    tQATestForm(TKioskContext kiosk,
                std::unique_ptr<AutomatedTester::tTester::tInterface> interface,
                AutomatedTester::tTester::tClock clock, QWidget *parent = nullptr);
    ~tQATestForm() override;

signals:
    void Closing();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    class tImpl;
    std::unique_ptr<tImpl> impl;
};

} // namespace Kestrova::Utility
