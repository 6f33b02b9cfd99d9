#include "app/program.h"

#include "app/MainWindow.h"
#include "app/startup.h"

#include "comms/TCommsThread.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QSplashScreen>

namespace Kestrova::Utility {

int RunProgram(QApplication &app)
{
    auto *splash
        = new QSplashScreen(QPixmap(QStringLiteral(":/resources/KestrovaTitleWithNVXBelow.png")));
    splash->show();
    app.processEvents();

    CreateSingletons();
    SetLogFilePath(GetSettings()->SetupPath() + QStringLiteral("/log.txt"));
    qInstallMessageHandler(FileMessageHandler);
    QFile::remove(LogFilePath());
    qDebug() << "Kestrova Utility Started";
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
    if (window->RestartRequested()) {
        qDebug() << "Restarting Kestrova Utility";
        RestartProgram();
    }
    qDebug() << "Exiting Kestrova Utility";
    delete window;
    ReleaseSingletons();
    return code;
}

} // namespace Kestrova::Utility
