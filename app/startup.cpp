/*
 * Provides the process-wide services around the event loop: building and releasing the shared
 * singletons, writing log messages, restarting the program and turning SIGTERM into a window
 * close. The log path and its mutex, the launcher and the signal socket pair are shared state for
 * the whole process. CreateSingletons() has to come before code that fetches the singletons, and
 * ReleaseSingletons() after the communication thread has been told to stop.
 */
#include "app/startup.h"

#include "comms/TCommsThread.h"
#include "comms/singletonregistry.h"
#include "database/TKVDatabase.h"
#include "foundation/TKVUSettings.h"
#include "foundation/sharedfunctions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Kestrova::Utility {

namespace {

QMutex &LogMutex()
{
    // A function-local static is built on first use, so a message logged during early start-up
    // still finds the mutex ready.
    static QMutex mutex;
    return mutex;
}

QString &LogPath()
{
    static QString path;
    return path;
}

bool StartDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

TLauncher &Launcher()
{
    static TLauncher launcher = StartDetached;
    return launcher;
}

// Global because a signal handler receives no context pointer. The handler writes to end 0 and the
// notifier reads end 1; -1 means the pair has not been created.
int terminationPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the GUI thread reads the byte and closes the window.
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[0], &byte, 1);
}

} // namespace

void CreateSingletons()
{
    // The settings come first because both the database object and the thread are constructed from
    // them.
    auto settings = std::make_shared<TKVUSettings>(TKVUSettings::StandardIniFile(),
                                                   TKVUSettings::StandardSetupPath(),
                                                   TKVUSettings::StandardUserPath());
    SetSettings(settings);
    TNVXSQLSettings none;
    none.SetType(TNVXSQLSettings::TypeNone);
    SetDatabase(std::make_shared<Database::TKVDatabase>(settings, none));
    auto thread = std::make_shared<TCommsThread>(settings);
    thread->start(QThread::InheritPriority);
    // Events are processed in slices of at most 10 ms while waiting, and the thread is registered
    // only afterwards, so whoever fetches it finds its manager present.
    while (!thread->Manager())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    SetCommsThread(thread);
}

void ReleaseSingletons()
{
    const std::shared_ptr<TCommsThread> thread = GetCommsThread();
    // The heap copy is deliberately never deleted: it keeps the reference count above zero, since
    // destroying a QThread that is still running aborts the process.
    if (thread && thread->isRunning())
        new std::shared_ptr<TCommsThread>(thread);
    SetCommsThread(nullptr);
    SetDatabase(nullptr);
    SetSettings(nullptr);
}

void SetLogFilePath(const QString &path)
{
    QMutexLocker lock(&LogMutex());
    LogPath() = path;
}

QString LogFilePath()
{
    QMutexLocker lock(&LogMutex());
    return LogPath();
}

void FileMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (text.contains(QLatin1String("Corrupt JPEG data"))) {
        SetCorruptJpegFlag();
        return;
    }
    QString tail;
    switch (type) {
    case QtCriticalMsg:
        tail = QStringLiteral(" Critical: ");
        break;
    case QtFatalMsg:
        tail = QStringLiteral(" Fatal: ");
        break;
    case QtWarningMsg:
        tail = QStringLiteral(" Warning: ");
        break;
    default:
        tail = QStringLiteral(" Debug: ");
        break;
    }
    // The line is completed before the lock is taken, so threads wait for each other only during
    // the file work.
    const QString line
        = QDateTime::currentDateTime().toString(Qt::TextDate) + tail + text + QLatin1Char('\n');
    {
        QMutexLocker lock(&LogMutex());
        // Made readable by its owner only: the log names kiosks, subjects and folders.
        const int handle = LogPath().isEmpty()
                               ? -1
                               : ::open(QFile::encodeName(LogPath()).constData(),
                                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        // Once open() succeeds the QFile owns the handle and closes it; if it fails, the handle is
        // closed by hand below. With no log path the handle is -1 and the message is dropped.
        QFile file;
        if (handle >= 0
            && file.open(handle, QIODevice::WriteOnly | QIODevice::Append,
                         QFileDevice::AutoCloseHandle)) {
            file.write(line.toLocal8Bit());
            file.flush();
            file.close();
        } else if (handle >= 0) {
            ::close(handle);
        }
    }
    if (type == QtFatalMsg)
        std::abort();
}

void ConsoleMessageHandler(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (text.startsWith(QLatin1String("Corrupt JPEG data"), Qt::CaseInsensitive)) {
        SetCorruptJpegFlag();
        return;
    }
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void SetLauncher(TLauncher launcher)
{
    // Calling an empty std::function throws, so an empty one is replaced by the default here and
    // RestartProgram() needs no check.
    Launcher() = launcher ? std::move(launcher) : TLauncher(StartDetached);
}

bool RestartProgram()
{
    // The first argument is the program's own name, so mid(1) turns {"utility", "-x"} into {"-x"}.
    // The application object must still exist.
    return Launcher()(QCoreApplication::applicationFilePath(),
                      QCoreApplication::arguments().mid(1));
}

void CloseOnTerminationSignal(QWidget *window)
{
    // An existing pair is reused. If none can be created, no handler is installed and SIGTERM
    // keeps its previous effect.
    if (terminationPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(terminationPipe[1], QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
        char byte = 0;
        // The byte must be consumed, or the notifier would keep firing for the same signal.
        [[maybe_unused]] const ssize_t read = ::read(terminationPipe[1], &byte, 1);
        if (target)
            target->close();
    });
    // Installed last, when the pair and its reader are in place. SA_RESTART lets interrupted
    // system calls resume where the system supports it.
    struct sigaction action
    {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace Kestrova::Utility
