#include "records/TLog.h"

#include "foundation/TKVSettingsBase.h"
#include "foundation/sharedfunctions.h"
#include "records/TLogFileWriter.h"
#include "records/TLogRecordKey.h"
#include "records/TLogZoneOffsets.h"
#include "records/logrowordering.h"
#include "records/textfilelines.h"

#include <QHash>
#include <QSet>
#include <QTextCodec>

#include <algorithm>
#include <cmath>

namespace Kestrova {

namespace {

// The carry-over model's constants.
constexpr double kHighestStg = 0.4;
constexpr double kLowestStg = 0.0001;
// The double just above 4400: 4400 base counts are 1 in "Promille w/w" and "g/L".
constexpr double kStgResultDivisor = 4400.000000000001;
constexpr qint64 kLongestDecayGap = 432000; // five days, in seconds
constexpr qint64 kToleratedStepBack = 7200; // two hours, in seconds

qint64 SecondsSinceEpoch(const QDateTime &dateTime)
{
    return dateTime.isValid() ? dateTime.toSecsSinceEpoch() : 0;
}

} // namespace

TLog::TLog(const QString &name) : m_name(name)
{
    m_units.Set(TLogRow::kDefaultUnits);
}

TLog::TLog(const QString &name, const QString &text) : TLog(name)
{
    if (!text.isEmpty())
        ParseText(text);
}

const TLogRow &TLog::Row(int index) const
{
    // Reads get an empty row of their own, untouched by whatever a caller wrote through RowAt.
    static const TLogRow emptyRow;
    if (index < 0 || index >= Size())
        return emptyRow;
    return m_rows[std::size_t(index)];
}

TLogRow &TLog::RowAt(int index)
{
    if (index < 0 || index >= Size()) {
        // Whatever a caller wrote into the spare before must not show through.
        m_spare = TLogRow();
        return m_spare;
    }
    return m_rows[std::size_t(index)];
}

const TLogRow &TLog::Front() const
{
    return Row(0);
}

TLogRow &TLog::Front()
{
    return RowAt(0);
}

const TLogRow &TLog::Back() const
{
    return Row(Size() - 1);
}

TLogRow &TLog::Back()
{
    return RowAt(Size() - 1);
}

void TLog::Clear()
{
    m_name.clear();
    m_rows.clear();
}

void TLog::AppendRow(const TLogRow &row)
{
    m_rows.push_back(row);
}

void TLog::PrependRow(const TLogRow &row)
{
    m_rows.insert(m_rows.begin(), row);
}

void TLog::AppendLog(const TLog &other)
{
    if (m_name.isEmpty())
        m_name = other.m_name;
    // Copied first: a log may be appended to itself.
    const TRows rows = other.m_rows;
    m_rows.insert(m_rows.end(), rows.begin(), rows.end());
}

void TLog::PrependRows(const TLog &other)
{
    const TRows rows = other.m_rows;
    m_rows.insert(m_rows.begin(), rows.begin(), rows.end());
}

void TLog::RemoveRow(int index)
{
    RemoveRows(index, 1);
}

void TLog::RemoveRows(int index, int count)
{
    if (index < 0 || count <= 0 || index >= Size() || count > Size() - index)
        return;
    const auto first = m_rows.begin() + index;
    m_rows.erase(first, first + count);
}

void TLog::ClearRecordNumbers()
{
    for (TLogRow &row : m_rows)
        row.ClearRecordNo();
}

void TLog::AssignUnits(TUnitsOfMeasure units)
{
    for (TLogRow &row : m_rows)
        row.SetUnits(units);
    m_units = units;
}

void TLog::ConvertUnits(TUnitsOfMeasure units)
{
    const QDateTime localNow = TKVSettingsBase::ClockNow().toLocalTime();
    for (TLogRow &row : m_rows)
        row.ConvertUnits(units, localNow);
    m_units = units;
}

void TLog::ApplyTimeZone(const QTimeZone &zone)
{
    ApplyTimeZone(zone, QDateTime());
}

void TLog::ApplyTimeZone(const QTimeZone &zone, const QDateTime &previous)
{
    // One zone object and one "now" for the whole set: the computer's own zone would otherwise
    // be looked up again for every row. The rows are taken in their order, which for a kiosk's
    // log is its record order: that tells the two passes of a repeated hour apart.
    const QDateTime now = TKVSettingsBase::ClockNow();
    const QDateTime localNow = now.toLocalTime();
    TLogZoneOffsets offsets(zone, now, previous);
    for (TLogRow &row : m_rows) {
        const QDate date = row.Date();
        const QTime time = row.Time();
        if (!date.isValid() || !time.isValid()) {
            row.ApplyTimeZone(zone, localNow);
            continue;
        }
        row.SetColumn(TLogRow::OffsetColumn, QString::number(offsets.Next(date, time)));
        row.Normalise(localNow);
    }
}

void TLog::DateSpan(QDate &earliest, QDate &latest) const
{
    earliest = QDate();
    latest = QDate();
    if (m_rows.empty())
        return;
    earliest = m_rows.front().Date();
    latest = m_rows.back().Date();
    // An unreadable date is null, which orders before every valid date.
    for (const TLogRow &row : m_rows) {
        const QDate date = row.Date();
        if (date < earliest)
            earliest = date;
        if (date > latest)
            latest = date;
    }
}

void TLog::ParseText(const QString &text)
{
    Clear();
    // One "now" for every line, as for a whole set elsewhere.
    const QDateTime localNow = TKVSettingsBase::ClockNow().toLocalTime();
    for (const QString &line : text.split(QLatin1Char('\n')))
        ParseLine(line, localNow);
}

void TLog::ParseLine(const QString &line)
{
    ParseLine(line, TKVSettingsBase::ClockNow().toLocalTime());
}

void TLog::ParseLine(const QString &line, const QDateTime &localNow)
{
    TLogRow row;
    if (!row.ParseLine(line, localNow))
        return;
    if (m_name.isEmpty() && !row.Serial().isEmpty())
        m_name = row.Serial();
    m_rows.push_back(std::move(row));
}

QString TLog::ToCsv(const QList<int> &columns) const
{
    QString text;
    for (const TLogRow &row : m_rows)
        text += CsvLine(row, columns);
    return text;
}

QString TLog::CsvLine(const TLogRow &row, const QList<int> &columns)
{
    QString text;
    bool first = true;
    for (int k = 0; k < TLogRow::kColumnCount; ++k) {
        if (!columns.isEmpty() && !columns.contains(k))
            continue;
        if (!first)
            text += QLatin1Char(',');
        text += row.Column(k);
        first = false;
    }
    text += QLatin1Char('\n');
    return text;
}

bool TLog::ReadFile(const QString &path, const QString &photoFolder, QString *error)
{
    Clear();
    // Log files are in the computer's 8-bit encoding unless a byte-order mark says otherwise.
    const bool read = ReadTextFileLines(
        path, QTextCodec::codecForLocale(), kLogFileLimits,
        [this](const QString &line) { ParseLine(line); }, error);
    if (!read) {
        Clear();
        m_rows = TRows(); // gives back the memory of rows read before the failure
        return false;
    }

    if (!photoFolder.isEmpty()) {
        // A photo that does not load leaves its slot empty; the rows are read all the same.
        for (TLogRow &row : m_rows)
            row.LoadImages(photoFolder);
    }
    return true;
}

bool TLog::WriteFile(const QString &path, const QString &photoFolder, const QList<int> &columns,
                     QString *failedPath) const
{
    TLogFileWriter writer(path, photoFolder, columns);
    bool written = writer.Open();
    for (auto row = m_rows.begin(); written && row != m_rows.end(); ++row)
        written = writer.Append(*row);
    written = written ? writer.Commit() : (writer.Cancel(), false);
    if (!written && failedPath)
        *failedPath = writer.FailedPath();
    return written;
}

template <typename Order>
void TLog::SortBy(Order order)
{
    std::vector<TLogRowSortKey> keys;
    keys.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        keys.push_back(TLogRowSortKey::Of(m_rows[i], int(i)));
    MergeSortKeys(keys, order);

    TRows sorted;
    sorted.reserve(m_rows.size());
    for (const TLogRowSortKey &key : keys)
        sorted.push_back(std::move(m_rows[std::size_t(key.index)]));
    m_rows.swap(sorted);
}

template <typename Predicate>
void TLog::RemoveRowsIf(Predicate remove)
{
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), remove), m_rows.end());
}

void TLog::SortRows(bool ascending)
{
    SortBy(TLogRowTimeOrder(ascending));
}

void TLog::SortForDatabase()
{
    SortBy(TLogRowDatabaseOrder());
}

void TLog::RemoveStoredDuplicates(const TLog &stored)
{
    if (stored.m_rows.empty())
        return;
    // One hash lookup per row, rows without record numbers included: they all share the
    // number -1, so an index by number alone would compare each with every stored one. Such
    // rows are told apart by their date and time alone, so each stored one matches one row: a
    // second row of the same time (the second pass of an hour that repeats when the clocks go
    // back) is new while only one is stored.
    QHash<TLogRecordKey, int> storedKeys;
    storedKeys.reserve(int(stored.m_rows.size()));
    // A record read again from the SD card's files carries no number: it is the record stored
    // with one when its date, time, type, outcome and names are, each stored row matching one
    // row. (Not the other way: internal memory read on from a bookmark holds records after the
    // files' rows, and in an hour that repeats a record of the second pass has the date, time
    // and texts of the first pass stored from the files.)
    QHash<QString, int> storedNumbered;
    const auto texts = [](const TLogRow &row) {
        return (QStringList{row.DateText(), row.TimeText()} + row.RecordTexts()).join(QChar(0x1f));
    };
    const bool unnumbered = std::any_of(m_rows.cbegin(), m_rows.cend(), [](const TLogRow &row) {
        return row.RecordNo().Value() < 0;
    });
    for (const TLogRow &row : stored.m_rows) {
        const TLogRecordKey key = TLogRecordKey::Of(row);
        if (!key.HasDateTime())
            continue;
        ++storedKeys[key];
        if (unnumbered && key.recordNo >= 0)
            ++storedNumbered[texts(row)];
    }
    RemoveRowsIf([&](const TLogRow &row) {
        const TLogRecordKey key = TLogRecordKey::Of(row);
        if (!key.HasDateTime())
            return false;
        const auto found = storedKeys.find(key);
        if (found != storedKeys.end() && *found > 0) {
            if (key.recordNo < 0)
                --*found;
            return true;
        }
        if (key.recordNo >= 0)
            return false;
        const auto same = storedNumbered.find(texts(row));
        if (same == storedNumbered.end() || *same == 0)
            return false;
        --*same;
        return true;
    });
}

void TLog::RemoveRepeatedRecords()
{
    QSet<TLogRecordKey> seen;
    RemoveRowsIf([&seen](const TLogRow &row) {
        const TLogRecordKey key = TLogRecordKey::Of(row);
        if (key.recordNo < 0 || !key.HasDateTime())
            return false;
        if (seen.contains(key))
            return true;
        seen.insert(key);
        return false;
    });
}

void TLog::RemoveMultiRows()
{
    RemoveRowsIf([](const TLogRow &row) {
        return row.Type().contains(QLatin1String("MULTI"), Qt::CaseInsensitive);
    });
}

void TLog::KeepListedEventTypes()
{
    RemoveRowsIf([](const TLogRow &row) { return !row.IsTest(); });
}

void TLog::KeepDateRange(const QDate &from, const QDate &to)
{
    // An unreadable row date is null and orders before every valid date.
    RemoveRowsIf([&from, &to](const TLogRow &row) {
        const QDate date = row.Date();
        return date < from || date > to;
    });
}

void TLog::ScaleTestResults(double factor)
{
    for (TLogRow &row : m_rows) {
        if (!row.IsTest() || row.IsCalibration())
            continue;
        TConcentration value = row.ResultValue();
        value.SetValue(value.Value() * factor);
        row.SetColumn(TLogRow::ResultColumn, value.ToString(2));
        row.Normalise();
    }
}

void TLog::ApplyStgModel(const TStgParameters &parameters, QList<TStgPoint> *points)
{
    SortRows(true);
    qint64 previous = SecondsSinceEpoch(parameters.lastRecover);
    double level = parameters.initialStg;

    for (TLogRow &row : m_rows) {
        if (!row.IsTest())
            continue;

        const qint64 now = SecondsSinceEpoch(row.LocalDateTime());
        if (now > 0) {
            if (previous <= 0) {
                level = 0.0;
                previous = now;
            } else {
                const qint64 gap = now - previous;
                if (gap < -kToleratedStepBack || gap > kLongestDecayGap) {
                    level = 0.0;
                    previous = now;
                } else if (gap > 0) {
                    level *= std::pow(1.0 - parameters.decay, double(gap / 60));
                    if (std::isnan(level) || level < kLowestStg)
                        level = 0.0;
                    previous = now;
                }
                // A test up to two hours before the previous one counts as simultaneous with it.
            }
        }

        TConcentration value = row.ResultValue();
        double withCarryOver = 0.0;
        if (parameters.mode == TStgParameters::Apply) {
            value.SetValue(value.Value() * (level + 1.0));
            withCarryOver = value.BaseValue();
        } else {
            withCarryOver = value.BaseValue();
            value.SetValue(value.Value() / (level + 1.0));
        }
        row.SetColumn(TLogRow::ResultColumn, value.ToString(2));
        row.Normalise();

        if (points)
            points->append(TStgPoint(row.DateTimeWithOffset(), level));

        if (row.IsCalibration()) {
            bool ok = false;
            const double calFactor = row.FirstName().toDouble(&ok);
            withCarryOver = ok ? withCarryOver * calFactor : 0.0;
        }

        if (withCarryOver >= 0.0 && parameters.attack >= 0.0) {
            const double raised = parameters.attack * (withCarryOver / kStgResultDivisor) + level;
            level = std::isnan(raised) ? 0.0 : std::min(raised, kHighestStg);
        }
    }
}

} // namespace Kestrova
