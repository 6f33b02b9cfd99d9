#include "app/program.h"

#include "app/MainWindow.h"
#include "app/startup.h"

#include "comms/TCommsThread.h"
#include "comms/singletonregistry.h"
#include "foundation/TFileLock.h"
#include "foundation/TKVUSettings.h"
#include "foundation/dialogs.h"
#include "foundation/privatefiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QSplashScreen>

namespace Kestrova::Utility {

namespace {

QString SettingsFolder()
{
    return QFileInfo(TKVUSettings::StandardIniFile()).absolutePath();
}

// The settings folder's lock, held by the copy of the program that uses the folder.
QString SettingsLockPath()
{
    return SettingsFolder() + QStringLiteral("/KestrovaUtility.lock");
}

// What making the folder private changed, and what it could not change.
void LogPrivateFolder(const TPrivateFolderResult &made)
{
    if (!made.changed.isEmpty())
        qDebug().noquote() << QStringLiteral("Made the program's folder private to this user: ")
                                  + made.changed.join(QStringLiteral(", "));
    if (!made.failed.isEmpty())
        qWarning().noquote() << QStringLiteral("Could not make private in the program's folder: ")
                                    + made.failed.join(QStringLiteral(", "));
}

} // namespace

int RunProgram(QApplication &app)
{
    // One copy per settings folder: a second one would share the first's working files, its
    // log and its settings. Decided before anything in the folder is written. The running copy
    // holds the lock for as long as it lives, so a lock file left behind by one that is gone
    // keeps no later start away, whatever it holds. The folder is made private first (which
    // changes nothing a running copy has made): it holds the subjects' records, and an older
    // copy of the program left it open to every user.
    const TPrivateFolderResult privateFolder = MakeFolderPrivate(SettingsFolder());
    const QString lockPath = SettingsLockPath();
    TFileLock lock(lockPath, TFileLock::OwnerOnly);
    const TFileLock::TResult locked = lock.TryLock();
    if (locked == TFileLock::HeldElsewhere) {
        ShowMessageBox(nullptr, QMessageBox::Information, QStringLiteral("Kestrova Utility"),
                       QStringLiteral("Kestrova Utility is already running.\n\nOnly one copy at "
                                      "a time may use the settings in \"%1\"; the running copy "
                                      "holds \"%2\".")
                           .arg(QDir::toNativeSeparators(
                                    QFileInfo(TKVUSettings::StandardIniFile()).absolutePath()),
                                QDir::toNativeSeparators(lockPath)));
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
    LogPrivateFolder(privateFolder);
    if (locked != TFileLock::Locked)
        qWarning().noquote() << QStringLiteral("The settings folder is not locked (%1: %2): "
                                               "another copy of the program would not be noticed")
                                    .arg(QDir::toNativeSeparators(lockPath), lock.ErrorString());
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
    lock.Unlock();
    if (restart)
        RestartProgram();
    return code;
}

} // namespace Kestrova::Utility
