/*
 * Answers the requests that switch outputs and start hardware tests, and lets a test refuse chosen
 * diagnostics commands. ServeCommands accepts one word from two fixed tables, writes an output's
 * new state into the diagnostics elements and records the word; a hardware test is recorded and
 * nothing more. Refusals sit in a table of their own, which ServeDiagnosticsCommand looks up by
 * word.
 */
#include "TEmulatedKiosk.h"

#include <mutex>

namespace {

// The outputs "commands.cgi" switches ("<word>On", "<word>Off") and the diagnostics element
// that reports each one's state.
const QList<QPair<QString, QString>> &Outputs()
{
    // Built on the first call and then shared. A new row is enough for ServeCommands to accept
    // both words of another output.
    static const QList<QPair<QString, QString>> outputs
        = {{QStringLiteral("fcShort"), QStringLiteral("FCShort")},
           {QStringLiteral("beeper"), QStringLiteral("Beeper")},
           {QStringLiteral("pump"), QStringLiteral("Pump")},
           {QStringLiteral("autoCal"), QStringLiteral("AutoCalSol")},
           {QStringLiteral("spareOut"), QStringLiteral("SpareOut")},
           {QStringLiteral("coins"), QStringLiteral("CoinEnabled")},
           {QStringLiteral("coinInhibit"), QStringLiteral("CoinInhibit")}};
    return outputs;
}

// The hardware tests "commands.cgi" starts.
const QStringList &Tests()
{
    static const QStringList tests
        = {QStringLiteral("testSD"), QStringLiteral("testPrinter"), QStringLiteral("calibrate")};
    return tests;
}

} // namespace

QStringList TEmulatedKiosk::Commands() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return commands;
}

TEmulatorAnswer TEmulatedKiosk::ServeCommands(const TEmulatorRequest &request)
{
    std::lock_guard<std::mutex> lock(mutex);
    // One bare word, nothing else.
    if (request.arguments.size() != 1 || !request.arguments.first().second.isEmpty())
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid Command"));
    const QString word = request.arguments.first().first;
    bool known = Tests().contains(word);
    for (const auto &output : Outputs()) {
        for (const bool on : {true, false}) {
            // The match is exact, letter case included: "pumpOn" sets Pump to "1" and "pumpOff"
            // sets it to "0".
            if (word == output.first + (on ? QStringLiteral("On") : QStringLiteral("Off"))) {
                SetElement(diagnostics, output.second,
                           on ? QStringLiteral("1") : QStringLiteral("0"));
                known = true;
            }
        }
    }
    if (!known)
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid Command"));
    // Reached by accepted words only, so Commands() lists no refused ones.
    commands << word;
    return TEmulatorAnswer::Success(request.cgi);
}

void TEmulatedKiosk::RefuseDiagnosticsCommand(const QString &word, const QString &errorText)
{
    std::lock_guard<std::mutex> lock(mutex);
    // An empty text lifts the refusal, so the table holds no empty entries.
    if (errorText.isEmpty())
        refusedDiagnosticsCommands.remove(word);
    else
        refusedDiagnosticsCommands.insert(word, errorText);
}

// Reads the refusal table without locking, so the caller has to hold the mutex.
TEmulatorAnswer TEmulatedKiosk::ServeDiagnosticsCommand(const TEmulatorRequest &request,
                                                        const QString &word)
{
    // A word without an entry gives an empty string, which therefore means that the command is
    // allowed.
    const QString refusal = refusedDiagnosticsCommands.value(word);
    if (!refusal.isEmpty())
        return TEmulatorAnswer::Failure(request.cgi, refusal);
    return TEmulatorAnswer::Success(request.cgi);
}
