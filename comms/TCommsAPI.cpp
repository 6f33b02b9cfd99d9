/*
 * Offers the kiosk's operations as methods that build a command text and pass it to the sending
 * functions inherited from the communications manager. Blocking calls return a result, and those
 * that fetch a record also parse the reply into the caller's object. The asynchronous ones hand
 * the reply to a callback. Access levels are kept in the link's session and not in this class.
 */
#include "comms/TCommsAPI.h"

#include "comms/accesslevel.h"

#include "records/TDiagnostics.h"
#include "records/TPlatform.h"
#include "records/TStatus.h"

#include <QMetaType>

namespace Kestrova {

TCommsAPI::TCommsAPI(QObject *parent) : TCommsManager(parent)
{
    InitCatalogue();
}

TCommsAPI::TCommsAPI(QObject *parent, int auxValue) : TCommsManager(parent, auxValue)
{
    InitCatalogue();
}

void TCommsAPI::InitCatalogue()
{
    RegisterRecordTypes();
}

// The static initialiser runs once for the whole program, however many objects are made, and C++
// guarantees this across threads too. Registration lets Qt carry these types in queued signals.
void TCommsAPI::RegisterRecordTypes()
{
    // Each type also gets its name with the namespace from qRegisterMetaType itself.
    static const bool registered = [] {
        qRegisterMetaType<TStatus>("TStatus");
        qRegisterMetaType<TDiagnostics>("TDiagnostics");
        return true;
    }();
    (void)registered;
}

TCommsManagerResult TCommsAPI::Send(const QString &text)
{
    return SendCommandBlocking(MakeCommand(text));
}

TCommsManagerResult TCommsAPI::Send(const TCommsCommand &command)
{
    return SendCommandBlocking(command);
}

TCommsManagerResult TCommsAPI::GetStatus(TStatus &status)
{
    // The parser fills the caller's object through a captured reference, so it has to run before
    // this method returns. The text at the end describes a reply that arrived but could not be
    // parsed.
    return SendAndParse(
        MakeCommand(QStringLiteral("status.cgi")),
        [&status](const QByteArray &body) { return status.ParseXml(body); },
        QStringLiteral("Failed to parse status"));
}

TCommsManagerResult TCommsAPI::GetDiagnostics(TDiagnostics &diagnostics)
{
    return SendAndParse(
        MakeCommand(QStringLiteral("diagnostics.cgi")),
        [&diagnostics](const QByteArray &body) { return diagnostics.ParseXml(body); },
        QStringLiteral("Failed to parse diagnostics"));
}

TCommsManagerResult TCommsAPI::GetPlatform(TPlatform &platform)
{
    // Uses the same page as GetDiagnostics with a query added, but the reply is parsed as a
    // different record.
    return SendAndParse(
        MakeCommand(QStringLiteral("diagnostics.cgi?platform")),
        [&platform](const QByteArray &body) { return platform.ParseXml(body); },
        QStringLiteral("Failed to parse platform"));
}

// Nothing is parsed here, unlike in GetStatus; the callback has to do that itself.
void TCommsAPI::GetStatusAsync(TCommsManagerCompleteCallback callback)
{
    SendCommand(MakeCommand(QStringLiteral("status.cgi")), std::move(callback));
}

void TCommsAPI::GetDiagnosticsAsync(TCommsManagerCompleteCallback callback)
{
    SendCommand(MakeCommand(QStringLiteral("diagnostics.cgi")), std::move(callback));
}

void TCommsAPI::FileReadAsync(const QString &path, TCommsManagerCompleteCallback callback)
{
    TCommsCommand command = MakeCommand(QStringLiteral("FR.cgi"));
    // A path cut short would read another file.
    command.AddWholeArgument(QStringLiteral("P"), path, true);
    // Has to be set before the command is sent, as does the argument, because the command carries
    // both with it.
    command.SetAcceptsFileData(true);
    SendCommand(command, std::move(callback));
}

TCommsManagerResult TCommsAPI::ClearErrors()
{
    return Send(QStringLiteral("diagnostics.cgi?clearErrors"));
}

TCommsManagerResult TCommsAPI::RestartDevice()
{
    return Send(QStringLiteral("diagnostics.cgi?Restart"));
}

TCommsManagerResult TCommsAPI::PressButton(int key, bool upperCase)
{
    // Left, Up, Right and Down are consecutive key codes.
    static const QString letters = QStringLiteral("cued");
    // The check also guards the lookup below, as the distance from the left key is used as an
    // index into four letters.
    if (key < Qt::Key_Left || key > Qt::Key_Down)
        return TCommsManagerResult(false, QStringLiteral("Invalid key"));
    // The up key is one past the left key and gives u; with upperCase set it is sent as U.
    QString letter = letters.at(key - Qt::Key_Left);
    if (upperCase)
        letter = letter.toUpper();
    TCommsCommand command = MakeCommand(QStringLiteral("diagnostics.cgi"));
    command.AddArgument(QStringLiteral("button"), letter, true);
    return Send(command);
}

TCommsManagerResult TCommsAPI::Calibrate()
{
    return Send(QStringLiteral("commands.cgi?calibrate"));
}

TCommsManagerResult TCommsAPI::TestSDCard()
{
    return Send(QStringLiteral("commands.cgi?testSD"));
}

TCommsManagerResult TCommsAPI::TestPrinter()
{
    return Send(QStringLiteral("commands.cgi?testPrinter"));
}

// The three logs are cleared by separate commands, so clearing one leaves the others to their own
// calls.
TCommsManagerResult TCommsAPI::ClearInternalLog()
{
    return Send(QStringLiteral("log.cgi?clearInternal"));
}

TCommsManagerResult TCommsAPI::ClearMirroredLog()
{
    return Send(QStringLiteral("log.cgi?clearMirrored"));
}

TCommsManagerResult TCommsAPI::ClearSDCardLog()
{
    return Send(QStringLiteral("log.cgi?clearSDCard"));
}

TCommsManagerResult TCommsAPI::ClearImages()
{
    return Send(QStringLiteral("camera.cgi?clearImages"));
}

// Passed on to the link's session, from which GrantedAccessLevel reads it back.
void TCommsAPI::SetGrantedAccessLevel(int level)
{
    LinkSession().Granted(level);
}

int TCommsAPI::GrantedAccessLevel() const
{
    return LinkSession().GrantedLevel();
}

int TCommsAPI::EffectiveAccessLevel() const
{
    // The namespace is needed because this method hides the free function of the same name. That
    // function combines the level from the settings with the one granted on the link.
    return Kestrova::EffectiveAccessLevel(Settings().AccessLevel(), GrantedAccessLevel());
}

} // namespace Kestrova
