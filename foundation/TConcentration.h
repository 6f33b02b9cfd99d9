#ifndef KESTROVA_FOUNDATION_TCONCENTRATION_H
#define KESTROVA_FOUNDATION_TCONCENTRATION_H

#include "foundation/TFixedTextBuffer.h"
#include "foundation/TUnitsOfMeasure.h"

#include <QMetaType>
#include <QString>

#include <cstdint>

// An alcohol concentration: a quantity in base counts, with the unit in which
// it is shown and entered. The unit never changes the quantity; only the
// base value takes part in comparisons.
class TConcentration
{
public:
    TConcentration() = default;

    TConcentration &InitFromBase(double baseValue, uint8_t unitIndex);
    TConcentration &InitFromBaseUnits(double baseValue, TUnitsOfMeasure units);
    TConcentration &InitCopyWithUnit(const TConcentration &other, uint8_t unitIndex);
    TConcentration &InitCopyWithUnits(const TConcentration &other, TUnitsOfMeasure units);

    // A value given in a unit; the unit becomes the value's own.
    void Set(double value, uint8_t unitIndex);
    void SetInUnits(double value, TUnitsOfMeasure units);
    // A value given in the value's own unit, or in another; unit and valid flag stay.
    void SetValue(double value);
    void SetValueIn(double value, uint8_t unitIndex);

    void SetBaseValue(double baseValue) { base = baseValue; }
    double BaseValue() const { return base; }

    // Change how the value is shown; the quantity is not converted.
    void SetUnit(uint8_t unitIndex) { unit = unitIndex; }
    void SetUnitOfMeasure(TUnitsOfMeasure units) { unit = units.Get(); }
    TUnitsOfMeasure Unit() const { return TUnitsOfMeasure(unit); }

    double Value() const { return ToUnit(base, unit); }
    double ValueIn(uint8_t unitIndex) const { return ToUnit(base, unitIndex); }
    bool IsValid() const { return valid; }

    // The top (13200 base counts) and bottom (0) of the range, in another value's unit.
    static TConcentration MaximumFor(const TConcentration &other);
    static TConcentration MinimumFor(const TConcentration &other);

    bool operator>(const TConcentration &other) const { return base > other.base; }
    bool operator>=(const TConcentration &other) const { return base >= other.base; }
    bool operator<(const TConcentration &other) const { return base < other.base; }
    bool operator<=(const TConcentration &other) const { return base <= other.base; }
    bool operator==(const TConcentration &other) const { return base == other.base; }

    // Text form of the value in its own unit; see FormatConcentrationValue.
    QString ToString(int mode) const;

    // Reads "<number> [unit]". The number ends at the first character that is
    // neither a digit nor a point; the unit is the first table name the rest
    // begins with (case ignored), else the default unit. Text without a
    // readable number gives the default value in the default unit.
    static TConcentration Parse(const QString &text, double defaultValue,
                                TUnitsOfMeasure defaultUnit);

private:
    double base = 0.0;
    uint8_t unit = 0;
    bool valid = false;
};

Q_DECLARE_METATYPE(TConcentration)

// Text forms of a base value in a unit:
//   0 plain: the value with the unit's decimals, zero-padded to its minimum digits ("0.080");
//   1 plain, a space and the unit's name ("0.080 g/100ml");
//   2 precise: one decimal more than the plain form ("0.0800"), the plain form for "UUM";
//   3 precise, a space and the unit's name.
// Any other mode gives empty text. Fractions of a base count are dropped first;
// base values below 0 or of 2^32 counts and more are clamped into that range.
QString FormatConcentrationValue(double base, uint8_t unitIndex, int mode);

// Appends the digits of the precise form of a whole base count to the buffer,
// zero-padded to the form's minimum digits, and puts the point in front of its
// decimals. Never writes past the buffer's capacity.
void FormatFixedPoint(uint32_t count, TFixedTextBuffer &buffer, const TUnitRow &row);

#endif
