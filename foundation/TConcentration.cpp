#include "foundation/TConcentration.h"

#include <QRegularExpression>

#include <limits>

namespace {

constexpr uint32_t TextCapacity = 18; // 17 characters and the terminator
constexpr double MaximumBaseCounts = 13200.0;
constexpr long double PowersOfTen[] = {1.0L, 10.0L, 100.0L, 1000.0L};

// Digits, minimum width and decimals of one text form.
struct TTextForm
{
    uint32_t scale; // multiplier of the base count before the unit's factor
    uint8_t width;
    uint8_t decimals;
};

TTextForm PlainForm(const TUnitRow &row)
{
    return {1, row.width, row.decimals};
}

TTextForm PreciseForm(const TUnitRow &row)
{
    // Units written with few digits gain one decimal; raw counts have none to gain.
    if (row.width >= 5)
        return PlainForm(row);
    return {10, uint8_t(row.width + 1), uint8_t(row.decimals + 1)};
}

// The whole number of base counts a text is made from. A fraction never
// reaches the text; values the count cannot hold are clamped, not wrapped.
uint32_t WholeBaseCount(double base)
{
    if (!(base > 0.0)) // negative, zero or not a number
        return 0;
    if (base >= 4294967296.0)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(base);
}

// The form's digits as an integer, rounded half up. Extended precision keeps
// a product that lies just below a half step with the stored factor (22
// counts in g/100ml) below it; in double it would round up.
uint64_t ScaledCount(uint32_t count, const TTextForm &form, const TUnitRow &row)
{
    long double value = static_cast<long double>(count) * form.scale;
    value *= row.factor;
    value *= PowersOfTen[row.decimals];
    return static_cast<uint64_t>(value + 0.5L);
}

void WriteForm(uint32_t count, TFixedTextBuffer &buffer, const TUnitRow &row, const TTextForm &form)
{
    uint64_t k = ScaledCount(count, form, row);
    char reversed[20];
    uint32_t digits = 0;
    do {
        reversed[digits++] = char('0' + k % 10);
        k /= 10;
    } while (k != 0);

    char text[32];
    const uint32_t padding = form.width > digits ? form.width - digits : 0;
    for (uint32_t i = 0; i < padding; ++i)
        text[i] = '0';
    for (uint32_t i = 0; i < digits; ++i)
        text[padding + i] = reversed[digits - 1 - i];

    if (!buffer.Append(text, padding + digits))
        return;
    if (form.decimals > 0 && buffer.length >= form.decimals)
        buffer.Insert(buffer.length - form.decimals, '.');
}

} // namespace

TConcentration &TConcentration::InitFromBase(double baseValue, uint8_t unitIndex)
{
    base = baseValue;
    unit = unitIndex;
    valid = true;
    return *this;
}

TConcentration &TConcentration::InitFromBaseUnits(double baseValue, TUnitsOfMeasure units)
{
    return InitFromBase(baseValue, units.Get());
}

TConcentration &TConcentration::InitCopyWithUnit(const TConcentration &other, uint8_t unitIndex)
{
    return InitFromBase(other.base, unitIndex);
}

TConcentration &TConcentration::InitCopyWithUnits(const TConcentration &other,
                                                  TUnitsOfMeasure units)
{
    return InitFromBase(other.base, units.Get());
}

void TConcentration::Set(double value, uint8_t unitIndex)
{
    InitFromBase(FromUnit(value, unitIndex), unitIndex);
}

void TConcentration::SetInUnits(double value, TUnitsOfMeasure units)
{
    Set(value, units.Get());
}

void TConcentration::SetValue(double value)
{
    base = FromUnit(value, unit);
}

void TConcentration::SetValueIn(double value, uint8_t unitIndex)
{
    base = FromUnit(value, unitIndex);
}

TConcentration TConcentration::MaximumFor(const TConcentration &other)
{
    return TConcentration().InitFromBase(MaximumBaseCounts, other.unit);
}

TConcentration TConcentration::MinimumFor(const TConcentration &other)
{
    return TConcentration().InitFromBase(0.0, other.unit);
}

QString TConcentration::ToString(int mode) const
{
    return FormatConcentrationValue(base, unit, mode);
}

TConcentration TConcentration::Parse(const QString &text, double defaultValue,
                                     TUnitsOfMeasure defaultUnit)
{
    static const QRegularExpression numberEnd(QStringLiteral("([^0-9.])"));

    const QString trimmed = text.trimmed();
    QString numberText = trimmed;
    QString unitText;
    const QRegularExpressionMatch match = numberEnd.match(trimmed);
    if (match.hasMatch()) {
        numberText = trimmed.left(match.capturedStart());
        unitText = trimmed.mid(match.capturedStart()).trimmed();
    }

    TConcentration result;
    bool ok = false;
    const double number = numberText.toDouble(&ok); // C locale: a point, no groups
    if (numberText.isEmpty() || !ok) {
        result.Set(defaultValue, defaultUnit.Get());
        return result;
    }

    uint8_t unitIndex = defaultUnit.Get();
    if (!unitText.isEmpty()) {
        for (int row = 0; row < UnitTableRows; ++row) {
            if (unitText.startsWith(UnitName(uint8_t(row)), Qt::CaseInsensitive)) {
                unitIndex = uint8_t(row);
                break;
            }
        }
    }
    result.Set(number, unitIndex);
    return result;
}

QString FormatConcentrationValue(double base, uint8_t unitIndex, int mode)
{
    if (mode < 0 || mode > 3)
        return QString();

    const TUnitRow &row = UnitRow(unitIndex);
    const uint32_t count = WholeBaseCount(base);
    char storage[TextCapacity];
    TFixedTextBuffer buffer(storage, TextCapacity,
                            TFixedTextBuffer::Fitted | TFixedTextBuffer::KeepTerminated);

    if (mode < 2)
        WriteForm(count, buffer, row, PlainForm(row));
    else
        FormatFixedPoint(count, buffer, row);

    if (mode == 1 || mode == 3) {
        // One character at a time, so a name too long for the text is cut, not lost.
        buffer.Append(" ", 1);
        for (const char *c = row.name; *c != '\0'; ++c)
            buffer.Append(c, 1);
    }

    if (buffer.length > 0 && buffer.text[0] == '.')
        return QLatin1Char('0') + QLatin1String(buffer.text, int(buffer.length));
    return QString::fromLatin1(buffer.text, int(buffer.length));
}

void FormatFixedPoint(uint32_t count, TFixedTextBuffer &buffer, const TUnitRow &row)
{
    WriteForm(count, buffer, row, PreciseForm(row));
}
