#pragma once

#include "comms/TKioskContext.h"
#include "records/TSampleSystemStatus.h"

#include <QThread>

#include <functional>

namespace Kestrova::Utility {

// Asks the kiosk for its sample-system module's status about once a second while enabled and
// logged in. The object stays in the thread that made it (the GUI thread): its single-shot poll
// timer names the object as receiver, so each poll and its blocking request run there, and the
// thread's own event loop only idles.
class TSampleSystemPollThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 1000;

    explicit TSampleSystemPollThread(QObject *parent = nullptr);
    ~TSampleSystemPollThread() override;

    // The kiosk whose module is asked, through its link; set in the thread the object lives in,
    // where the polls run.
    void SetComms(TKioskContext context) { kiosk = std::move(context); }
    void SetEnabled(bool isEnabled) { enabled = isEnabled; }
    bool IsEnabled() const { return enabled; }
    // Runs each timed poll; the page makes it one of its operations. Without one the poll runs
    // as it is.
    using TPollRunner = std::function<void(const std::function<void()> &poll)>;
    void SetPollRunner(TPollRunner runner) { pollRunner = std::move(runner); }
    // Quits the event loop and waits at most 3000 ms for the thread to end.
    void Stop();
    // One status request; the status goes out by StatusChanged when it succeeds.
    bool PollStatus();

signals:
    void StatusChanged(Kestrova::TSampleSystemStatus status);

public slots:
    void PollTimerUp();

protected:
    void run() override;

private:
    void ArmPollTimer();

    bool enabled = false;
    TKioskContext kiosk;
    TPollRunner pollRunner;
};

} // namespace Kestrova::Utility
