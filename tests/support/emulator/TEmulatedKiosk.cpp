/*
 * Sets up an emulated kiosk's starting state, routes the emulator's requests to it and answers the
 * status and diagnostics ones. The constructor fills the state first and registers the handlers
 * last; from then on a request reaches a Serve method, which reads or changes the members and
 * returns the answer. The setters and ButtonsPressed() work on the same members from the outside.
 * One mutex guards that state on both sides, and since it is not recursive, nothing called with it
 * held may lock it again.
 */
#include "TEmulatedKiosk.h"

#include <mutex>

namespace {

TEmulatedKiosk::TElements DefaultStatus()
{
    return {{QStringLiteral("Serial"), QStringLiteral("12345678")},
            {QStringLiteral("ProcessState"), QStringLiteral("None")},
            {QStringLiteral("TestState"), QStringLiteral("None")},
            {QStringLiteral("Outcome"), QStringLiteral("No Outcome")},
            {QStringLiteral("ErrorState"), QStringLiteral("None")},
            {QStringLiteral("Firmware"), QStringLiteral("1.1000")},
            {QStringLiteral("Bootloader"), QStringLiteral("1.0003")},
            {QStringLiteral("TestCount"), QStringLiteral("120")},
            {QStringLiteral("DaysTillService"), QStringLiteral("30")},
            {QStringLiteral("CoinCount"), QStringLiteral("0")}};
}

// Serial and Firmware repeat the values of DefaultStatus(), so change them in both places to keep
// the two replies in agreement.
TEmulatedKiosk::TElements DefaultDiagnostics()
{
    return {{QStringLiteral("Serial"), QStringLiteral("12345678")},
            {QStringLiteral("LogRecord"), QStringLiteral("0")},
            {QStringLiteral("LogOldest"), QStringLiteral("0")},
            {QStringLiteral("Firmware"), QStringLiteral("1.1000")},
            {QStringLiteral("Date"), QStringLiteral("15/03/24")},
            {QStringLiteral("Time"), QStringLiteral("14:05:09")},
            {QStringLiteral("Keypad"), QStringLiteral("48")},
            {QStringLiteral("Barometer"), QStringLiteral("1013")}};
}

} // namespace

TEmulatedKiosk::TEmulatedKiosk(TKioskEmulator &emulator)
    : emulator(emulator), status(DefaultStatus()), diagnostics(DefaultDiagnostics())
{
    InitConfig();
    InitMessages();
    InitSampleSystem();
    // Comes last because a handler may run as soon as the emulator has it, and it must find the
    // state filled.
    Install(emulator);
}

// The handlers capture a bare this, so the object has to outlive the last request the emulator
// passes to them.
void TEmulatedKiosk::Install(TKioskEmulator &emulator)
{
    emulator.SetHandler(QStringLiteral("login.cgi"),
                        [this](const TEmulatorRequest &request) { return ServeLogin(request); });
    emulator.SetHandler(QStringLiteral("status.cgi"),
                        [this](const TEmulatorRequest &request) { return ServeStatus(request); });
    emulator.SetHandler(QStringLiteral("diagnostics.cgi"), [this](const TEmulatorRequest &request) {
        return ServeDiagnostics(request);
    });
    emulator.SetHandler(QStringLiteral("config.cgi"),
                        [this](const TEmulatorRequest &request) { return ServeConfig(request); });
    emulator.SetHandler(QStringLiteral("messages.cgi"),
                        [this](const TEmulatorRequest &request) { return ServeMessages(request); });
    emulator.SetHandler(QStringLiteral("email.cgi"),
                        [this](const TEmulatorRequest &request) { return ServeEmail(request); });
    emulator.SetHandler(
        QStringLiteral("sampleSystem.cgi"),
        [this](const TEmulatorRequest &request) { return ServeSampleSystem(request); });
    emulator.SetHandler(QStringLiteral("commands.cgi"),
                        [this](const TEmulatorRequest &request) { return ServeCommands(request); });
}

QByteArray TEmulatedKiosk::Elements(const TElements &elements)
{
    QByteArray xml;
    for (const auto &element : elements)
        xml += "<" + element.first.toUtf8() + " value=\"" + element.second.toUtf8() + "\"/>";
    return xml;
}

// The new list replaces the old one as a whole: an element left out here is missing from later
// replies.
void TEmulatedKiosk::SetStatusElements(const TElements &elements)
{
    std::lock_guard<std::mutex> lock(mutex);
    status = elements;
}

void TEmulatedKiosk::SetDiagnosticsElements(const TElements &elements)
{
    std::lock_guard<std::mutex> lock(mutex);
    diagnostics = elements;
}

void TEmulatedKiosk::SetPlatform(int type, int revision)
{
    // Both numbers change under one lock, so a platform request cannot see a new type with an old
    // revision.
    std::lock_guard<std::mutex> lock(mutex);
    platformType = type;
    platformRevision = revision;
}

QStringList TEmulatedKiosk::ButtonsPressed() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return buttons;
}

TEmulatorAnswer TEmulatedKiosk::ServeStatus(const TEmulatorRequest &request)
{
    std::lock_guard<std::mutex> lock(mutex);
    return TEmulatorAnswer::Success(request.cgi, Elements(status));
}

TEmulatorAnswer TEmulatedKiosk::ServeDiagnostics(const TEmulatorRequest &request)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The order of the checks decides when a request carries several words: platform wins over
    // button, and button over the command words.
    if (request.HasArgument(QStringLiteral("platform"))) {
        return TEmulatorAnswer::Success(
            request.cgi,
            Elements({{QStringLiteral("type"), QString::number(platformType)},
                      {QStringLiteral("revision"), QString::number(platformRevision)}}));
    }
    if (request.HasArgument(QStringLiteral("button"))) {
        const QString letter = request.Argument(QStringLiteral("button"));
        // The length test is needed because contains() looks for substrings, so "cue" or an empty
        // argument would pass it alone. A refused letter is not recorded.
        if (letter.size() != 1 || !QStringLiteral("cuedCUED").contains(letter))
            return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid button"));
        buttons << letter;
        return TEmulatorAnswer::Success(request.cgi);
    }
    // ServeDiagnosticsCommand() needs the mutex held, as it is here. With both words present,
    // clearErrors is served.
    for (const QString &word : {QStringLiteral("clearErrors"), QStringLiteral("Restart")}) {
        if (request.HasArgument(word))
            return ServeDiagnosticsCommand(request, word);
    }
    return TEmulatorAnswer::Success(request.cgi, Elements(diagnostics));
}
