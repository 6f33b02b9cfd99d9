#include "TEmulatedKiosk.h"

#include <mutex>

namespace {

// The words "commands.cgi" knows: output switches and the hardware tests.
const QStringList &CommandWords()
{
    static const QStringList words = {
        QStringLiteral("fcShortOn"),   QStringLiteral("fcShortOff"),    QStringLiteral("beeperOn"),
        QStringLiteral("beeperOff"),   QStringLiteral("pumpOn"),        QStringLiteral("pumpOff"),
        QStringLiteral("autoCalOn"),   QStringLiteral("autoCalOff"),    QStringLiteral("spareOutOn"),
        QStringLiteral("spareOutOff"), QStringLiteral("coinsOn"),       QStringLiteral("coinsOff"),
        QStringLiteral("coinInhibitOn"), QStringLiteral("coinInhibitOff"), QStringLiteral("testSD"),
        QStringLiteral("testPrinter"), QStringLiteral("calibrate")};
    return words;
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
    if (request.arguments.size() != 1 || !request.arguments.first().second.isEmpty()
        || !CommandWords().contains(request.arguments.first().first))
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid Command"));
    commands << request.arguments.first().first;
    return TEmulatorAnswer::Success(request.cgi);
}
