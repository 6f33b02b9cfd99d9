/*
 * Emulates the sample system: a list of status elements, a table of 16-bit items and a record of
 * the commands sent. ServeSampleSystem picks the action from the name of the first argument and
 * reads or changes that state, while the setters and getters give a test access to the same state.
 * These all lock one mutex; InitSampleSystem, which fills in the starting values, does not.
 */
#include "TEmulatedKiosk.h"

#include "records/TSSConfig.h"

#include <mutex>

void TEmulatedKiosk::InitSampleSystem()
{
    sampleSystemStatus = {{QStringLiteral("serial"), QStringLiteral("SS004217")},
                          {QStringLiteral("firmware"), QStringLiteral("2.0107")},
                          {QStringLiteral("statusFlags"), QStringLiteral("5")},
                          {QStringLiteral("errors"), QStringLiteral("0")},
                          {QStringLiteral("currentTemp"), QStringLiteral("375")},
                          {QStringLiteral("liquid"), QStringLiteral("3120")}};
    // The defaults come from TSSConfig by index, as they do for the "default" command, so that
    // command brings back these values.
    for (int i = 0; i < kSampleSystemItems; ++i)
        sampleSystem[i] = Kestrova::TSSConfig::Default(static_cast<quint32>(i));
}

// Replaces the whole list, so an element left out is gone from the next status answer.
void TEmulatedKiosk::SetSampleSystemStatusElements(const TElements &elements)
{
    std::lock_guard<std::mutex> lock(mutex);
    sampleSystemStatus = elements;
}

quint16 TEmulatedKiosk::SampleSystemItem(int index) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // An index out of range reads as 0, which looks the same as an item that holds 0.
    return index >= 0 && index < kSampleSystemItems ? sampleSystem[index] : 0;
}

void TEmulatedKiosk::SetSampleSystemItem(int index, quint16 value)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (index >= 0 && index < kSampleSystemItems)
        sampleSystem[index] = value;
}

QList<int> TEmulatedKiosk::SampleSystemCommands() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return sampleSystemCommands;
}

TEmulatorAnswer TEmulatedKiosk::ServeSampleSystem(const TEmulatorRequest &request)
{
    std::lock_guard<std::mutex> lock(mutex);
    const QString first = request.arguments.value(0).first;
    if (first == QLatin1String("status"))
        return TEmulatorAnswer::Success(request.cgi, Elements(sampleSystemStatus));
    if (first == QLatin1String("getAllItems")) {
        QByteArray items;
        for (int i = 0; i < kSampleSystemItems; ++i)
            items += "<item value=\"" + QByteArray::number(i) + "\">"
                     + QByteArray::number(sampleSystem[i]) + "</item>";
        return TEmulatorAnswer::Success(request.cgi, items);
    }
    if (first == QLatin1String("setItem")) {
        bool indexOk = false;
        bool valueOk = false;
        const int index = request.Argument(first).toInt(&indexOk, 10);
        const uint value = request.Argument(QStringLiteral("value")).toUInt(&valueOk, 10);
        // The value is parsed wider than it is stored, so 65536 is refused here and not cut to 0
        // by the cast below. A missing or negative value fails toUInt and is refused too, and a
        // refusal leaves the table unchanged.
        if (!indexOk || !valueOk || index < 0 || index >= kSampleSystemItems || value > 0xFFFFu)
            return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid item"));
        sampleSystem[index] = static_cast<quint16>(value);
        return TEmulatorAnswer::Success(request.cgi);
    }
    if (first == QLatin1String("default")) {
        // Resets the items only; the status elements and the recorded commands stay.
        for (int i = 0; i < kSampleSystemItems; ++i)
            sampleSystem[i] = Kestrova::TSSConfig::Default(static_cast<quint32>(i));
        return TEmulatorAnswer::Success(request.cgi);
    }
    if (first == QLatin1String("setCommand")) {
        // Text that is not a number becomes 0 and is refused with the other codes, so only 2 and 3
        // are recorded.
        const int code = request.Argument(first).toInt();
        if (code != 2 && code != 3)
            return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Invalid command"));
        sampleSystemCommands << code;
        return TEmulatorAnswer::Success(request.cgi);
    }
    return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Unknown command"));
}
