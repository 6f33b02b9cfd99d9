/*
 * Keeps at most one updater window in use: Open makes it when there is none and shows the same one
 * again until it reports Closing.
 */
#include "samplesystem/TSSUpdaterLauncher.h"

#include "samplesystem/SSUpdaterWindow.h"

#include "foundation/THeldDeletion.h"

namespace Kestrova {
namespace Utility {

TSSUpdaterLauncher::TSSUpdaterLauncher(QObject *parent, SS::TSSClock *clock)
    : QObject(parent), clock(clock)
{
}

TSSUpdaterLauncher::~TSSUpdaterLauncher()
{
    // A window whose tick still waits goes once it has returned.
    THeldDeletion::CloseAndDispose(updaterWindow);
}

void TSSUpdaterLauncher::Open()
{
    if (!updaterWindow) {
        updaterWindow = new SSUpdaterWindow(nullptr, clock);
        updaterWindow->setWindowTitle(QStringLiteral("KV SS Updater"));
        SSUpdaterWindow *window = updaterWindow;
        connect(
            window, &SSUpdaterWindow::Closing, this,
            [this, window] {
                // The window is still emitting Closing here, so it may not be deleted yet.
                // Clearing the pointer at once makes an Open before that deletion build a new
                // window.
                window->deleteLater();
                updaterWindow = nullptr;
            },
            Qt::DirectConnection);
    }
    updaterWindow->show();
}

} // namespace Utility
} // namespace Kestrova
