/*
 * Sorts event type texts into classes along two separate paths. EventTypeOf turns a text into its
 * table index, and the index tests then switch on that number; the pattern functions match the
 * text itself and do not consult the table. The two paths differ in places: index 6,
 * "Calibration", is a test for IsTestEventType, while TestTypePattern rejects that text.
 */
#include "records/logeventtypes.h"

#include <array>

namespace Kestrova {

namespace {

// The kiosk's event texts by index. Index 4 has no name, so no type text maps to it;
// "MULTI" repeats at 3 and 38 and is always found at 2 first.
const std::array<const char *, EventTypeCount> kEventTexts = {{
    "Manual Test",
    "QA Test",
    "MULTI",
    "MULTI",
    nullptr,
    "Fake Calibration",
    "Calibration",
    "Auto Cal Alcohol",
    "Auto Cal Cal Factor",
    "Auto Cal Max Days",
    "Max Days without Recal",
    "Max Days without Recal Waiting",
    "Auto Cal Skipped",
    "Error Flags",
    "Config Written",
    "Auto Cal Barometer",
    "Turned On",
    "Sample System Purged",
    "Watchdog",
    "New Sample System Installed",
    "Main Menu Distributor",
    "Main Menu One Time Factory",
    "Main Menu Developer",
    "Max ADC Value Reached",
    "Max Result Reached",
    "Normal Test",
    "Formal Test",
    "Blow Skipped",
    "Formal Test Started",
    "Raw Test Values",
    "UNDEFINED",
    "Main Menu Basic",
    "Sample System Temp",
    "Firmware Changed",
    "Main Menu Service",
    "Coin Inserted",
    "Temperature Range",
    "Task Stack Usage High",
    "MULTI",
    "Images",
    "Dry Manual Test",
    "Coin Count",
    "Coin Alarm",
    "Calibration Check",
    "Auto Cal STG",
    "Auto Cal Gas Bottle",
}};

QRegularExpression CaseInsensitive(const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern),
                              QRegularExpression::CaseInsensitiveOption);
}

} // namespace

TLogEventType EventTypeOf(const QString &typeText)
{
    for (TLogEventType index = 0; index < EventTypeCount; ++index) {
        const char *text = kEventTexts[index];
        // Without the null check, index 4 would compare as an empty string, and an empty type text
        // would match it.
        if (text && typeText.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return index;
    }
    return EventUnknown;
}

// Includes calibration and calibration check (6 and 43) but not the fake calibration, 5.
bool IsTestEventType(TLogEventType type)
{
    switch (type) {
    case EventManualTest:
    case EventQaTest:
    case EventCalibration:
    case EventNormalTest:
    case EventFormalTest:
    case EventFormalTestStarted:
    case EventRawTestValues:
    case EventDryManualTest:
    case EventCalibrationCheck:
        return true;
    default:
        return false;
    }
}

// Each type accepted here also passes IsTestEventType; a dry manual test, 40, passes only that
// one.
bool IsSubjectTestEventType(TLogEventType type)
{
    switch (type) {
    case EventManualTest:
    case EventNormalTest:
    case EventFormalTest:
    case EventFormalTestStarted:
        return true;
    default:
        return false;
    }
}

bool IsCalibrationEventType(TLogEventType type)
{
    return type == EventFakeCalibration || type == EventCalibration
           || type == EventCalibrationCheck;
}

bool IsSuccessfulSubjectTest(const QString &typeText, const QString &outcomeText)
{
    return IsSubjectTestEventType(EventTypeOf(typeText))
           && outcomeText.compare(QLatin1String("Test Successful"), Qt::CaseInsensitive) == 0;
}

// The lookaheads, tried at the start, reject a text holding calibration, qa or raw anywhere; what
// remains needs only "test" somewhere. "Dry Manual Test" matches, "QA Test" and "Raw Test Values"
// do not.
QRegularExpression TestTypePattern()
{
    return CaseInsensitive("^(?!.*calibration)(?!.*qa)(?!.*raw).*test.*$");
}

// Unanchored, so of the table's texts it finds the same three that IsCalibrationEventType accepts.
QRegularExpression CalibrationTypePattern()
{
    return CaseInsensitive("calibration");
}

// Also finds "Formal Test Started", since nothing anchors the end.
QRegularExpression FormalTestOrCalibrationPattern()
{
    return CaseInsensitive("formal test|calibration");
}

QRegularExpression QaTypePattern()
{
    return CaseInsensitive("QA");
}

} // namespace Kestrova
