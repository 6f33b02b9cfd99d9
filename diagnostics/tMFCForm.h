#pragma once

#include "comms/TKioskContext.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace Kestrova::Utility {

// The flow bench: a window that blows a chosen flow from the mass-flow controller into a
// kiosk, started and stopped by hand or from four presets, shows the measured flow once a
// second, counts the runs and times the last one, and presses the kiosk's Right key from its
// "Enter" buttons. A window of its own; it owns its controller for its whole life.
class tMFCForm : public QWidget
{
    Q_OBJECT

public:
    // Milliseconds of a steady clock.
    using tClock = std::function<qint64()>;

    static constexpr int FlowIntervalMs = 1000;

    // Its "Enter" buttons press the key on the kiosk of the link.
    explicit tMFCForm(TKioskContext kiosk, QWidget *parent = nullptr);
    // Stops the flow and closes the controller.
    ~tMFCForm() override;

    // Times the runs by another clock (none: the system's steady clock).
    void SetClock(tClock clock);

signals:
    void Closing();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    class tImpl;
    std::unique_ptr<tImpl> impl;
};

} // namespace Kestrova::Utility
