/*
 * Fills one diagnostics record from a kiosk's XML reply and converts it to and from a JSON object
 * and a list of named texts. ParseXml overlays the elements it finds on the fields already held,
 * whereas FromXml and FromPairs start from a blank record and FromJson assigns every field. The
 * readers settle m_valid last: it follows from a non-empty serial, and a failed XML reply clears
 * it. The helpers at the top turn the kiosk's clock text into QDate and QTime and write those as
 * ISO text for storage.
 */
#include "records/TDiagnostics.h"

#include "records/TXmlReplyReader.h"
#include "records/jsonnumbers.h"
#include "records/kioskitems.h"

#include <QJsonValue>

namespace Kestrova {

namespace {

// These two formats are shared by the writers and the readers of JSON and pairs, so changing one
// makes stored texts unreadable.
const QString kIsoDate = QStringLiteral("yyyy-MM-dd");
const QString kIsoTime = QStringLiteral("HH:mm:ss");

// QChar::isDigit would also accept digits of other scripts; here only 0 to 9 pass.
bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The caller must have checked the length, because at() does no bounds handling for an index past
// the end.
bool IsTwoDigits(const QString &text, int from)
{
    return IsAsciiDigit(text.at(from)) && IsAsciiDigit(text.at(from + 1));
}

// The kiosk sends its clock date as "dd/MM/yy"; the year is 2000 + yy.
QDate KioskDate(const QString &text)
{
    // The size test comes first so that the fixed positions read after it exist.
    if (text.size() != 8 || text.at(2) != QLatin1Char('/') || text.at(5) != QLatin1Char('/')
        || !IsTwoDigits(text, 0) || !IsTwoDigits(text, 3) || !IsTwoDigits(text, 6))
        return QDate();
    // "07/03/24" gives year 2000 + 24, month 3 and day 7, that is 2024-03-07.
    const QDate date(2000 + text.midRef(6, 2).toInt(), text.midRef(3, 2).toInt(),
                     text.midRef(0, 2).toInt());
    // "31/02/24" has the right shape and is turned down only here.
    return date.isValid() ? date : QDate();
}

// With no AM/PM mark in the format, hh counts from 00 to 23, so "17:05:09" is an afternoon time.
// Text of another shape gives an invalid time.
QTime KioskTime(const QString &text)
{
    return QTime::fromString(text, QStringLiteral("hh:mm:ss"));
}

// An invalid date becomes an empty text, which FromJson reads back as an invalid date. IsoTime
// does the same for times.
QString IsoDate(const QDate &date)
{
    return date.isValid() ? date.toString(kIsoDate) : QString();
}

QString IsoTime(const QTime &time)
{
    return time.isValid() ? time.toString(kIsoTime) : QString();
}

// One date-time text without zone; a missing time of day reads as midnight.
QString IsoDateTime(const QDate &date, const QTime &time)
{
    // Without a date the time is dropped as well, since a time alone has no place in this form.
    if (!date.isValid())
        return QString();
    return date.toString(kIsoDate) + QLatin1Char('T')
           + (time.isValid() ? time : QTime(0, 0)).toString(kIsoTime);
}

// Splits a date-time text into date and time without going through the local zone, so that a
// clock reading in a daylight-saving gap is kept as the kiosk gave it.
void SplitIsoDateTime(const QString &text, QDate &date, QTime &time)
{
    // In "2024-03-07T17:05:09" the separator is at 10: the ten characters before it are the date
    // and the rest after it is the time.
    const int separator = text.indexOf(QLatin1Char('T'));
    date = QDate::fromString(separator < 0 ? text : text.left(separator), kIsoDate);
    // A text with no "T" is taken as a date alone and leaves the time invalid. An unreadable date
    // also discards the time.
    time = date.isValid() && separator >= 0 ? QTime::fromString(text.mid(separator + 1), kIsoTime)
                                            : QTime();
}

// Swaps one 32-bit half of the word and keeps the other, so Errors1 and Errors2 may arrive in
// either order: 1 for the high half and 2 for the low half give 0x0000000100000002 both ways. The
// half is widened before the shift, because shifting a 32-bit number by 32 is undefined. It is
// also unsigned, so a reading of -1 fills its own half with ones and does not spill into the
// other.
quint64 ReplaceHalf(quint64 word, quint32 half, bool high)
{
    if (high)
        return (word & Q_UINT64_C(0x00000000FFFFFFFF)) | (quint64(half) << 32);
    return (word & Q_UINT64_C(0xFFFFFFFF00000000)) | half;
}

QString Decimal(qint32 value)
{
    return QString::number(value);
}

// The bool overload lets ToPairs pass flags and numbers alike. FromPairs reads any number other
// than 0 as true.
QString Decimal(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// A serial alone does not make the record valid; m_valid stays false until Validate runs.
TDiagnostics::TDiagnostics(const QString &serial) : m_serial(serial) {}

bool TDiagnostics::FromXml(const QByteArray &body)
{
    *this = TDiagnostics();
    return ParseXml(body);
}

// Elements are applied as they are read, so a reply that fails part of the way leaves its earlier
// fields changed. FromXml calls this on a blank record when old fields must not show through.
bool TDiagnostics::ParseXml(const QByteArray &body)
{
    TXmlReplyReader reader(body);
    while (reader.ReadNextElement()) {
        // An element without a value must not overwrite what the record already holds.
        if (!reader.HasValue())
            continue;
        const auto is = [&reader](const char *name) { return reader.IsNamed(QLatin1String(name)); };
        if (is("Serial"))
            m_serial = reader.Value();
        else if (is("LogRecord"))
            m_logRecord = reader.IntValue();
        else if (is("LogOldest"))
            m_oldestLogRecord = reader.IntValue();
        else if (is("Firmware"))
            m_firmware = reader.Value();
        else if (is("Bootloader"))
            m_bootloader = reader.Value();
        else if (is("Date"))
            m_rtcDate = KioskDate(reader.Value());
        else if (is("Time"))
            m_rtcTime = KioskTime(reader.Value());
        else if (is("DateLastSet"))
            m_rtcDateLastSet = KioskDate(reader.Value());
        else if (is("TimeLastSet"))
            m_rtcTimeLastSet = KioskTime(reader.Value());
        else if (is("Errors1"))
            m_errorFlags = ReplaceHalf(m_errorFlags, static_cast<quint32>(reader.IntValue()), true);
        else if (is("Errors2"))
            m_errorFlags
                = ReplaceHalf(m_errorFlags, static_cast<quint32>(reader.IntValue()), false);
        else if (is("StatusFlags"))
            // A negative number (bit 31 set) stays in the low half: bits 32 to 63 carry nothing.
            m_statusFlags = static_cast<quint32>(reader.IntValue());
        else if (is("Keypad"))
            m_keypadButton = reader.IntValue();
        else if (is("FuelCell"))
            m_fuelCell = reader.IntValue();
        else if (is("Pressure"))
            m_pressure = reader.IntValue();
        else if (is("FCShort"))
            m_fuelCellShort = reader.FlagValue();
        else if (is("USBVRG"))
            m_USBVRG = reader.IntValue();
        else if (is("Barometer"))
            m_barometer = reader.IntValue();
        else if (is("Altitude"))
            m_altitude = reader.IntValue();
        else if (is("PTemp"))
            m_temperature = reader.IntValue();
        else if (is("Flow"))
            m_flow = reader.IntValue();
        else if (is("Beeper"))
            m_beeper = reader.FlagValue();
        else if (is("Pump"))
            m_pump = reader.FlagValue();
        else if (is("AutoCalSol"))
            m_autoCal = reader.FlagValue();
        else if (is("SpareOut"))
            m_spareOut = reader.FlagValue();
        else if (is("SpareIn1"))
            m_spareIn1 = reader.FlagValue();
        else if (is("SpareIn2"))
            m_spareIn2 = reader.FlagValue();
        else if (is("Coins"))
            m_coinSum = reader.IntValue();
        else if (is("CoinEnabled"))
            m_coinEnabled = reader.FlagValue();
        else if (is("CoinInhibit"))
            m_coinInhibit = reader.FlagValue();
        else if (is("dtCal30"))
            m_rtcCompensation = reader.IntValue();
    }
    // Success is known only after the whole reply has been read, which is why it is tested after
    // the loop and not before the fields are set.
    if (!reader.IsSuccessful()) {
        m_valid = false;
        return false;
    }
    // The result speaks for the reply and m_valid for the record: a successful reply without a
    // serial, merged into a record that has none, returns true and leaves IsValid false.
    Validate();
    return true;
}

void TDiagnostics::Validate()
{
    // The serial is the only condition. Run this again after any change to m_serial.
    m_valid = !m_serial.isEmpty();
}

QDateTime TDiagnostics::RTCDateTime() const
{
    // Local means the zone of the machine running this code, so the result is the right moment
    // only for a kiosk in that same zone. A valid date with an invalid time counts as midnight in
    // QDateTime.
    return QDateTime(m_rtcDate, m_rtcTime, Qt::LocalTime);
}

QDateTime TDiagnostics::RTCDateTimeInZone(const QTimeZone &zone) const
{
    // The clock reading stays the same and the zone decides the moment: 12:00 in a zone two hours
    // ahead of UTC is 10:00 UTC.
    return QDateTime(m_rtcDate, m_rtcTime, zone);
}

bool TDiagnostics::HasStatusFlag(quint32 mask) const
{
    // The cast drops bits 32 to 63 before the test. One matching bit is enough here, unlike
    // TConfigItem::HasFlags, which wants them all; a zero mask gives false.
    return (static_cast<quint32>(m_statusFlags) & mask) != 0;
}

bool TDiagnostics::ServerConnected() const
{
    return HasStatusFlag(StatusServerConnected);
}

bool TDiagnostics::SDCardInserted() const
{
    return HasStatusFlag(StatusSDCardInserted);
}

bool TDiagnostics::SyncingLogToSD() const
{
    return HasStatusFlag(StatusSyncingLogToSD);
}

// Date and time stay separate keys here, so a missing time remains missing, where ToPairs would
// turn it into midnight. As an example of the rounding, a flag word of 9007199254740993 (2^53 + 1)
// is written as 9007199254740992. The keys must match those in FromJson letter for letter.
QJsonObject TDiagnostics::ToJson() const
{
    // The flag words travel as JSON numbers, that is doubles, because the companion server reads
    // this column in that form: a word with bits set above bit 52 comes back rounded. The format
    // is kept for the server's sake.
    return QJsonObject{
        {QStringLiteral("serial"), m_serial},
        {QStringLiteral("firmware"), m_firmware},
        {QStringLiteral("bootloader"), m_bootloader},
        {QStringLiteral("logRecord"), m_logRecord},
        {QStringLiteral("oldestLogRecord"), m_oldestLogRecord},
        {QStringLiteral("keypadButton"), m_keypadButton},
        {QStringLiteral("fuelCell"), m_fuelCell},
        {QStringLiteral("pressure"), m_pressure},
        {QStringLiteral("USBVRG"), m_USBVRG},
        {QStringLiteral("barometer"), m_barometer},
        {QStringLiteral("altitude"), m_altitude},
        {QStringLiteral("temperature"), m_temperature},
        {QStringLiteral("flow"), m_flow},
        {QStringLiteral("coinSum"), m_coinSum},
        {QStringLiteral("rtcCompensation"), m_rtcCompensation},
        {QStringLiteral("rtcDate"), IsoDate(m_rtcDate)},
        {QStringLiteral("rtcDateLastSet"), IsoDate(m_rtcDateLastSet)},
        {QStringLiteral("rtcTime"), IsoTime(m_rtcTime)},
        {QStringLiteral("rtcTimeLastSet"), IsoTime(m_rtcTimeLastSet)},
        {QStringLiteral("errorFlags"), static_cast<double>(m_errorFlags)},
        {QStringLiteral("statusFlags"), static_cast<double>(m_statusFlags)},
        {QStringLiteral("fuelCellShort"), m_fuelCellShort},
        {QStringLiteral("beeper"), m_beeper},
        {QStringLiteral("pump"), m_pump},
        {QStringLiteral("autoCal"), m_autoCal},
        {QStringLiteral("spareOut"), m_spareOut},
        {QStringLiteral("spareIn1"), m_spareIn1},
        {QStringLiteral("spareIn2"), m_spareIn2},
        {QStringLiteral("coinEnabled"), m_coinEnabled},
        {QStringLiteral("coinInhibit"), m_coinInhibit},
    };
}

// Every field is assigned, so nothing of the earlier record survives, even for keys the object
// lacks. The result is the validity of the new record, not a report on each key.
bool TDiagnostics::FromJson(const QJsonObject &json)
{
    // A missing key or a value that is not a string gives an empty text, so an object without
    // "serial" ends up invalid.
    const auto text
        = [&json](const char *key) { return json.value(QLatin1String(key)).toString(); };
    const auto number
        = [&json](const char *key) { return JsonToInt32(json.value(QLatin1String(key))); };
    // Only a JSON true counts; a number 1 or the text "true" gives false.
    const auto flag
        = [&json](const char *key) { return json.value(QLatin1String(key)).toBool(false); };
    const auto date = [&text](const char *key) { return QDate::fromString(text(key), kIsoDate); };
    const auto time = [&text](const char *key) { return QTime::fromString(text(key), kIsoTime); };

    m_serial = text("serial");
    m_firmware = text("firmware");
    m_bootloader = text("bootloader");
    m_logRecord = number("logRecord");
    m_oldestLogRecord = number("oldestLogRecord");
    m_keypadButton = number("keypadButton");
    m_fuelCell = number("fuelCell");
    m_pressure = number("pressure");
    m_USBVRG = number("USBVRG");
    m_barometer = number("barometer");
    m_altitude = number("altitude");
    m_temperature = number("temperature");
    m_flow = number("flow");
    m_coinSum = number("coinSum");
    m_rtcCompensation = number("rtcCompensation");
    m_rtcDate = date("rtcDate");
    m_rtcDateLastSet = date("rtcDateLastSet");
    m_rtcTime = time("rtcTime");
    m_rtcTimeLastSet = time("rtcTimeLastSet");
    // The flag words need 64 bits, so they bypass the number helper, which yields 32.
    m_errorFlags = JsonToUInt64(json.value(QLatin1String("errorFlags")));
    m_statusFlags = JsonToUInt64(json.value(QLatin1String("statusFlags")));
    m_fuelCellShort = flag("fuelCellShort");
    m_beeper = flag("beeper");
    m_pump = flag("pump");
    m_autoCal = flag("autoCal");
    m_spareOut = flag("spareOut");
    m_spareIn1 = flag("spareIn1");
    m_spareIn2 = flag("spareIn2");
    m_coinEnabled = flag("coinEnabled");
    m_coinInhibit = flag("coinInhibit");
    // This must follow the assignment of m_serial, since it looks at nothing else.
    Validate();
    return m_valid;
}

QString TDiagnostics::TableName()
{
    return QStringLiteral("Devices");
}

QString TDiagnostics::ColumnName()
{
    return QStringLiteral("Diagnostics");
}

// Unlike the JSON form, the flag words are written as decimal digits and keep all 64 bits. Clock
// date and time are joined into one text. Firmware, bootloader and autoCal are not in the list, so
// a record rebuilt by FromPairs has them at their initial values.
QList<QPair<QString, QString>> TDiagnostics::ToPairs() const
{
    return {
        {QStringLiteral("serial"), m_serial},
        {QStringLiteral("logRecord"), Decimal(m_logRecord)},
        {QStringLiteral("rtc"), IsoDateTime(m_rtcDate, m_rtcTime)},
        {QStringLiteral("rtcLastSet"), IsoDateTime(m_rtcDateLastSet, m_rtcTimeLastSet)},
        {QStringLiteral("errorFlags"), QString::number(m_errorFlags)},
        {QStringLiteral("statusFlags"), QString::number(m_statusFlags)},
        {QStringLiteral("keypadButton"), Decimal(m_keypadButton)},
        {QStringLiteral("fuelCell"), Decimal(m_fuelCell)},
        {QStringLiteral("fuelCellShort"), Decimal(m_fuelCellShort)},
        {QStringLiteral("pressure"), Decimal(m_pressure)},
        {QStringLiteral("USBVRG"), Decimal(m_USBVRG)},
        {QStringLiteral("barometer"), Decimal(m_barometer)},
        {QStringLiteral("altitude"), Decimal(m_altitude)},
        {QStringLiteral("temperature"), Decimal(m_temperature)},
        {QStringLiteral("flow"), Decimal(m_flow)},
        {QStringLiteral("beeper"), Decimal(m_beeper)},
        {QStringLiteral("pump"), Decimal(m_pump)},
        {QStringLiteral("spareOut"), Decimal(m_spareOut)},
        {QStringLiteral("spareIn1"), Decimal(m_spareIn1)},
        {QStringLiteral("spareIn2"), Decimal(m_spareIn2)},
        {QStringLiteral("coinSum"), Decimal(m_coinSum)},
        {QStringLiteral("coinEnabled"), Decimal(m_coinEnabled)},
        {QStringLiteral("coinInhibit"), Decimal(m_coinInhibit)},
        {QStringLiteral("rtcCompensation"), Decimal(m_rtcCompensation)},
        {QStringLiteral("oldestLogRecord"), Decimal(m_oldestLogRecord)},
    };
}

void TDiagnostics::FromPairs(const QList<QPair<QString, QString>> &pairs)
{
    *this = TDiagnostics();
    // Pairs may come in any order. An unknown name is ignored, and when a name occurs twice the
    // later pair wins.
    for (const QPair<QString, QString> &pair : pairs) {
        // Names match without regard to case, so "Serial" and "serial" are the same field.
        const auto is = [&pair](const char *key) {
            return pair.first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
        };
        const QString &value = pair.second;
        // Parsed for each pair before its name is known; the branches for texts, dates and flag
        // words use the value itself instead. The flag words do so because 32 bits would not hold
        // them.
        const qint32 number = TXmlReplyReader::ParseInt(value);
        if (is("serial"))
            m_serial = value;
        else if (is("logRecord"))
            m_logRecord = number;
        else if (is("rtc"))
            SplitIsoDateTime(value, m_rtcDate, m_rtcTime);
        else if (is("rtcLastSet"))
            SplitIsoDateTime(value, m_rtcDateLastSet, m_rtcTimeLastSet);
        else if (is("errorFlags"))
            m_errorFlags = value.toULongLong(nullptr, 10);
        else if (is("statusFlags"))
            m_statusFlags = value.toULongLong(nullptr, 10);
        else if (is("keypadButton"))
            m_keypadButton = number;
        else if (is("fuelCell"))
            m_fuelCell = number;
        else if (is("fuelCellShort"))
            m_fuelCellShort = number != 0;
        else if (is("pressure"))
            m_pressure = number;
        else if (is("USBVRG"))
            m_USBVRG = number;
        else if (is("barometer"))
            m_barometer = number;
        else if (is("altitude"))
            m_altitude = number;
        else if (is("temperature"))
            m_temperature = number;
        else if (is("flow"))
            m_flow = number;
        else if (is("beeper"))
            m_beeper = number != 0;
        else if (is("pump"))
            m_pump = number != 0;
        else if (is("spareOut"))
            m_spareOut = number != 0;
        else if (is("spareIn1"))
            m_spareIn1 = number != 0;
        else if (is("spareIn2"))
            m_spareIn2 = number != 0;
        else if (is("coinSum"))
            m_coinSum = number;
        else if (is("coinEnabled"))
            m_coinEnabled = number != 0;
        else if (is("coinInhibit"))
            m_coinInhibit = number != 0;
        else if (is("rtcCompensation"))
            m_rtcCompensation = number;
        else if (is("oldestLogRecord"))
            m_oldestLogRecord = number;
    }
    // Waits until the loop is done because the serial may be in any pair; a list without one
    // leaves the record invalid.
    Validate();
}

} // namespace Kestrova
