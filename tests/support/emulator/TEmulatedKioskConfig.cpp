/*
 * Keeps the emulated kiosk's configuration in two copies, the running items and the committed
 * ones, and answers "config.cgi" from them. ServeConfig() goes by the name of the first argument:
 * reads return at once, while changes alter the running state and then reach a common end, where a
 * "write" argument copies the running items to the committed ones. The same requests carry the
 * barometer, serial, clock and custom-data words, whose last values or order of arrival the
 * getters report. All of it is guarded by the mutex of the object.
 */
#include "TEmulatedKiosk.h"

#include "records/configitemlimits.h"
#include "records/kioskitems.h"

#include <mutex>

namespace {

// The level bits of the kiosk's level names.
quint32 AccessLevelOf(const QString &name)
{
    // A name that is none of the four gives 0, no level bits at all.
    return name == QLatin1String("basic")         ? Kestrova::kAccessBasic
           : name == QLatin1String("service")     ? Kestrova::kAccessService
           : name == QLatin1String("distributor") ? Kestrova::kAccessDistributor
           : name == QLatin1String("factory")     ? Kestrova::kAccessFactory
                                                  : 0u;
}

// Accepts decimal text from 0 to count - 1: with a count of 127, "126" passes and "127" or "abc"
// fails. The index is overwritten even on failure, so use it only after a true result.
bool ReadIndex(const QString &text, int count, int &index)
{
    bool ok = false;
    index = text.toInt(&ok, 10);
    return ok && index >= 0 && index < count;
}

} // namespace

void TEmulatedKiosk::InitConfig()
{
    for (int i = 0; i < kConfigItems; ++i)
        config[i] = Kestrova::ConfigItemDefault(static_cast<quint32>(i));
    // Both copies start equal, so the committed values are the defaults until something is
    // written.
    committed = config;
}

quint32 TEmulatedKiosk::ConfigValue(int index) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // An index out of range gives 0, which a caller cannot tell from an item that holds 0.
    return index >= 0 && index < kConfigItems ? config[index] : 0;
}

quint32 TEmulatedKiosk::CommittedConfigValue(int index) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return index >= 0 && index < kConfigItems ? committed[index] : 0;
}

// Sets both copies at once, without the range check, the refusals or the change of the user's PIN
// that a "setItem" request goes through. An index out of range is ignored.
void TEmulatedKiosk::SetConfigValue(int index, quint32 value)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (index >= 0 && index < kConfigItems) {
        config[index] = value;
        committed[index] = value;
    }
}

void TEmulatedKiosk::RefuseConfigItem(int index, const QString &errorText)
{
    std::lock_guard<std::mutex> lock(mutex);
    // ServeConfig() tests for the key and not the text, so an item stays refused even with an
    // empty error text.
    refused.insert(index, errorText);
}

int TEmulatedKiosk::WriteCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return writes;
}

int TEmulatedKiosk::Barometer() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return barometer;
}

QString TEmulatedKiosk::SerialNumber() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return serial;
}

quint32 TEmulatedKiosk::ClockDate() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return clockDate;
}

quint32 TEmulatedKiosk::ClockTime() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return clockTime;
}

bool TEmulatedKiosk::ClockCalibrated() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return clockCalibrated;
}

int TEmulatedKiosk::RtcCompensation() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return rtcCompensation;
}

QStringList TEmulatedKiosk::CustomDataCommands() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return customData;
}

void TEmulatedKiosk::SetCustomDataTestReply(const QByteArray &inner)
{
    std::lock_guard<std::mutex> lock(mutex);
    customDataTestReply = inner;
}

TEmulatorAnswer TEmulatedKiosk::ServeConfig(const TEmulatorRequest &request)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto item = [](int index, quint32 value) {
        return "<item value=\"" + QByteArray::number(index) + "\">" + QByteArray::number(value)
               + "</item>";
    };
    // value(0) gives an empty pair when there are no arguments, so a bare request ends as an
    // unknown command.
    const QString first = request.arguments.value(0).first;
    int index = 0;
    if (first == QLatin1String("getAllItems")) {
        QByteArray items;
        for (int i = 0; i < kConfigItems; ++i)
            items += item(i, config[i]);
        return TEmulatorAnswer::Success(request.cgi, items);
    }
    if (first == QLatin1String("getItem")) {
        if (!ReadIndex(request.Argument(first), kConfigItems, index))
            return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid item"));
        return TEmulatorAnswer::Success(request.cgi, item(index, config[index]));
    }
    if (first == QLatin1String("setItem")) {
        if (!ReadIndex(request.Argument(first), kConfigItems, index))
            return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid item"));
        if (refused.contains(index))
            return TEmulatorAnswer::Failure(request.cgi, refused.value(index));
        // The flag tells unreadable or missing text from a real 0, since toUInt() returns 0 for
        // both.
        bool ok = false;
        const quint32 value = request.Argument(QStringLiteral("value")).toUInt(&ok, 10);
        if (!ok || !Kestrova::IsConfigValueInRange(static_cast<quint32>(index), value))
            return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Value out of range"));
        // Only the running copy changes here; ConfigValue() and CommittedConfigValue() differ
        // until a write. If the item is also the user's password, the PIN is rebuilt from the
        // number, so an accepted value sent as "0042" becomes the PIN "42".
        config[index] = value;
        // The login's own password: the kiosk checks the next login against it at once.
        if (index == Kestrova::LoginPasswordItem(AccessLevelOf(userLevel)))
            userPin = QString::number(value);
    } else if (first == QLatin1String("barometer")) {
        barometer = request.Argument(first).toInt();
    } else if (first == QLatin1String("serial")) {
        const QString digits = request.Argument(first);
        if (digits.size() != 8)
            return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid serial"));
        serial = digits;
    } else if (first == QLatin1String("dateTime")) {
        // A missing or unreadable number counts as 0, and the calibration flag is set anew each
        // time, so a later write without "dtCal" clears it.
        clockDate = request.Argument(QStringLiteral("d")).toUInt();
        clockTime = request.Argument(QStringLiteral("t")).toUInt();
        clockCalibrated = request.HasArgument(QStringLiteral("dtCal"));
    } else if (first == QLatin1String("dtCal30")) {
        rtcCompensation = request.Argument(first).toInt();
    } else if (first.startsWith(QLatin1String("cd"))) {
        // Any word that begins with "cd" is recorded and accepted. The two test words return their
        // reply at once and so never reach the commit below.
        customData << first;
        if (first == QLatin1String("cdTestValid") || first == QLatin1String("cdTestError"))
            return TEmulatorAnswer::Success(request.cgi, customDataTestReply);
    } else if (first != QLatin1String("write")) {
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Unknown command"));
    }
    // Reached by "write" alone and by a change that carries "write" along, so one request can set
    // an item and commit it. Failures have returned before this, leaving the committed copy and
    // the count as they were.
    if (request.HasArgument(QStringLiteral("write"))) {
        committed = config;
        ++writes;
    }
    return TEmulatorAnswer::Success(request.cgi);
}
