/*
 * Holds one kiosk status and converts it from the XML reply, and to and from JSON and lists of key
 * and text pairs. State texts are stored as received, and they become numbers only when asked for,
 * by a search in the name tables below. Each loader that succeeds ends in Validate, which judges
 * the serial alone. The loaders differ in what they keep: XML starts from an empty record, JSON
 * overwrites the stored fields, and pairs change only the fields they name. Their results differ
 * too, since ParseXml reports on the reply while FromJson and FromPairs report on the serial.
 */
#include "records/TStatus.h"

#include "records/TXmlReplyReader.h"
#include "records/jsonnumbers.h"

#include "foundation/sharedfunctions.h"

#include <QJsonValue>

namespace Kestrova {

namespace {

// A name's position is the number that ProcessState returns, so the order matters: "Manual Test"
// is 2, and 11, the length, means no match. Adding a name also moves that no-match number.
const QStringList kProcessStates = {
    "None",         "Calibrate",   "Manual Test", "Dry Manual Test",   "QA Test",
    "Normal Test",  "Formal Test", "Purge",       "Purge with sample", "Error",
    "Initialising",
};

// IsTestInProgress spells out the names at positions 3 and 4 itself, so a change to either must be
// made there as well.
const QStringList kTestStates = {
    "None",
    "Started",
    "Waiting For Blow Start",
    "Waiting For Blow Finish",
    "Finding Results",
    "Calibrating",
    "Recovering",
    "Outcome Not Retrieved",
    "Waiting For Operator PIN",
    "Waiting For Subject PIN",
};

// "Liquid Detected" is 7 here but 5 among the error states, so a number has a meaning only
// together with its own table.
const QStringList kOutcomes = {
    "No Outcome",
    "Test Successful",
    "Test Failed",
    "Blow Timeout",
    "Blow Stopped",
    "Unwanted Blow",
    "Blow Rate Too High",
    "Liquid Detected",
    "Calibration Failed",
    "Cal Factor Below Minimum",
    "Cal Factor Above Maximum",
    "PIN Timeout",
    "PIN Cancelled",
    "PIN Invalid",
    "Cal Factor Unstable",
    "Retrying Cal",
};

// Positions run from 0 to 18, and 19 means no match.
const QStringList kErrorStates = {
    "None",
    "Waiting For Recal Warmup",
    "Recal Failed",
    "Heating Up",
    "Over Heated",
    "Liquid Detected",
    "Sample System Not Attached",
    "Sample System Changed",
    "Max Days Without Recal",
    "Unwanted Blow Detected",
    "Out Of Service",
    "Annual Service Stopped",
    "Waiting For Recal",
    "Sample System Failed",
    "Fuel Cell Timeout",
    "Invalid Firmware",
    "Sample System Error",
    "Failed to reach temperature",
    "Invalid Sample System",
};

// Only A to Z are folded. Other bytes, such as those of accented letters, must match exactly,
// whatever the locale.
char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualFoldingAsciiCase(const QByteArray &a, const QByteArray &b)
{
    // Equal sizes let the loop below use one index for both arrays.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (AsciiLower(a.at(i)) != AsciiLower(b.at(i)))
            return false;
    }
    return true;
}

// The kiosk's texts are compared in the local 8-bit code page, as the kiosk writes them.
int NameNumber(const QStringList &names, const QString &text)
{
    const QByteArray local = text.toLocal8Bit();
    // Empty text skips the search and so gives the table's length, not the 0 of "None".
    if (!local.isEmpty()) {
        for (int i = 0; i < names.size(); ++i) {
            if (EqualFoldingAsciiCase(local, names.at(i).toLatin1()))
                return i;
        }
    }
    // This is one past the last name, so callers must compare it with the table's size before
    // using it as an index.
    return names.size();
}

} // namespace

// Validating at once keeps the flag in step with the serial from the start.
TStatus::TStatus(const QString &serial) : m_serial(serial)
{
    Validate();
}

// ParseXml clears the record itself, so both entry points give the same result.
bool TStatus::FromXml(const QByteArray &body)
{
    *this = TStatus();
    return ParseXml(body);
}

// Elements that the reply lacks end up as empty text or 0. After a failed reply, the fields read
// so far remain, but the record is marked invalid.
bool TStatus::ParseXml(const QByteArray &body)
{
    *this = TStatus();
    TXmlReplyReader reader(body);
    while (reader.ReadNextElement()) {
        // Elements without a value are passed over, so their fields stay cleared.
        if (!reader.HasValue())
            continue;
        const auto is = [&reader](const char *name) { return reader.IsNamed(QLatin1String(name)); };
        if (is("ProcessState"))
            m_state = reader.Value();
        else if (is("TestState"))
            m_testState = reader.Value();
        else if (is("Outcome"))
            m_lastOutcome = reader.Value();
        else if (is("ErrorState"))
            m_errorState = reader.Value();
        else if (is("Serial"))
            m_serial = reader.Value();
        else if (is("Firmware"))
            m_firmware = reader.Value();
        else if (is("Bootloader"))
            m_bootloader = reader.Value();
        else if (is("SSSerial"))
            m_ssSerial = reader.Value();
        else if (is("SSFirmware"))
            m_ssFirmware = reader.Value();
        else if (is("TestCount"))
            m_testCount = reader.IntValue();
        else if (is("DaysTillService"))
            m_daysTillService = reader.IntValue();
        else if (is("CoinCount"))
            m_coinCount = reader.IntValue();
        else if (is("LastResult"))
            m_lastResult = reader.UnsignedValue();
    }
    // This returns before Validate, which would otherwise mark a failed reply valid whenever its
    // serial was good.
    if (!reader.IsSuccessful()) {
        m_valid = false;
        return false;
    }
    // The result is true even when the serial turns out invalid, so callers that need a usable
    // serial must also ask IsValid.
    Validate();
    return true;
}

// Must run after each change of m_serial, because the flag is stored and not worked out on
// request.
void TStatus::Validate()
{
    m_valid = IsValidSerialNumber(m_serial);
}

int TStatus::ProcessState() const
{
    return NameNumber(kProcessStates, m_state);
}

int TStatus::TestState() const
{
    return NameNumber(kTestStates, m_testState);
}

int TStatus::LastOutcome() const
{
    return NameNumber(kOutcomes, m_lastOutcome);
}

int TStatus::ErrorState() const
{
    return NameNumber(kErrorStates, m_errorState);
}

TConcentration TStatus::LastResult(TUnitsOfMeasure unit) const
{
    TConcentration result;
    // A double holds every 32-bit count exactly, so the cast loses nothing before the unit is
    // applied.
    result.InitFromBaseUnits(static_cast<double>(m_lastResult), unit);
    return result;
}

bool TStatus::IsTestInProgress() const
{
    // The whole text must match, so "Waiting For Blow Start" does not count as a test in progress.
    return m_testState.compare(QLatin1String("Waiting For Blow Finish"), Qt::CaseInsensitive) == 0
           || m_testState.compare(QLatin1String("Finding Results"), Qt::CaseInsensitive) == 0;
}

QJsonObject TStatus::ToJson() const
{
    // The keys must match those FromJson reads. The last result goes out as a double because a
    // count above 2147483647 would not fit a JSON value made from an int. The valid flag is left
    // out, as FromJson works it out again.
    return QJsonObject{
        {QStringLiteral("serial"), m_serial},
        {QStringLiteral("state"), m_state},
        {QStringLiteral("testState"), m_testState},
        {QStringLiteral("lastOutcome"), m_lastOutcome},
        {QStringLiteral("errorState"), m_errorState},
        {QStringLiteral("firmware"), m_firmware},
        {QStringLiteral("bootloader"), m_bootloader},
        {QStringLiteral("ssSerial"), m_ssSerial},
        {QStringLiteral("ssFirmware"), m_ssFirmware},
        {QStringLiteral("testCount"), m_testCount},
        {QStringLiteral("daysTillService"), m_daysTillService},
        {QStringLiteral("coinCount"), m_coinCount},
        {QStringLiteral("lastResult"), static_cast<double>(m_lastResult)},
    };
}

// A missing text key clears its field instead of keeping the old text. The fields are overwritten
// even when the result is false.
bool TStatus::FromJson(const QJsonObject &json)
{
    const auto text
        = [&json](const char *key) { return json.value(QLatin1String(key)).toString(); };
    m_serial = text("serial");
    m_state = text("state");
    m_testState = text("testState");
    m_lastOutcome = text("lastOutcome");
    m_errorState = text("errorState");
    m_firmware = text("firmware");
    m_bootloader = text("bootloader");
    m_ssSerial = text("ssSerial");
    m_ssFirmware = text("ssFirmware");
    m_testCount = JsonToInt32(json.value(QLatin1String("testCount")));
    m_daysTillService = JsonToInt32(json.value(QLatin1String("daysTillService")));
    m_coinCount = JsonToInt32(json.value(QLatin1String("coinCount")));
    m_lastResult = JsonToUInt32(json.value(QLatin1String("lastResult")));
    Validate();
    return m_valid;
}

QString TStatus::TableName()
{
    return QStringLiteral("Devices");
}

QString TStatus::ColumnName()
{
    return QStringLiteral("Status");
}

// Uses the same keys as ToJson, with the numbers as decimal text that FromPairs parses back.
QList<QPair<QString, QString>> TStatus::ToPairs() const
{
    return {
        {QStringLiteral("serial"), m_serial},
        {QStringLiteral("state"), m_state},
        {QStringLiteral("testState"), m_testState},
        {QStringLiteral("lastOutcome"), m_lastOutcome},
        {QStringLiteral("errorState"), m_errorState},
        {QStringLiteral("firmware"), m_firmware},
        {QStringLiteral("bootloader"), m_bootloader},
        {QStringLiteral("ssSerial"), m_ssSerial},
        {QStringLiteral("ssFirmware"), m_ssFirmware},
        {QStringLiteral("testCount"), QString::number(m_testCount)},
        {QStringLiteral("daysTillService"), QString::number(m_daysTillService)},
        {QStringLiteral("coinCount"), QString::number(m_coinCount)},
        {QStringLiteral("lastResult"), QString::number(m_lastResult)},
    };
}

// Merges into the present record: a list holding only "testCount" with "12" changes that count and
// nothing else but the valid flag. When a key comes twice the later pair wins, and unknown keys
// are ignored.
bool TStatus::FromPairs(const QList<QPair<QString, QString>> &pairs)
{
    for (const QPair<QString, QString> &pair : pairs) {
        const auto is = [&pair](const char *key) {
            // Keys match without regard to case here, while the JSON keys must match exactly.
            return pair.first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
        };
        const QString &value = pair.second;
        if (is("serial"))
            m_serial = value;
        else if (is("state"))
            m_state = value;
        else if (is("testState"))
            m_testState = value;
        else if (is("lastOutcome"))
            m_lastOutcome = value;
        else if (is("errorState"))
            m_errorState = value;
        else if (is("firmware"))
            m_firmware = value;
        else if (is("bootloader"))
            m_bootloader = value;
        else if (is("ssSerial"))
            m_ssSerial = value;
        else if (is("ssFirmware"))
            m_ssFirmware = value;
        else if (is("testCount"))
            m_testCount = TXmlReplyReader::ParseInt(value);
        else if (is("daysTillService"))
            m_daysTillService = TXmlReplyReader::ParseInt(value);
        else if (is("coinCount"))
            m_coinCount = TXmlReplyReader::ParseInt(value);
        else if (is("lastResult"))
            m_lastResult = TXmlReplyReader::ParseUnsigned(value);
    }
    // Runs after the loop because the serial may come at any place in the list, or be absent and
    // keep its earlier value.
    Validate();
    return m_valid;
}

// Returned by value, so a caller that edits the list leaves the table used for the search
// unchanged; the same holds for the three below.
QStringList TStatus::ProcessStateNames()
{
    return kProcessStates;
}

QStringList TStatus::TestStateNames()
{
    return kTestStates;
}

QStringList TStatus::OutcomeNames()
{
    return kOutcomes;
}

QStringList TStatus::ErrorStateNames()
{
    return kErrorStates;
}

} // namespace Kestrova
