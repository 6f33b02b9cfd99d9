#ifndef KESTROVA_FOUNDATION_TUNITSOFMEASURE_H
#define KESTROVA_FOUNDATION_TUNITSOFMEASURE_H

#include <QString>

#include <cstdint>

// The concentration units a kiosk result can be shown in. A concentration is
// held in base counts (0.1 ug/L each, 44000 counts = 1 g/100ml); every unit
// has a factor that turns base counts into that unit.
//
// Indexes 0 to 11 are real units; index 12 is the fallback row "UUM" (factor
// 1.0, values are base counts), and every larger index reads that row too.

struct TUnitRow
{
    const char *name;
    double factor;    // value in the unit = base counts x factor
    uint8_t width;    // minimum digit count of the plain text form
    uint8_t decimals; // decimals of the plain text form
};

// Number of rows in the unit table, the fallback row included.
constexpr int UnitTableRows = 13;

// The table row for a unit index; indexes of 12 and more give the fallback row.
const TUnitRow &UnitRow(uint8_t index);

QString UnitName(uint8_t index);
double UnitFactor(uint8_t index);
int UnitWidth(uint8_t index);
int UnitDecimals(uint8_t index);
double UnitResolution(uint8_t index);
double UnitMaximum(uint8_t index);
double UnitMinimum(uint8_t index);

// Base counts to a value in the unit, and back. Neither rounds.
double ToUnit(double base, uint8_t index);
double FromUnit(double value, uint8_t index);

// A value in one unit expressed in another; returned untouched when both are the same.
double ConvertConcentration(double value, uint8_t fromIndex, uint8_t toIndex);

// A unit index as a value type; the settings store it as an integer.
class TUnitsOfMeasure
{
public:
    TUnitsOfMeasure() = default;
    TUnitsOfMeasure(uint8_t index) : index(index) {}

    void Set(uint8_t newIndex) { index = newIndex; }
    uint8_t Get() const { return index; }
    int ToInt() const { return index; }

    QString Name() const { return UnitName(index); }
    double Factor() const { return UnitFactor(index); }
    int Width() const { return UnitWidth(index); }
    int Decimals() const { return UnitDecimals(index); }
    double Resolution() const { return UnitResolution(index); }
    double Maximum() const { return UnitMaximum(index); }
    double Minimum() const { return UnitMinimum(index); }

    bool operator==(TUnitsOfMeasure other) const { return index == other.index; }
    bool operator!=(TUnitsOfMeasure other) const { return index != other.index; }

private:
    uint8_t index = 0;
};

#endif
