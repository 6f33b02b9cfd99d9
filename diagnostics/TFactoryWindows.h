#pragma once

#include "comms/TKioskContext.h"
#include "diagnostics/tMFCForm.h"
#include "diagnostics/tQATestForm.h"

#include <QObject>
#include <QPointer>

namespace Kestrova::Utility {

// The factory windows that the diagnostics page opens: the flow bench "MFC" and the QA tester
// "QA Tests". Each is a window of its own, at most one of each kind; a press while it is open
// only shows it again, and a window is deleted once it closes.
class TFactoryWindows : public QObject
{
    Q_OBJECT

public:
    explicit TFactoryWindows(QObject *parent = nullptr);
    // Windows still open are closed and deleted; one whose request still waits goes once that
    // wait has returned.
    ~TFactoryWindows() override;

    // The kiosk the windows opened from now on reach.
    void SetComms(TKioskContext kiosk);

    void OpenFlowBench();
    void OpenQATester();

    tMFCForm *FlowBench() const { return flowBench; }
    tQATestForm *QATester() const { return qaTester; }

private:
    QPointer<tMFCForm> flowBench;
    QPointer<tQATestForm> qaTester;
    TKioskContext kiosk;
};

} // namespace Kestrova::Utility
