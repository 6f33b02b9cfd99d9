/*
 * Converts concentrations between units by way of base counts, using one table of factors and text
 * formats. The free functions read the table through UnitRow, which bounds the index, so they need
 * no range check of their own.
 */
#include "foundation/TUnitsOfMeasure.h"

namespace {

// Base counts that make up the top of every unit's range (0.3 g/100ml).
constexpr double MaximumBaseCounts = 13200.0;

// The factors are the doubles nearest to the fractions; the compiler rounds
// each quotient correctly.
const TUnitRow UnitTable[UnitTableRows] = {
    {"g/100ml", 1.0 / 44000.0, 3, 3},
    {"% BAC", 1.0 / 44000.0, 3, 3},
    {"Promille w/w", 1.0 / 4400.0, 3, 2},
    {"Promille w/v", 1.0 / 4400.0, 3, 2},
    {"mg/mL", 1.0 / 4400.0, 3, 2},
    {"g/L", 1.0 / 4400.0, 3, 2},
    {"mg/100mL", 1.0 / 44.0, 3, 0},
    {"ug/L", 0.1, 4, 0},
    {"ug/100mL", 0.01, 3, 0},
    {"mg/L", 0.0001, 3, 2},
    {"g/210L", 1.0 / 44000.0, 3, 3},
    {"g/230L", 1.0 / 44000.0, 3, 3},
    {"UUM", 1.0, 5, 0},
};

} // namespace

const TUnitRow &UnitRow(uint8_t index)
{
    // Index 200, for instance, reads row 12.
    return UnitTable[index < UnitTableRows ? index : UnitTableRows - 1];
}

QString UnitName(uint8_t index)
{
    return QString::fromLatin1(UnitRow(index).name);
}

double UnitFactor(uint8_t index)
{
    return UnitRow(index).factor;
}

int UnitWidth(uint8_t index)
{
    return UnitRow(index).width;
}

int UnitDecimals(uint8_t index)
{
    return UnitRow(index).decimals;
}

double UnitResolution(uint8_t index)
{
    // Indexed by the row's decimals, so a table row may have 0 to 3 of them; more would need
    // another entry here.
    static const double resolutions[] = {1.0, 0.1, 0.01, 0.001};
    return resolutions[UnitRow(index).decimals];
}

double UnitMaximum(uint8_t index)
{
    // For row 0 this is 13200 / 44000 = 0.3, for ug/L 13200 x 0.1 = 1320.
    return MaximumBaseCounts * UnitRow(index).factor;
}

double UnitMinimum(uint8_t)
{
    return 0.0;
}

double ToUnit(double base, uint8_t index)
{
    return base * UnitRow(index).factor;
}

double FromUnit(double value, uint8_t index)
{
    return value / UnitRow(index).factor;
}

double ConvertConcentration(double value, uint8_t fromIndex, uint8_t toIndex)
{
    // Dividing and multiplying again could change the last bits of the value. Between units, 0.08
    // g/100ml becomes 3520 counts and then 0.8 g/L.
    if (fromIndex == toIndex)
        return value;
    return value / UnitRow(fromIndex).factor * UnitRow(toIndex).factor;
}
