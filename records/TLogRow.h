#pragma once

#include "records/TLogImage.h"
#include "records/TLogRecordNo.h"
#include "records/logeventtypes.h"

#include "foundation/TConcentration.h"
#include "foundation/TUnitsOfMeasure.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace Kestrova {

// One row of a kiosk log: the kiosk's record number, twelve text columns, up to three photos
// and the unit in which its result is written. A row becomes valid only by being normalised and
// loses that with every column change.
class TLogRow
{
public:
    enum ColumnIndex : int {
        DateColumn = 0,
        TimeColumn = 1,
        SerialColumn = 2,
        TypeColumn = 3,
        OutcomeColumn = 4,
        ResultColumn = 5,
        FirstNameColumn = 6,
        LastNameColumn = 7,
        ImageName1Column = 8,
        ImageName2Column = 9,
        ImageName3Column = 10,
        OffsetColumn = 11,
    };
    static constexpr int kColumnCount = 12;
    static constexpr int kImageCount = 3;
    static constexpr int kDefaultUnits = 10; // "g/210L"
    // A row dated this far ahead of the computer's clock or more is stamped with the present.
    static constexpr qint64 kStampAheadMsecs = 2 * 24 * 3600 * 1000;

    explicit TLogRow(int recordNo = TLogRecordNo::Unknown);
    // An empty row filled from one line of kiosk log text.
    explicit TLogRow(const QString &line);

    // Reads one line of kiosk log text; commas between braces do not split. Returns IsValid.
    bool ParseLine(const QString &line);
    // The same with "now" taken once for many lines.
    bool ParseLine(const QString &line, const QDateTime &localNow);
    // Fills the row from the fields of one line. Returns IsValid.
    bool SetFromFields(const QStringList &fields);
    bool SetFromFields(const QStringList &fields, const QDateTime &localNow);
    // Puts date, time and a test's result into their canonical forms and re-stamps a row dated
    // two days or more ahead of now, keeping the date and time it had. Returns IsValid.
    bool Normalise();
    // The same with "now" taken once, as read on the computer's clock, for many rows.
    bool Normalise(const QDateTime &localNow);
    bool IsValid() const { return m_valid; }

    TLogRecordNo RecordNo() const { return m_recordNo; }
    void ClearRecordNo() { m_recordNo = TLogRecordNo(); }

    static int ColumnCount() { return kColumnCount; }
    // The column's text; a spare empty text outside 0 to 11. Writing through the non-const form
    // does not clear the valid flag.
    const QString &Column(int index) const;
    QString &Column(int index);
    QString ColumnCopy(int index) const { return Column(index); }
    // Sets column 0 to 11 and clears the valid flag; another index is ignored.
    void SetColumn(int index, const QString &text);

    QString DateText() const { return m_columns[DateColumn]; }
    QString TimeText() const { return m_columns[TimeColumn]; }
    QString Serial() const { return m_columns[SerialColumn]; }
    QString Type() const { return m_columns[TypeColumn]; }
    QString Outcome() const { return m_columns[OutcomeColumn]; }
    QString Result() const { return m_columns[ResultColumn]; }
    QString FirstName() const { return m_columns[FirstNameColumn]; }
    QString LastName() const { return m_columns[LastNameColumn]; }
    QString ImageName1() const { return m_columns[ImageName1Column]; }
    QString ImageName2() const { return m_columns[ImageName2Column]; }
    QString ImageName3() const { return m_columns[ImageName3Column]; }
    QString OffsetText() const { return m_columns[OffsetColumn]; }
    // Column 11 as seconds east of UTC; 0 when it does not read.
    int OffsetFromUtc() const;

    // The twelve columns joined by commas, without line end.
    QString ToCsvLine() const;

    QDate Date() const;
    QTime Time() const;
    // The date and time as the kiosk wrote them: those before the row was stamped with the
    // present, else Date and Time. A kiosk names its records by these, whenever they are read.
    bool IsStamped() const { return m_written.has_value(); }
    QDate WrittenDate() const { return m_written ? m_written->first : Date(); }
    QTime WrittenTime() const { return m_written ? m_written->second : Time(); }
    QDateTime LocalDateTime() const;
    QDateTime DateTimeInZone(const QTimeZone &zone) const;
    QDateTime DateTimeWithOffset() const;
    // Stores the row's offset from UTC in the zone into column 11, then normalises.
    bool ApplyTimeZone(const QTimeZone &zone);
    bool ApplyTimeZone(const QTimeZone &zone, const QDateTime &localNow);

    TUnitsOfMeasure Units() const { return m_units; }
    // Sets the unit of the result text without converting it.
    void SetUnits(TUnitsOfMeasure units) { m_units = units; }
    // The result text read as a concentration, in the row's unit unless the text names one.
    TConcentration ResultValue() const;
    // Rewrites a test's result in the unit (QA tests and raw values keep theirs), then sets it.
    void ConvertUnits(TUnitsOfMeasure units);
    void ConvertUnits(TUnitsOfMeasure units, const QDateTime &localNow);

    TLogEventType EventType() const { return EventTypeOf(m_columns[TypeColumn]); }
    bool IsTest() const { return IsTestEventType(EventType()); }
    bool IsSubjectTest() const { return IsSubjectTestEventType(EventType()); }
    bool IsSuccessfulSubjectTest() const;
    bool IsCalibration() const { return IsCalibrationEventType(EventType()); }

    // Photo slot 0 to 2 belongs to image column 8 to 10.
    void SetImage(int slot, const TLogImage &image);
    void SetImageByColumn(int column, const TLogImage &image);
    // Slot 0 to 2; any other number gives slot 0.
    const TLogImage &ImageSlot(int slot) const;
    TLogImage &ImageSlot(int slot);
    bool ImageByColumn(int column, TLogImage &image) const;
    const std::array<TLogImage, kImageCount> &Images() const { return m_images; }
    std::vector<std::reference_wrapper<const TLogImage>> ValidImages() const;
    // Reads the photos named in columns 8 to 10 from the folder; true when none failed.
    bool LoadImages(const QString &folder);

    // Date and time when asked for, then type and outcome.
    QStringList KeyFields(bool withDateTime) const;
    // Type, outcome and names: what a record holds besides its date and time that every read
    // of it gives again, from internal memory or the SD card's files.
    QStringList RecordTexts() const;
    // Two rows with different known record numbers are different records; otherwise the same
    // record when date, time, type and outcome are equal.
    bool IsSameRecord(const TLogRow &other) const;

private:
    bool m_valid = false;
    TLogRecordNo m_recordNo;
    // Date and time before the stamp, while columns 0 and 1 hold the stamp.
    std::optional<std::pair<QDate, QTime>> m_written;
    std::array<TLogImage, kImageCount> m_images;
    std::array<QString, kColumnCount> m_columns;
    QString m_spare; // handed out by the writable Column for an index above 11
    TUnitsOfMeasure m_units;
};

// The date and time at a fixed offset (seconds east of UTC).
QDateTime DateTimeFromOffset(const QDate &date, const QTime &time, int offsetSeconds);
// The offset from UTC, in seconds, of a local date and time in the zone. A time that the zone
// shows twice takes the offset in effect before the change (TLogZoneOffsets tells the passes of
// a log's rows apart); a time that it skips is taken one hour later; 0 when that does not help
// either.
int OffsetFromUtcInZone(const QDate &date, const QTime &time, const QTimeZone &zone);

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TLogRow)
