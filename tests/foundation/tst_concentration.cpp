/*
 * Tests concentrations that are held as a base count and shown in units picked by index, where a
 * value in a unit is the base count times the unit's factor. The table test pins factors, widths
 * and decimals, and the later tests build on them: conversion, setters, comparison, text output
 * and parsing. Text output is checked twice, against fixed texts and against integer arithmetic
 * that does not round, over a long run of counts. The helpers at the top supply that arithmetic
 * and compare the digits without building a second text.
 */
#include "foundation/TConcentration.h"
#include "foundation/TUnitsOfMeasure.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The tolerance is absolute up to 1 and relative above it: 1e-9 for an expected 0.08, but 5.5e-6
// for 5500. A value that is not a number fails, since the comparison is then false.
bool closeTo(double actual, double expected)
{
    return std::fabs(actual - expected) <= 1e-9 * std::max(1.0, std::fabs(expected));
}

// floor(count x scale x factor x 10^decimals + 1/2) with the stored double
// factor taken as the exact binary fraction it is: no rounding anywhere.
quint64 exactScaledCount(quint64 count, quint64 scale, double factor, int decimals)
{
    // frexp gives a mantissa from 0.5 up to 1, and a double holds 53 significant bits, so scaling
    // by 2^53 leaves a whole number and loses nothing. For 1/44000 the exponent is -15 and the
    // shift 68. The largest product in the sweep, 53 bits times 200000, 10 and 1000, stays below
    // 2^86 and so fits in 128 bits.
    int exponent = 0;
    const double mantissa = std::frexp(factor, &exponent);
    const unsigned __int128 numerator = static_cast<unsigned __int128>(std::ldexp(mantissa, 53));
    const int shift = 53 - exponent; // factor == numerator / 2^shift
    unsigned __int128 product = numerator * count * scale;
    for (int i = 0; i < decimals; ++i)
        product *= 10;
    // Half of the divisor 2^shift, added before the shift cuts off the fraction, rounds halves up.
    // The shift has to be at least 1, which holds for factors below 2^53.
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    return static_cast<quint64>((product + half) >> shift);
}

// Whether text is k written with the given decimals and zero-padded to the
// given digits, with a "0" in front when it would begin with the point.
// Reads the text in place: the sweep below checks millions of texts.
bool isScaledText(const QString &text, quint64 k, int width, int decimals)
{
    const int point = text.indexOf(QLatin1Char('.'));
    // With 3 decimals the point of "0.080" must be at 5 - 1 - 3 = 1. With no decimals there must
    // be no point at all.
    if (decimals == 0 ? point != -1 : point != text.size() - 1 - decimals)
        return false;
    quint64 value = 0;
    int digits = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('.'))
            continue;
        if (!c.isDigit())
            return false;
        value = value * 10 + quint64(c.digitValue());
        ++digits;
    }
    // Starts at 1 because zero still takes one digit; the loop adds one for each further power of
    // ten.
    int needed = 1;
    for (quint64 rest = k / 10; rest != 0; rest /= 10)
        ++needed;
    int expectedDigits = std::max(width, needed);
    // For k = 80 with width 3 and 3 decimals, padding gives "080", the point would come first, and
    // the extra "0" makes "0.080" with four digits. For k = 1000 four digits are already there, so
    // "1.000" gets none.
    if (expectedDigits == decimals)
        ++expectedDigits; // the "0" put in front of a leading point
    return value == k && digits == expectedDigits;
}

} // namespace

class tst_Concentration : public QObject
{
    Q_OBJECT

private slots:
    void unitTableRowsAndFallback_data();
    void unitTableRowsAndFallback();
    void convertsBetweenUnitsWithoutRounding();
    void settersKeepOrConvertTheQuantity();
    void comparesBaseValuesOnly();
    void formatsTextForms_data();
    void formatsTextForms();
    void formatMatchesExactArithmeticOverWholeRange_data();
    void formatMatchesExactArithmeticOverWholeRange();
    void fixedPointStaysInsideItsBuffer();
    void parsesNumberAndUnitText_data();
    void parsesNumberAndUnitText();
};

// The maximum column is the base range top of 13200 times the factor: 13200 / 44000 = 0.3 and
// 13200 x 0.1 = 1320. The resolution is one step of the last decimal shown, so 3 decimals give
// 0.001. Width counts digits without the point. The order of the rows matters, as other tests here
// refer to units by these indexes.
void tst_Concentration::unitTableRowsAndFallback_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<double>("maximum");

    const double f44000 = 1.0 / 44000.0, f4400 = 1.0 / 4400.0;
    QTest::newRow("g/100ml") << 0 << "g/100ml" << f44000 << 3 << 3 << 0.001 << 0.3;
    QTest::newRow("% BAC") << 1 << "% BAC" << f44000 << 3 << 3 << 0.001 << 0.3;
    QTest::newRow("Promille w/w") << 2 << "Promille w/w" << f4400 << 3 << 2 << 0.01 << 3.0;
    QTest::newRow("Promille w/v") << 3 << "Promille w/v" << f4400 << 3 << 2 << 0.01 << 3.0;
    QTest::newRow("mg/mL") << 4 << "mg/mL" << f4400 << 3 << 2 << 0.01 << 3.0;
    QTest::newRow("g/L") << 5 << "g/L" << f4400 << 3 << 2 << 0.01 << 3.0;
    QTest::newRow("mg/100mL") << 6 << "mg/100mL" << 1.0 / 44.0 << 3 << 0 << 1.0 << 300.0;
    QTest::newRow("ug/L") << 7 << "ug/L" << 0.1 << 4 << 0 << 1.0 << 1320.0;
    QTest::newRow("ug/100mL") << 8 << "ug/100mL" << 0.01 << 3 << 0 << 1.0 << 132.0;
    QTest::newRow("mg/L") << 9 << "mg/L" << 0.0001 << 3 << 2 << 0.01 << 1.32;
    QTest::newRow("g/210L") << 10 << "g/210L" << f44000 << 3 << 3 << 0.001 << 0.3;
    QTest::newRow("g/230L") << 11 << "g/230L" << f44000 << 3 << 3 << 0.001 << 0.3;
    // Indexes from 12 up share one fallback row with factor 1, so the base count is shown as it
    // is. 255 is the largest index a uint8_t can hold.
    QTest::newRow("fallback 12") << 12 << "UUM" << 1.0 << 5 << 0 << 1.0 << 13200.0;
    QTest::newRow("fallback 200") << 200 << "UUM" << 1.0 << 5 << 0 << 1.0 << 13200.0;
    QTest::newRow("fallback 255") << 255 << "UUM" << 1.0 << 5 << 0 << 1.0 << 13200.0;
}

void tst_Concentration::unitTableRowsAndFallback()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(double, factor);
    QFETCH(int, width);
    QFETCH(int, decimals);
    QFETCH(double, resolution);
    QFETCH(double, maximum);

    const TUnitsOfMeasure units(static_cast<uint8_t>(index));
    // The index given is kept even when the fallback row serves it: 200 stays 200 and does not
    // become 12.
    QCOMPARE(units.ToInt(), index);
    QCOMPARE(units.Name(), name);
    QCOMPARE(units.Factor(), factor); // the exact stored double
    QCOMPARE(units.Width(), width);
    QCOMPARE(units.Decimals(), decimals);
    QCOMPARE(units.Resolution(), resolution);
    QVERIFY(closeTo(units.Maximum(), maximum));
    QCOMPARE(units.Minimum(), 0.0);
    QCOMPARE(UnitName(units.Get()), name);
}

void tst_Concentration::convertsBetweenUnitsWithoutRounding()
{
    TConcentration c;
    // 3520 is used throughout because it comes out even in many units: 3520 / 44000 = 0.08 and
    // 3520 / 44 = 80.
    c.InitFromBase(3520, 0);
    QVERIFY(closeTo(c.ValueIn(0), 0.08));
    QVERIFY(closeTo(c.ValueIn(2), 0.8));
    QVERIFY(closeTo(c.ValueIn(6), 80));
    QVERIFY(closeTo(c.ValueIn(7), 352));
    QVERIFY(closeTo(c.ValueIn(8), 35.2));
    QCOMPARE(c.ValueIn(200), 3520.0);

    QCOMPARE(ConvertConcentration(1.0, 7, 7), 1.0);
    // Goes through the base count: 0.8 x 4400 = 3520, then 3520 x 0.1 = 352.
    QVERIFY(closeTo(ConvertConcentration(0.8, 2, 7), 352.0));
    // Both indexes are different but fall back to factor 1, so the number must come out unchanged.
    QCOMPARE(ConvertConcentration(123.5, 12, 250), 123.5);
    // A fraction of a base count survives a round trip.
    QVERIFY(closeTo(FromUnit(ToUnit(0.25, 9), 9), 0.25));
}

void tst_Concentration::settersKeepOrConvertTheQuantity()
{
    TConcentration c;
    QVERIFY(!c.IsValid());

    c.Set(0.08, 0);
    QVERIFY(c.IsValid());
    QVERIFY(closeTo(c.BaseValue(), 3520));
    QCOMPARE(c.Unit().Get(), uint8_t(0));

    // Changing the unit only changes how the same quantity is shown.
    c.SetUnit(7);
    QVERIFY(closeTo(c.BaseValue(), 3520));
    QVERIFY(closeTo(c.Value(), 352));

    c.SetValue(100); // in its own unit, ug/L
    QVERIFY(closeTo(c.BaseValue(), 1000));
    // The value is read in the unit passed in, 0.5 / 0.0001 = 5000, but the object keeps its own
    // unit 7. Set, by contrast, takes over the unit along with the value.
    c.SetValueIn(0.5, 9);
    QVERIFY(closeTo(c.BaseValue(), 5000));
    QCOMPARE(c.Unit().Get(), uint8_t(7));

    TConcentration unset;
    unset.SetValue(3);
    QVERIFY(!unset.IsValid()); // setting a bare value does not make it valid

    // The limits take their unit from the argument and not its quantity, and their base values are
    // the same whatever the unit.
    const TConcentration max = TConcentration::MaximumFor(c);
    QVERIFY(max.IsValid());
    QCOMPARE(max.BaseValue(), 13200.0);
    QCOMPARE(max.Unit().Get(), uint8_t(7));
    const TConcentration min = TConcentration::MinimumFor(c);
    QCOMPARE(min.BaseValue(), 0.0);
    QCOMPARE(min.Unit().Get(), uint8_t(7));

    TConcentration copy;
    copy.InitCopyWithUnits(c, TUnitsOfMeasure(2));
    QVERIFY(copy.IsValid());
    QCOMPARE(copy.BaseValue(), c.BaseValue());
    QCOMPARE(copy.Unit().Get(), uint8_t(2));
}

void tst_Concentration::comparesBaseValuesOnly()
{
    TConcentration a, b;
    a.InitFromBase(3520, 0);
    b.InitFromBase(3520, 9);
    QVERIFY(a == b); // units take no part
    QVERIFY(a >= b && a <= b && !(a < b) && !(a > b));

    // Half a count is enough to order two values, so comparison must not round to whole counts
    // first, as the text output does.
    b.SetBaseValue(3520.5);
    QVERIFY(a < b && b > a && !(a == b));

    // Follows the usual floating-point rule that not-a-number is unequal even to itself, so an
    // object can't be assumed equal to itself.
    TConcentration nan;
    nan.InitFromBase(std::numeric_limits<double>::quiet_NaN(), 0);
    QVERIFY(!(nan == nan));
    QVERIFY(!(nan < a) && !(nan > a));
}

void tst_Concentration::formatsTextForms_data()
{
    QTest::addColumn<double>("base");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");

    // The four texts belong to modes 0 to 3: plain, with unit name, with one more decimal, and
    // with both. The extra decimal also widens the padding by one digit, so "080" becomes "080.0".
    // The fallback unit has no finer form, and its modes 0 and 2 give the same text.
    struct Row
    {
        int unit;
        const char *m0, *m1, *m2, *m3;
    };
    const Row rows3520[] = {
        {0, "0.080", "0.080 g/100ml", "0.0800", "0.0800 g/100ml"},
        {9, "0.35", "0.35 mg/L", "0.352", "0.352 mg/L"},
        {6, "080", "080 mg/100mL", "080.0", "080.0 mg/100mL"},
        {8, "035", "035 ug/100mL", "035.2", "035.2 ug/100mL"},
        {7, "0352", "0352 ug/L", "0352.0", "0352.0 ug/L"},
        {12, "03520", "03520 UUM", "03520", "03520 UUM"},
        {200, "03520", "03520 UUM", "03520", "03520 UUM"},
    };
    for (const Row &r : rows3520) {
        const char *texts[] = {r.m0, r.m1, r.m2, r.m3};
        for (int mode = 0; mode < 4; ++mode)
            QTest::addRow("3520 unit %d mode %d", r.unit, mode)
                << 3520.0 << r.unit << mode << texts[mode];
    }

    QTest::newRow("zero g/100ml") << 0.0 << 0 << 0 << "0.000";
    QTest::newRow("range top g/100ml") << 13200.0 << 0 << 0 << "0.300";
    QTest::newRow("one g/100ml plain") << 44000.0 << 0 << 0 << "1.000";
    QTest::newRow("one g/100ml precise") << 44000.0 << 0 << 2 << "1.0000";
    // 22 / 44000 is 0.0005, exactly half a step on paper, but the stored factor is slightly too
    // small and the result falls to 0.000. The next row has ten times finer steps, so the same
    // count gives a clear 5 and "0.0005".
    QTest::newRow("half step just below with stored factor") << 22.0 << 0 << 0 << "0.000";
    QTest::newRow("half step precise") << 22.0 << 0 << 2 << "0.0005";
    QTest::newRow("ug/L 5 rounds half up") << 5.0 << 7 << 0 << "0001";
    QTest::newRow("ug/L 15 rounds half up") << 15.0 << 7 << 0 << "0002";
    // 50 x 0.0001 is 0.005, half a step, and rounds up; 49 gives 0.0049 and rounds down.
    QTest::newRow("mg/L 50") << 50.0 << 9 << 0 << "0.01";
    QTest::newRow("mg/L 49") << 49.0 << 9 << 0 << "0.00";
    QTest::newRow("more digits than the minimum") << 123456.0 << 12 << 0 << "123456";
    QTest::newRow("fraction of a count dropped") << 3520.9 << 0 << 1 << "0.080 g/100ml";
    // Modes outside 0 to 3 give an empty text, not a fallback to mode 0.
    QTest::newRow("mode 4") << 3520.0 << 0 << 4 << "";
    QTest::newRow("mode -1") << 3520.0 << 0 << -1 << "";
    // Values no count can hold are clamped, never wrapped.
    QTest::newRow("negative clamps to 0") << -3520.0 << 0 << 0 << "0.000";
    QTest::newRow("not a number clamps to 0")
        << std::numeric_limits<double>::quiet_NaN() << 12 << 0 << "00000";
    QTest::newRow("2^32 clamps to top") << 4294967296.0 << 12 << 1 << "4294967295 UUM";
    QTest::newRow("huge clamps to top") << 1e300 << 12 << 2 << "4294967295";
    // Ten times this count no longer fits in 32 bits, so the scaling needs a wider type. The value
    // is 42949672.95, which rounds up to 42949673.0 at one decimal.
    QTest::newRow("top precise does not wrap") << 4294967295.0 << 8 << 2 << "42949673.0";
    // 17 characters at most: the name is cut at the end of the text.
    QTest::newRow("name cut at 17 characters") << 3520.0 << 2 << 3 << "0.800 Promille w/";
    // 4 characters for the number, a space and 12 for the name make exactly 17; one more decimal
    // in the row above costs the name its last letter.
    QTest::newRow("name just fits") << 3520.0 << 2 << 1 << "0.80 Promille w/w";
}

void tst_Concentration::formatsTextForms()
{
    QFETCH(double, base);
    QFETCH(int, unit);
    QFETCH(int, mode);
    QFETCH(QString, text);

    // The free function and the class method must agree on every row, clamped and cut texts
    // included.
    QCOMPARE(FormatConcentrationValue(base, static_cast<uint8_t>(unit), mode), text);
    TConcentration c;
    c.InitFromBase(base, static_cast<uint8_t>(unit));
    QCOMPARE(c.ToString(mode), text);
}

void tst_Concentration::formatMatchesExactArithmeticOverWholeRange_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("precise");
    // Units 1, 10 and 11 share every column of row 0, and 3 to 5 those of
    // row 2 (pinned by unitTableRowsAndFallback), so one of each is swept.
    for (int unit : {0, 2}) {
        QTest::addRow("unit %d plain", unit) << unit << false;
        QTest::addRow("unit %d precise", unit) << unit << true;
    }
}

void tst_Concentration::formatMatchesExactArithmeticOverWholeRange()
{
    QFETCH(int, unit);
    QFETCH(bool, precise);

    const uint8_t index = static_cast<uint8_t>(unit);
    // The precise form has one more digit and one more decimal than the table row. This holds for
    // the units swept here but not for the fallback unit, so adding index 12 to the rows would
    // need another rule.
    const int decimals = UnitDecimals(index);
    const int width = UnitWidth(index) + (precise ? 1 : 0);
    const int shown = decimals + (precise ? 1 : 0);
    for (quint64 n = 0; n <= 200000; ++n) {
        // The scale of 10 stands for the extra decimal, so the table's own decimals are passed on
        // unchanged. For 3520 in unit 2, precise, k is 3520 x 10 x 100 / 4400 = 800, which must
        // read "0.800".
        const quint64 k = exactScaledCount(n, precise ? 10 : 1, UnitFactor(index), decimals);
        const QString actual = FormatConcentrationValue(double(n), index, precise ? 2 : 0);
        if (!isScaledText(actual, k, width, shown))
            QFAIL(qPrintable(
                QStringLiteral("base %1: got %2, exact arithmetic gives %3 with %4 decimals")
                    .arg(n)
                    .arg(actual)
                    .arg(k)
                    .arg(shown)));
    }
}

void tst_Concentration::fixedPointStaysInsideItsBuffer()
{
    // Guard bytes around a small buffer catch any write past its capacity.
    char storage[16];
    std::memset(storage, '#', sizeof storage);
    TFixedTextBuffer small(storage + 4, 4,
                           TFixedTextBuffer::Fitted | TFixedTextBuffer::KeepTerminated);
    FormatFixedPoint(3520, small, UnitRow(0)); // "0800" needs 5 places with the terminator
    QVERIFY(!small.LastWriteFitted());
    // A text that does not fit is refused whole: no leading digits are left behind, and the
    // terminator stands at the start.
    QCOMPARE(small.length, 0u);
    QCOMPARE(storage[4], '\0');
    // The buffer covers places 4 to 7. Places 5 to 7 are left out because a refused write may
    // still have touched them.
    for (int i : {0, 1, 2, 3, 8, 9, 10})
        QCOMPARE(storage[i], '#');

    // Digits go after what the buffer already holds.
    char text[18];
    TFixedTextBuffer buffer(text, sizeof text,
                            TFixedTextBuffer::Fitted | TFixedTextBuffer::KeepTerminated);
    buffer.Append("x=", 2);
    // Called directly, this writes the finer form without a unit name: 0.352, where mode 0 shows
    // 0.35.
    FormatFixedPoint(3520, buffer, UnitRow(9));
    QVERIFY(buffer.LastWriteFitted());
    QCOMPARE(QByteArray(text), QByteArray("x=0.352"));
}

// The expected base is the number divided by the factor of the unit found: 0.125 x 44000 = 5500.
// Defaults differ from the unit named in the text where possible, so that a name that was not
// recognised shows up.
void tst_Concentration::parsesNumberAndUnitText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("defaultUnit");
    QTest::addColumn<double>("base");
    QTest::addColumn<int>("unit");

    QTest::newRow("value with unit") << "0.125 g/100ml" << 9 << 5500.0 << 0;
    QTest::newRow("unit case ignored, no space") << "0.5MG/l" << 0 << 5000.0 << 9;
    QTest::newRow("no unit takes default") << "0.25" << 0 << 11000.0 << 0;
    QTest::newRow("unknown unit takes default") << "0.25 furlongs" << 0 << 11000.0 << 0;
    QTest::newRow("surrounding white space") << "  352 ug/L \t" << 0 << 3520.0 << 7;
    QTest::newRow("mg/L not taken for an earlier name") << "1.32 mg/L" << 0 << 13200.0 << 9;
    QTest::newRow("g/210L not taken for g/L") << "0.3 g/210L" << 0 << 13200.0 << 10;
    QTest::newRow("fallback name") << "17 uum" << 0 << 17.0 << 12;
    QTest::newRow("empty") << "" << 7 << 0.0 << 7;
    QTest::newRow("letters") << "abc" << 7 << 0.0 << 7;
    QTest::newRow("minus sign ends the number") << "-1" << 2 << 0.0 << 2;
    // A second point spoils the whole number: the result is 0 and not 1.2.
    QTest::newRow("two points") << "1.2.3" << 2 << 0.0 << 2;
    // Reading stops at the "e", leaving 1. The rest, "e3 ug/L", is no unit name, so the default
    // applies, and 1 / 0.1 gives 10 and not 10000.
    QTest::newRow("exponent ends the number") << "1e3 ug/L" << 7 << 10.0 << 7;
}

void tst_Concentration::parsesNumberAndUnitText()
{
    QFETCH(QString, text);
    QFETCH(int, defaultUnit);
    QFETCH(double, base);
    QFETCH(int, unit);

    const TConcentration c
        = TConcentration::Parse(text, 0, TUnitsOfMeasure(static_cast<uint8_t>(defaultUnit)));
    // Parsing marks the result valid even for empty text or letters, so validity can't tell a
    // typed zero from text that held no number.
    QVERIFY(c.IsValid());
    QVERIFY2(closeTo(c.BaseValue(), base), qPrintable(QString::number(c.BaseValue(), 'g', 17)));
    QCOMPARE(c.Unit().ToInt(), unit);
}

QTEST_APPLESS_MAIN(tst_Concentration)
#include "tst_concentration.moc"
