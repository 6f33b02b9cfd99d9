#pragma once

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

namespace Kestrova {

// Index of a kiosk event in the fixed event table; the kiosk's type texts map onto it.
using TLogEventType = quint8;

// Indexes the program asks about by name. The table keeps the kiosk's numbering, gaps included.
enum : TLogEventType {
    EventManualTest = 0,
    EventQaTest = 1,
    EventMulti = 2,
    EventFakeCalibration = 5,
    EventCalibration = 6,
    EventNormalTest = 25,
    EventFormalTest = 26,
    EventFormalTestStarted = 28,
    EventRawTestValues = 29,
    EventDryManualTest = 40,
    EventCalibrationCheck = 43,
    EventTypeCount = 46,
    EventUnknown = 46 // a type text that matches no row of the table
};

// The first table index whose text equals the whole type text, ignoring case; EventUnknown
// when none does. The text is not trimmed.
TLogEventType EventTypeOf(const QString &typeText);

// Class membership of an event type; EventUnknown and the unnamed index 4 belong to no class.
bool IsTestEventType(TLogEventType type);
bool IsSubjectTestEventType(TLogEventType type);
bool IsCalibrationEventType(TLogEventType type);

// A subject test whose outcome text is "Test Successful", ignoring case.
bool IsSuccessfulSubjectTest(const QString &typeText, const QString &outcomeText);

// Case-insensitive patterns that classify type texts directly.
QRegularExpression TestTypePattern();
QRegularExpression CalibrationTypePattern();
QRegularExpression FormalTestOrCalibrationPattern();
QRegularExpression QaTypePattern();

} // namespace Kestrova
