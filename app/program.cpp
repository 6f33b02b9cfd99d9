#include "app/program.h"

#include "app/MainWindow.h"
#include "app/startup.h"

#include "comms/TCommsThread.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPixmap>
#include <QSplashScreen>

namespace Kestrova::Utility {

namespace {

// The settings folder's lock, held by the copy of the program that uses the folder.
QString SettingsLockPath()
{
    const QString folder = QFileInfo(TKVUSettings::StandardIniFile()).absolutePath();
    QDir().mkpath(folder);
    return folder + QStringLiteral("/KestrovaUtility.lock");
}

} // namespace

int RunProgram(QApplication &app)
{
    // One copy per settings folder: a second one would share the first's working files, its
    // log and its settings. Decided before anything in the folder is touched. A lock left by a
    // copy that ended without removing it names a process that is gone and is taken over.
    const QString lockPath = SettingsLockPath();
    QLockFile lock(lockPath);
    lock.setStaleLockTime(0);
    if (!lock.tryLock() && lock.error() == QLockFile::LockFailedError) {
        ShowMessageBox(nullptr, QMessageBox::Information, QStringLiteral("Kestrova Utility"),
                       QStringLiteral("Kestrova Utility is already running.\n\nOnly one copy at "
                                      "a time may use the settings in \"%1\".")
                           .arg(QDir::toNativeSeparators(
                               QFileInfo(TKVUSettings::StandardIniFile()).absolutePath())));
        return 1;
    }

    auto *splash
        = new QSplashScreen(QPixmap(QStringLiteral(":/resources/KestrovaTitleWithNVXBelow.png")));
    splash->show();
    app.processEvents();

    CreateSingletons();
    SetLogFilePath(GetSettings()->SetupPath() + QStringLiteral("/log.txt"));
    qInstallMessageHandler(FileMessageHandler);
    QFile::remove(LogFilePath());
    qDebug() << "Kestrova Utility Started";
    if (!lock.isLocked())
        qWarning().noquote() << QStringLiteral("The settings folder is not locked (%1): another "
                                               "copy of the program would not be noticed")
                                    .arg(QDir::toNativeSeparators(lockPath));
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);

    qDebug() << "Creating Main Window";
    auto *window = new MainWindow(splash);
    CloseOnTerminationSignal(window);
    int code = 0;
    if (window->IsInitialised()) {
        qDebug() << "app.exec()";
        code = app.exec();
    }

    if (const auto thread = GetCommsThread())
        thread->Stop();
    const bool restart = window->RestartRequested();
    if (restart)
        qDebug() << "Restarting Kestrova Utility";
    qDebug() << "Exiting Kestrova Utility";
    delete window;
    ReleaseSingletons();
    // The new copy starts once this one has let go of the settings folder.
    lock.unlock();
    if (restart)
        RestartProgram();
    return code;
}

} // namespace Kestrova::Utility
