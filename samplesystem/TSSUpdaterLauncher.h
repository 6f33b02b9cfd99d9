#pragma once

#include <QObject>
#include <QPointer>

namespace Kestrova {
namespace SS {
class TSSClock;
}

namespace Utility {

class SSUpdaterWindow;

// Opens the sample-system updater window for the "Update Firmware" button: one window at a
// time, without a parent, titled "KV SS Updater", deleted once it is closed.
class TSSUpdaterLauncher : public QObject
{
    Q_OBJECT

public:
    // clock: none for the system clock.
    explicit TSSUpdaterLauncher(QObject *parent = nullptr, SS::TSSClock *clock = nullptr);
    ~TSSUpdaterLauncher() override;

    // Creates the window when none is open, then shows it.
    void Open();
    SSUpdaterWindow *Window() const { return updaterWindow; }

private:
    QPointer<SSUpdaterWindow> updaterWindow;
    SS::TSSClock *clock;
};

} // namespace Utility
} // namespace Kestrova
