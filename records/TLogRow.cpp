#include "records/TLogRow.h"

#include "foundation/TKVSettingsBase.h"
#include "records/TLogRecordKey.h"
#include "records/TLogZoneOffsets.h"

#include "foundation/sharedfunctions.h"

namespace Kestrova {

namespace {

// A time that a zone skips when daylight saving begins lies within the hour after the change.
constexpr int kSkippedHourSeconds = 3600;

// Splits one line at its commas; a "{" protects commas up to the next "}", braces kept.
QStringList SplitLogLine(const QString &line)
{
    QStringList fields;
    int fieldStart = 0;
    // Once a "{" finds no "}" after it, no later "{" can either: looking again for each one
    // would make a line full of "{" cost quadratic time.
    bool closeAhead = true;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char(',')) {
            fields << line.mid(fieldStart, i - fieldStart);
            fieldStart = i + 1;
        } else if (c == QLatin1Char('{') && closeAhead) {
            const int close = line.indexOf(QLatin1Char('}'), i + 1);
            if (close >= 0)
                i = close;
            else
                closeAhead = false;
        }
    }
    fields << line.mid(fieldStart).trimmed();
    return fields;
}

// The number in text[from, from + count) when those are all decimal digits, else -1.
int Digits(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A date already in its canonical form yyyy-MM-dd; invalid for any other text. Reading these
// by hand spares Qt's general date parser, which is most of the cost of storing a set.
QDate CanonicalDate(const QString &text)
{
    if (text.size() != 10 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return QDate();
    const int year = Digits(text, 0, 4);
    const int month = Digits(text, 5, 2);
    const int day = Digits(text, 8, 2);
    if (year < 0 || month < 0 || day < 0)
        return QDate();
    return QDate(year, month, day);
}

// A time of day already in its canonical form hh:mm:ss; invalid for any other text.
QTime CanonicalTime(const QString &text)
{
    if (text.size() != 8 || text.at(2) != QLatin1Char(':') || text.at(5) != QLatin1Char(':'))
        return QTime();
    const int hour = Digits(text, 0, 2);
    const int minute = Digits(text, 3, 2);
    const int second = Digits(text, 6, 2);
    if (hour < 0 || minute < 0 || second < 0)
        return QTime();
    return QTime(hour, minute, second);
}

} // namespace

TLogRow::TLogRow(int recordNo) : m_recordNo(recordNo)
{
    m_units.Set(kDefaultUnits);
}

TLogRow::TLogRow(const QString &line) : TLogRow()
{
    ParseLine(line);
}

bool TLogRow::ParseLine(const QString &line)
{
    return ParseLine(line, TKVSettingsBase::ClockNow().toLocalTime());
}

bool TLogRow::ParseLine(const QString &line, const QDateTime &localNow)
{
    if (line.isEmpty())
        return false;
    return SetFromFields(SplitLogLine(line), localNow);
}

bool TLogRow::SetFromFields(const QStringList &fields)
{
    return SetFromFields(fields, TKVSettingsBase::ClockNow().toLocalTime());
}

bool TLogRow::SetFromFields(const QStringList &fields, const QDateTime &localNow)
{
    m_valid = false;
    const int count = fields.size();
    if (count < 8)
        return false;
    m_recordNo = TLogRecordNo();
    m_written.reset();

    int start = 0;
    if (count == 9 || count == 12) {
        // Nine or twelve fields may carry the record number in front of the columns.
        const QString first = fields.at(0).trimmed();
        bool isNumber = false;
        const int number = first.toInt(&isNumber, 10);
        if (isNumber) {
            m_recordNo = TLogRecordNo(number);
            start = 1;
        } else if (!QDate::fromString(first, Qt::ISODate).isValid()) {
            return false;
        }
    }
    for (int k = 0; k < kColumnCount; ++k) {
        const int field = start + k;
        m_columns[k] = field < count ? fields.at(field).trimmed() : QString();
    }
    return Normalise(localNow);
}

bool TLogRow::Normalise()
{
    return Normalise(TKVSettingsBase::ClockNow().toLocalTime());
}

bool TLogRow::Normalise(const QDateTime &localNow)
{
    m_valid = false;
    // Texts already in their canonical forms stay as they are.
    QDate date = CanonicalDate(m_columns[DateColumn]);
    if (!date.isValid()) {
        m_columns[DateColumn] = NormaliseLogDate(m_columns[DateColumn]);
        date = Date();
    }
    QTime time = CanonicalTime(m_columns[TimeColumn]);
    if (!time.isValid()) {
        m_columns[TimeColumn] = NormaliseLogTime(m_columns[TimeColumn]);
        time = Time();
    }

    // Compared as read on the clocks, without a zone: no conversion per row, and a row in an
    // hour that the computer's zone skips is still compared.
    if (date.isValid() && time.isValid()
        && WallClockMsecs(date, time)
               >= WallClockMsecs(localNow.date(), localNow.time()) + kStampAheadMsecs) {
        if (!m_written)
            m_written.emplace(date, time);
        m_columns[DateColumn] = localNow.date().toString(Qt::ISODate);
        m_columns[TimeColumn] = localNow.time().toString(QStringLiteral("HH:mm:ss"));
    }

    QString &result = m_columns[ResultColumn];
    if (result.startsWith(QLatin1Char('.')) && IsTest())
        result.prepend(QLatin1Char('0'));

    m_valid = !m_columns[DateColumn].isEmpty() && !m_columns[TimeColumn].isEmpty();
    return m_valid;
}

const QString &TLogRow::Column(int index) const
{
    // Reads get an empty text of their own, untouched by whatever a caller wrote to the spare.
    static const QString emptyText;
    if (index < 0 || index >= kColumnCount)
        return emptyText;
    return m_columns[std::size_t(index)];
}

QString &TLogRow::Column(int index)
{
    if (index < 0 || index >= kColumnCount) {
        // Whatever a caller wrote into the spare before must not show through.
        m_spare.clear();
        return m_spare;
    }
    return m_columns[std::size_t(index)];
}

void TLogRow::SetColumn(int index, const QString &text)
{
    if (index < 0 || index >= kColumnCount)
        return;
    m_columns[std::size_t(index)] = text;
    m_valid = false;
    // A new date or time is no longer the stamp.
    if (index == DateColumn || index == TimeColumn)
        m_written.reset();
}

int TLogRow::OffsetFromUtc() const
{
    bool ok = false;
    const int offset = m_columns[OffsetColumn].toInt(&ok, 10);
    return ok ? offset : 0;
}

QString TLogRow::ToCsvLine() const
{
    QStringList columns;
    for (const QString &column : m_columns)
        columns << column;
    return columns.join(QLatin1Char(','));
}

QDate TLogRow::Date() const
{
    const QDate date = CanonicalDate(m_columns[DateColumn]);
    return date.isValid() ? date : QDate::fromString(m_columns[DateColumn], Qt::ISODate);
}

QTime TLogRow::Time() const
{
    const QTime time = CanonicalTime(m_columns[TimeColumn]);
    return time.isValid() ? time : QTime::fromString(m_columns[TimeColumn], Qt::ISODate);
}

QDateTime TLogRow::LocalDateTime() const
{
    return QDateTime(Date(), Time(), Qt::LocalTime);
}

QDateTime TLogRow::DateTimeInZone(const QTimeZone &zone) const
{
    return QDateTime(Date(), Time(), zone);
}

QDateTime TLogRow::DateTimeWithOffset() const
{
    return DateTimeFromOffset(Date(), Time(), OffsetFromUtc());
}

bool TLogRow::ApplyTimeZone(const QTimeZone &zone)
{
    return ApplyTimeZone(zone, TKVSettingsBase::ClockNow().toLocalTime());
}

bool TLogRow::ApplyTimeZone(const QTimeZone &zone, const QDateTime &localNow)
{
    // Offsets west of UTC are negative and stored like any other.
    m_columns[OffsetColumn] = QString::number(OffsetFromUtcInZone(Date(), Time(), zone));
    return Normalise(localNow);
}

TConcentration TLogRow::ResultValue() const
{
    return TConcentration::Parse(m_columns[ResultColumn], 0.0, m_units);
}

void TLogRow::ConvertUnits(TUnitsOfMeasure units)
{
    ConvertUnits(units, QDateTime());
}

void TLogRow::ConvertUnits(TUnitsOfMeasure units, const QDateTime &localNow)
{
    const TLogEventType type = EventType();
    if (IsTestEventType(type) && type != EventQaTest && type != EventRawTestValues) {
        TConcentration converted;
        converted.InitCopyWithUnits(ResultValue(), units);
        m_columns[ResultColumn] = converted.ToString(0);
        if (localNow.isValid())
            Normalise(localNow);
        else
            Normalise();
    }
    m_units = units;
}

bool TLogRow::IsSuccessfulSubjectTest() const
{
    return Kestrova::IsSuccessfulSubjectTest(m_columns[TypeColumn], m_columns[OutcomeColumn]);
}

void TLogRow::SetImage(int slot, const TLogImage &image)
{
    if (slot >= 0 && slot < kImageCount)
        m_images[std::size_t(slot)] = image;
}

void TLogRow::SetImageByColumn(int column, const TLogImage &image)
{
    SetImage(column - ImageName1Column, image);
}

const TLogImage &TLogRow::ImageSlot(int slot) const
{
    return m_images[(slot >= 0 && slot < kImageCount) ? std::size_t(slot) : 0];
}

TLogImage &TLogRow::ImageSlot(int slot)
{
    return m_images[(slot >= 0 && slot < kImageCount) ? std::size_t(slot) : 0];
}

bool TLogRow::ImageByColumn(int column, TLogImage &image) const
{
    const int slot = column - ImageName1Column;
    if (slot < 0 || slot >= kImageCount)
        return false;
    image = m_images[std::size_t(slot)];
    return true;
}

std::vector<std::reference_wrapper<const TLogImage>> TLogRow::ValidImages() const
{
    std::vector<std::reference_wrapper<const TLogImage>> images;
    for (const TLogImage &image : m_images) {
        if (image.IsValid())
            images.push_back(std::cref(image));
    }
    return images;
}

bool TLogRow::LoadImages(const QString &folder)
{
    bool allLoaded = true;
    for (int slot = 0; slot < kImageCount; ++slot) {
        const QString &name = m_columns[std::size_t(ImageName1Column + slot)];
        if (!name.contains(QLatin1String(".JPG"), Qt::CaseInsensitive))
            continue;
        const QString path = TLogImage::PathInFolder(folder, name);
        TLogImage image;
        if (!path.isEmpty() && image.LoadFile(path))
            m_images[std::size_t(slot)] = image;
        else
            allLoaded = false;
    }
    return allLoaded;
}

QStringList TLogRow::KeyFields(bool withDateTime) const
{
    QStringList fields;
    if (withDateTime)
        fields << m_columns[DateColumn] << m_columns[TimeColumn];
    fields << m_columns[TypeColumn] << m_columns[OutcomeColumn];
    return fields;
}

QStringList TLogRow::RecordTexts() const
{
    return KeyFields(false) << m_columns[FirstNameColumn] << m_columns[LastNameColumn];
}

bool TLogRow::IsSameRecord(const TLogRow &other) const
{
    if (m_recordNo.IsValid() && other.m_recordNo.IsValid() && m_recordNo != other.m_recordNo)
        return false;
    return KeyFields(true) == other.KeyFields(true);
}

QDateTime DateTimeFromOffset(const QDate &date, const QTime &time, int offsetSeconds)
{
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds);
}

int OffsetFromUtcInZone(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    // A time that repeats is taken as its first pass: nothing here tells the passes apart.
    const TZoneOffsets offsets = OffsetsInZone(date, time, zone);
    if (offsets.count > 0)
        return offsets.before;
    const QDateTime later(date, time.addSecs(kSkippedHourSeconds), zone);
    return later.isValid() ? later.offsetFromUtc() : 0;
}

} // namespace Kestrova
