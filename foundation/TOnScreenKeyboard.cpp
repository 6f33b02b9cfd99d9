#include "foundation/TOnScreenKeyboard.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// A keyboard the user can see stays up when the utility lets go of it;
// QProcess would kill a program that still runs when it is destroyed.
class TKeyboardProcess : public QProcess
{
public:
    ~TKeyboardProcess() override { setProcessState(QProcess::NotRunning); }
};

// The program below the folder an environment variable names, when that
// file exists. A variable that is unset or not an absolute path names no
// folder: a path made relative would pick up any file of that name in the
// working folder or the drive's root.
QString ProgramBelowEnvironmentFolder(const char *variable, const QString &relativePath)
{
    const QString folder = QDir::fromNativeSeparators(qEnvironmentVariable(variable));
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return QString();
    const QString path = folder + QLatin1Char('/') + relativePath;
    return QFileInfo(path).isFile() ? path : QString();
}

// Starts a helper program found on the search path (never in the working
// folder), detached, with its arguments as a list.
bool StartDetachedTool(const QString &name, const QStringList &arguments)
{
    const QString tool = QStandardPaths::findExecutable(name);
    return !tool.isEmpty() && QProcess::startDetached(tool, arguments);
}

QStringList OnboardCall(const char *method)
{
    return {QStringLiteral("--type=method_call"), QStringLiteral("--dest=org.onboard.Onboard"),
            QStringLiteral("/org/onboard/Onboard/Keyboard"),
            QStringLiteral("org.onboard.Onboard.Keyboard.") + QLatin1String(method)};
}

} // namespace

TOnScreenKeyboard::TOnScreenKeyboard() : process(std::make_unique<TKeyboardProcess>())
{
    Detect();
}

TOnScreenKeyboard::~TOnScreenKeyboard() = default;

void TOnScreenKeyboard::Detect()
{
    started = false;
    struct TCandidate
    {
        const char *variable;
        const char *path;
        TMode mode;
    };
    static const TCandidate candidates[] = {
        {"CommonProgramW6432", "Microsoft Shared/ink/TabTip.exe", ModeTouchKeyboard},
        {"CommonProgramFiles(x86)", "Microsoft Shared/ink/TabTip32.exe", ModeTouchKeyboard},
        {"windir", "system32/osk.exe", ModeOnScreenKeyboard},
    };
    for (const TCandidate &candidate : candidates) {
        program = ProgramBelowEnvironmentFolder(candidate.variable,
                                                QString::fromLatin1(candidate.path));
        if (!program.isEmpty()) {
            mode = candidate.mode;
            return;
        }
    }
    program = QStandardPaths::findExecutable(QStringLiteral("onboard"));
    mode = program.isEmpty() ? ModeNone : ModeOnboard;
}

bool TOnScreenKeyboard::IsAvailable() const
{
    return mode != ModeNone;
}

void TOnScreenKeyboard::Show()
{
    switch (mode) {
    case ModeOnScreenKeyboard:
        if (process->state() == QProcess::NotRunning)
            process->start(program, QStringList(), QIODevice::ReadWrite);
        break;
    case ModeTouchKeyboard: {
        // The shell's process ends soon after it raised the keyboard, so
        // every later Show goes through it again.
        const QString explorer = QStandardPaths::findExecutable(QStringLiteral("explorer.exe"));
        if (!explorer.isEmpty() && process->state() == QProcess::NotRunning)
            process->start(explorer, {QDir::toNativeSeparators(program)});
        break;
    }
    case ModeOnboard:
        if (!started)
            started = QProcess::startDetached(program, QStringList());
        else
            StartDetachedTool(QStringLiteral("dbus-send"), OnboardCall("Show"));
        break;
    case ModeNone:
        break;
    }
}

void TOnScreenKeyboard::Hide()
{
    if (mode == ModeOnboard && started)
        StartDetachedTool(QStringLiteral("dbus-send"), OnboardCall("Hide"));
}
