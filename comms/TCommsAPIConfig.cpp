/*
 * Reads and changes the kiosk's settings through config.cgi requests. Items come back as XML and
 * are parsed into the caller's objects; the setters build one request each, some after checking
 * their input. Setting an item and writing it are separate steps: SetConfigItem adds the write
 * only when asked, and WriteConfigItems sets a whole list before one closing WriteConfig. The
 * options item is special, because a merge reads the kiosk's current value before the new one is
 * sent.
 */
#include "comms/TCommsAPI.h"

#include "devicelib/bcd.h"
#include "devicelib/calendar.h"
#include "foundation/sharedfunctions.h"
#include "records/TConfigItems.h"
#include "records/configitemlimits.h"
#include "records/kioskitems.h"

namespace Kestrova {

namespace {

constexpr int kHighestSerial = 99999999;

} // namespace

TCommsManagerResult TCommsAPI::GetConfigItem(TConfigItem &item, quint32 index)
{
    TCommsCommand command = MakeCommand(QStringLiteral("config.cgi"));
    command.AddArgument(QStringLiteral("getItem"), QString::number(index), true);
    TConfigItems items;
    TCommsManagerResult result = SendAndParse(
        command, [&items](const QByteArray &body) { return items.ParseXml(body); },
        QStringLiteral("Failed to parse config items"));
    // The caller's item is replaced only after a good reply, so a failed read leaves it as it was.
    if (result.Success())
        item = items.Item(index);
    return result;
}

TCommsManagerResult TCommsAPI::GetAllConfigItems(TConfigItems &items)
{
    return SendAndParse(
        MakeCommand(QStringLiteral("config.cgi?getAllItems")),
        [&items](const QByteArray &body) { return items.ParseXml(body); },
        QStringLiteral("Failed to parse config items"));
}

TCommsManagerResult TCommsAPI::SetConfigItem(const TConfigItem &item, bool write, bool merge)
{
    if (!item.IsValid())
        return TCommsManagerResult(false, QStringLiteral("Invalid Config Item: %1 - %2")
                                              .arg(item.Index())
                                              .arg(item.UnsignedValue()));
    TConfigItem toSend = item;
    if (item.Index() == ItemOptions && merge) {
        TConfigItem current(ItemOptions);
        // The current value has to be known before the merge; if this read fails, nothing is set,
        // since the bits to preserve would be unknown.
        const TCommsManagerResult read = GetConfigItem(current, ItemOptions);
        if (!read.Success())
            return read;
        // With a mask of 0x0F, a current value of 0xA5 and a requested 0x3C, the kiosk gets 0xA0 |
        // 0x0C = 0xAC.
        const quint32 mask = ConfigFlagsMaskForLevel(static_cast<quint32>(EffectiveAccessLevel()));
        // Bits the level may not change keep the kiosk's current state.
        toSend.SetValue((current.UnsignedValue() & ~mask) | (item.UnsignedValue() & mask));
    }
    TCommsCommand command = MakeCommand(QStringLiteral("config.cgi"));
    command.AddArgument(QStringLiteral("setItem"), QString::number(toSend.Index()), true);
    command.AddArgument(QStringLiteral("value"), QString::number(toSend.UnsignedValue()), true);
    if (write)
        command.AddArgument(QString(), QStringLiteral("write"), true);
    return Send(command);
}

TCommsManagerResult TCommsAPI::WriteConfig()
{
    return Send(QStringLiteral("config.cgi?write"));
}

// Stops at the first item that fails and skips the closing write, so earlier items are set but not
// written by this call. If the third item fails, itemsSet ends at 2; the pointer may be null.
TCommsManagerResult TCommsAPI::WriteConfigItems(const QList<TConfigItem> &items, int *itemsSet)
{
    TCommsManagerResult result;
    if (itemsSet)
        *itemsSet = 0;
    for (const TConfigItem &item : items) {
        // Write is off because the WriteConfig below covers the whole list; merge is on so that an
        // options item keeps the bits this level may not change.
        result = SetConfigItem(item, false, true);
        if (!result.Success())
            return result;
        if (itemsSet)
            ++*itemsSet;
    }
    // An empty list commits nothing and reports the untouched failure.
    if (items.isEmpty())
        return result;
    return WriteConfig();
}

TCommsManagerResult TCommsAPI::SetBarometer(int value)
{
    TCommsCommand command = MakeCommand(QStringLiteral("config.cgi"));
    command.AddArgument(QStringLiteral("barometer"), QString::number(value), true);
    command.AddArgument(QString(), QStringLiteral("write"), true);
    return Send(command);
}

TCommsManagerResult TCommsAPI::SetSerialNumber(const QString &serial)
{
    bool ok = false;
    const int number = serial.toInt(&ok, 10);
    if (!ok || number < 0 || number > kHighestSerial)
        return TCommsManagerResult(false, QStringLiteral("Invalid serial number"));
    TCommsCommand command = MakeCommand(QStringLiteral("config.cgi"));
    // Padded with zeros to eight digits, so "1234" goes out as "00001234"; kHighestSerial is the
    // largest number that fits.
    command.AddArgument(QStringLiteral("serial"),
                        QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0')), true);
    return Send(command);
}

TCommsManagerResult TCommsAPI::SetDateTime(const QDateTime &dateTime, bool calibrate)
{
    const TDeviceDateTime fields = ToDeviceDateTime(dateTime);
    if (!IsValidDateTime(fields))
        return TCommsManagerResult(false, QStringLiteral("Date/Time is invalid"));
    // Both packed values are sent below as the decimal text of the whole number, not as hex
    // digits.
    const quint32 date = DateToBcd24(fields.date);
    const quint32 time = BytesToBcd24(fields.time.hour, fields.time.minute, fields.time.second);
    TCommsCommand command = MakeCommand(QStringLiteral("config.cgi"));
    command.AddArgument(QString(), QStringLiteral("dateTime"), true);
    command.AddArgument(QStringLiteral("d"), QString::number(date), true);
    command.AddArgument(QStringLiteral("t"), QString::number(time), true);
    if (calibrate)
        command.AddArgument(QString(), QStringLiteral("dtCal"), true);
    command.AddArgument(QString(), QStringLiteral("write"), true);
    return Send(command);
}

TCommsManagerResult TCommsAPI::SetRTCCompensation(int value)
{
    TCommsCommand command = MakeCommand(QStringLiteral("config.cgi"));
    command.AddArgument(QStringLiteral("dtCal30"), QString::number(value), true);
    command.AddArgument(QString(), QStringLiteral("write"), true);
    return Send(command);
}

} // namespace Kestrova
