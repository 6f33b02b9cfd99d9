/*
 * Checks checksum, range, division, scaling, hex parsing, byte-string, table and quadratic helpers
 * against results worked out by hand or by native 32-bit arithmetic. Most checks are table-driven:
 * a slot ending in _data fills rows, and the slot of the same name without the suffix fetches one
 * row, calls the helper and compares. Output variables start with values that no correct result
 * would leave behind, so a helper that forgets to write them is noticed. Byte strings travel in
 * QByteArray and reach the helpers through the two Bytes overloads. The slots share no state
 * beyond the constant table kColours, so they can run alone or in any order.
 */
#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <limits>

#include "devicelib/bytestring.h"
#include "devicelib/checksum.h"
#include "devicelib/keytable.h"
#include "devicelib/numeric.h"

namespace {

// Temporaries and const arrays bind here, which allows Bytes(ThreeBytes(a)) as a source operand:
// the temporary lives until the end of the full expression, so the pointer is good for that one
// call and must not be stored.
const uint8_t *Bytes(const QByteArray &bytes)
{
    return reinterpret_cast<const uint8_t *>(bytes.constData());
}

// Non-const data() first detaches an implicitly shared array. Writing through this pointer
// therefore leaves alone the array it was copied from, such as b after accumulator = b.
uint8_t *Bytes(QByteArray &bytes)
{
    return reinterpret_cast<uint8_t *>(bytes.data());
}

// The low three bytes of a value as a big-endian byte string, and back.
QByteArray ThreeBytes(uint32_t value)
{
    // Without the padding to six digits a small value would give fewer bytes: 5 prints as "5", is
    // padded to "000005" and becomes 00 00 05.
    return QByteArray::fromHex(QByteArray::number(value & 0xFFFFFF, 16).rightJustified(6, '0'));
}

uint32_t FromThreeBytes(const QByteArray &bytes)
{
    return bytes.toHex().toUInt(nullptr, 16);
}

// Key 7 and the text "red" each occur twice with different partners, so the lookups show that the
// first match wins. The lookups get no length, so the entry with the null text has to stay last as
// the end mark.
const TKeyTextEntry kColours[] = {
    {3, "red"}, {7, "green"}, {-2, "blue"}, {7, "lime"}, {9, "red"}, {0, nullptr},
};

} // namespace

// Qt Test pairs slots by name: it runs X_data first and then X once for each row. Renaming one of
// a pair without the other cuts the test off from its rows.
class TestNumeric : public QObject
{
    Q_OBJECT

private slots:
    void sumsBytesIntoChecksum_data();
    void sumsBytesIntoChecksum();
    void computesParityOfEveryByte();
    void testsCircularRanges_data();
    void testsCircularRanges();
    void dividesWithoutTrapping_data();
    void dividesWithoutTrapping();
    void takesAbsoluteValues();
    void scalesToUnsignedWithinTable_data();
    void scalesToUnsignedWithinTable();
    void parsesHexDigits_data();
    void parsesHexDigits();
    void doesByteStringArithmetic_data();
    void doesByteStringArithmetic();
    void agreesWithNativeArithmetic();
    void copiesOverlappingBytesBackward();
    void looksUpTables();
    void solvesQuadratics_data();
    void solvesQuadratics();
};

void TestNumeric::sumsBytesIntoChecksum_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("checksum");

    QTest::newRow("empty") << QByteArray() << 0xFFFFFFFFu;
    // The expected value is the complement of the 32-bit sum: 1 + 2 + 3 = 6, and ~6 is 0xFFFFFFF9.
    QTest::newRow("01 02 03") << QByteArray::fromHex("010203") << 0xFFFFFFF9u;
    QTest::newRow("255 bytes FF") << QByteArray(255, '\xFF') << ~uint(255 * 255);
    // 300 * 255 = 76500 no longer fits in 16 bits, so this row fails if the sum is kept in a
    // 16-bit variable. The 255-byte row stays below that at 65025.
    QTest::newRow("300 bytes FF") << QByteArray(300, '\xFF') << ~uint(300 * 255);
}

void TestNumeric::sumsBytesIntoChecksum()
{
    QFETCH(QByteArray, bytes);
    QFETCH(uint, checksum);

    QCOMPARE(ByteSumChecksum16(Bytes(bytes), uint16_t(bytes.size())), uint32_t(checksum));
    // The 8-bit variant takes its length as uint8_t, where 300 would turn into 44, so longer rows
    // are left to the 16-bit variant.
    if (bytes.size() <= 255)
        QCOMPARE(ByteSumChecksum8(Bytes(bytes), uint8_t(bytes.size())), uint32_t(checksum));
}

void TestNumeric::computesParityOfEveryByte()
{
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and the loop
    // would not end. The expected parity is 1 for an odd number of set bits: 7 has three, giving
    // 1.
    for (uint32_t byte = 0; byte < 256; ++byte)
        QCOMPARE(ParityOfByte(uint8_t(byte)), uint8_t(qPopulationCount(byte) % 2));
}

void TestNumeric::testsCircularRanges_data()
{
    QTest::addColumn<uint>("value");
    QTest::addColumn<uint>("low");
    QTest::addColumn<uint>("high");
    QTest::addColumn<bool>("inside");

    QTest::newRow("below") << 5u << 10u << 20u << false;
    QTest::newRow("low is inside") << 10u << 10u << 20u << true;
    QTest::newRow("middle") << 15u << 10u << 20u << true;
    QTest::newRow("high is outside") << 20u << 10u << 20u << false;
    // With low above high the range runs through the end of the 16-bit numbers and on from 0: 22
    // to 65535, then 0 and 1. High itself stays outside, as in the plain case.
    QTest::newRow("wrapped, above low") << 23u << 22u << 2u << true;
    QTest::newRow("wrapped, below high") << 1u << 22u << 2u << true;
    QTest::newRow("wrapped, at high") << 2u << 22u << 2u << false;
    QTest::newRow("wrapped, gap") << 10u << 22u << 2u << false;
    // Equal bounds mean an empty range, not the full circle, so even the bound itself is outside.
    QTest::newRow("empty range") << 7u << 7u << 7u << false;
    QTest::newRow("wrapped at the 16-bit end") << 65535u << 65000u << 10u << true;
}

void TestNumeric::testsCircularRanges()
{
    QFETCH(uint, value);
    QFETCH(uint, low);
    QFETCH(uint, high);
    QFETCH(bool, inside);
    QCOMPARE(InCircularRange(uint16_t(value), uint16_t(low), uint16_t(high)), inside);
}

void TestNumeric::dividesWithoutTrapping_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("quotient");
    QTest::addColumn<int>("remainder");

    const int min = std::numeric_limits<int32_t>::min();
    QTest::newRow("plain") << 7 << 2 << 3 << 1;
    // The remainder takes the sign of the dividend, so that b * quotient + remainder gives a
    // again: 2 * -3 + -1 = -7.
    QTest::newRow("negative truncates towards zero") << -7 << 2 << -3 << -1;
    QTest::newRow("by minus one") << 9 << -1 << -9 << 0;
    // The true quotient 2147483648 does not fit in int32_t, and the plain C++ division would be
    // undefined. The row expects the wrapped value and remainder 0.
    QTest::newRow("smallest by minus one wraps") << min << -1 << min << 0;
    // Division by zero has a defined result here: quotient 0, with the dividend handed back as the
    // remainder.
    QTest::newRow("by zero") << 5 << 0 << 0 << 5;
}

void TestNumeric::dividesWithoutTrapping()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, quotient);
    QFETCH(int, remainder);

    // No row expects 123 or 456, so an output the call leaves unwritten fails the comparison.
    int32_t q = 123;
    int32_t r = 456;
    DivModSigned(a, b, q, r);
    QCOMPARE(q, quotient);
    QCOMPARE(r, remainder);

    // A negative operand would become a huge unsigned number with a different quotient, so only
    // the rows 7 / 2 and 5 / 0 also go through the unsigned variant.
    if (a >= 0 && b >= 0) {
        uint32_t uq = 123;
        uint32_t ur = 456;
        DivModUnsigned(uint32_t(a), uint32_t(b), uq, ur);
        QCOMPARE(uq, uint32_t(quotient));
        QCOMPARE(ur, uint32_t(remainder));
    }
}

void TestNumeric::takesAbsoluteValues()
{
    QCOMPARE(AbsInt(0), 0u);
    QCOMPARE(AbsInt(-5), 5u);
    QCOMPARE(AbsInt(5), 5u);
    // The result has to be unsigned, since the magnitude of the smallest int is one more than the
    // largest int.
    QCOMPARE(AbsInt(std::numeric_limits<int32_t>::min()), 2147483648u);
}

void TestNumeric::scalesToUnsignedWithinTable_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<uint>("decimals");
    QTest::addColumn<uint>("scaled");

    // The value is multiplied by a power of ten and rounded: 1.234 * 100 = 123.4 becomes 123,
    // while 0.0125 * 1000 = 12.5 in the row for three decimals becomes 13.
    QTest::newRow("two decimals") << 1.234f << 2u << 123u;
    QTest::newRow("rounds half up") << 2.5f << 0u << 3u;
    QTest::newRow("three decimals") << 0.0125f << 3u << 13u;
    QTest::newRow("small negative rounds to 0") << -0.4f << 0u << 0u;
    QTest::newRow("negative becomes 0") << -3.0f << 1u << 0u;
    // The decimals index a table that ends at 3, so larger values are clamped: 7 scales by 1000
    // and 1.5 becomes 1500. The next row does the same with the largest uint.
    QTest::newRow("decimals past table count as 3") << 1.5f << 7u << 1500u;
    QTest::newRow("largest index counts as 3") << 2.0f << 0xFFFFFFFFu << 2000u;
    // Converting a NaN or an out-of-range float to an integer is undefined in C++, so these last
    // rows pin down fixed answers: 0 for NaN and the largest uint32_t for anything too big.
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 1u << 0u;
    QTest::newRow("beyond 32 bits") << 1e10f << 0u << 0xFFFFFFFFu;
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 2u << 0xFFFFFFFFu;
}

void TestNumeric::scalesToUnsignedWithinTable()
{
    QFETCH(float, x);
    QFETCH(uint, decimals);
    QFETCH(uint, scaled);

    QCOMPARE(ScaleToUnsigned(x, decimals), uint32_t(scaled));
    // The same clamp is applied to the expected power, so rows with large indexes also check that
    // PowerOfTen stays inside its table.
    QCOMPARE(PowerOfTen(decimals), float(std::pow(10.0, qMin(decimals, 3u))));
}

void TestNumeric::parsesHexDigits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("offset");
    QTest::addColumn<uint>("count");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("value");

    QTest::newRow("mixed case") << QByteArray("1A2b") << 0u << 4u << true << 0x1A2Bu;
    QTest::newRow("from offset") << QByteArray("xx7F00") << 2u << 2u << true << 0x7Fu;
    // A failed parse still shifts once for the digit it stopped at: 1 and 2 give 0x12, then G adds
    // an empty low digit, which makes 0x120 and not 0x12.
    QTest::newRow("stops at non-digit, shifted")
        << QByteArray("12G4") << 0u << 4u << false << 0x120u;
    // The terminating zero counts as a non-digit, so with four digits wanted and two present the
    // result is 0xAB0 and false.
    QTest::newRow("stops at the end of the text")
        << QByteArray("AB") << 0u << 4u << false << 0xAB0u;
    QTest::newRow("no digits wanted") << QByteArray("zz") << 0u << 0u << true << 0u;
    QTest::newRow("eight digits") << QByteArray("DEADBEEF") << 0u << 8u << true << 0xDEADBEEFu;
}

void TestNumeric::parsesHexDigits()
{
    QFETCH(QByteArray, text);
    QFETCH(uint, offset);
    QFETCH(uint, count);
    QFETCH(bool, ok);
    QFETCH(uint, value);

    // The row that wants no digits expects 0, which shows that the output is overwritten even when
    // nothing is read.
    uint32_t read = 0xFFFF;
    QCOMPARE(ParseHexDigits(text.constData(), offset, count, read), ok);
    QCOMPARE(read, uint32_t(value));

    // Each character of the row's text, digit or not, is also run through IsHexChar and compared
    // with membership in the 22 accepted characters.
    for (char c : text)
        QCOMPARE(IsHexChar(c, true), QByteArray("0123456789ABCDEFabcdef").contains(c));
    // The second argument decides whether lower-case letters count, and upper-case ones are
    // accepted either way.
    QVERIFY(IsHexChar('F', false));
    QVERIFY(!IsHexChar('f', false));
    QVERIFY(!IsHexChar('G', true));
}

void TestNumeric::doesByteStringArithmetic_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<QByteArray>("sum");
    QTest::addColumn<QByteArray>("difference");
    QTest::addColumn<int>("comparison");

    // sum = b + a, difference = b - a, comparison of a against b.
    QTest::newRow("carry") << QByteArray::fromHex("0001") << QByteArray::fromHex("00FF")
                           << QByteArray::fromHex("0100") << QByteArray::fromHex("00FE")
                           << int(kBytesLess);
    QTest::newRow("borrow") << QByteArray::fromHex("00FF") << QByteArray::fromHex("0100")
                            << QByteArray::fromHex("01FF") << QByteArray::fromHex("0001")
                            << int(kBytesLess);
    // Here b is smaller than a, so the difference wraps: 00FF - 0100 is -1, which is FFFF in two
    // bytes.
    QTest::newRow("greater by first byte")
        << QByteArray::fromHex("0100") << QByteArray::fromHex("00FF") << QByteArray::fromHex("01FF")
        << QByteArray::fromHex("FFFF") << int(kBytesGreater);
    // 0001 + FFFF needs a 17th bit. The result keeps the operand length, so the carry is dropped
    // and 0000 remains.
    QTest::newRow("carry out lost")
        << QByteArray::fromHex("0001") << QByteArray::fromHex("FFFF") << QByteArray::fromHex("0000")
        << QByteArray::fromHex("FFFE") << int(kBytesLess);
    QTest::newRow("equal") << QByteArray::fromHex("123456") << QByteArray::fromHex("123456")
                           << QByteArray::fromHex("2468AC") << QByteArray::fromHex("000000")
                           << int(kBytesEqual);
}

void TestNumeric::doesByteStringArithmetic()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(QByteArray, sum);
    QFETCH(QByteArray, difference);
    QFETCH(int, comparison);
    // One length serves both operands, so a and b must have the same size in every row.
    const uint8_t length = uint8_t(a.size());

    QByteArray accumulator = b;
    AddBytes(Bytes(a), Bytes(accumulator), length);
    QCOMPARE(accumulator.toHex(), sum.toHex());
    // The second operand is overwritten with the result, so it has to be reloaded from b before
    // the subtraction.
    accumulator = b;
    SubtractBytes(Bytes(a), Bytes(accumulator), length);
    QCOMPARE(accumulator.toHex(), difference.toHex());
    QCOMPARE(CompareBytes(Bytes(a), Bytes(b), length), comparison);
}

// Three-byte strings against 32-bit arithmetic on the same values, masked to 24 bits.
void TestNumeric::agreesWithNativeArithmetic()
{
    // The fixed seed makes each run use the same pairs, so a failure can be repeated.
    QRandomGenerator random(20240517);
    for (int i = 0; i < 2000; ++i) {
        const uint32_t a = random.generate() & 0xFFFFFF;
        // Two random 24-bit values almost never coincide, so every fourth round makes them equal
        // on purpose. Otherwise the equal result of CompareBytes would go practically untested.
        const uint32_t b = (i % 4 == 0) ? a : random.generate() & 0xFFFFFF;

        QByteArray value = ThreeBytes(b);
        AddBytes(Bytes(ThreeBytes(a)), Bytes(value), 3);
        QCOMPARE(FromThreeBytes(value), (b + a) & 0xFFFFFF);
        value = ThreeBytes(b);
        SubtractBytes(Bytes(ThreeBytes(a)), Bytes(value), 3);
        QCOMPARE(FromThreeBytes(value), (b - a) & 0xFFFFFF);
        value = ThreeBytes(b);
        ShiftBytesLeft(Bytes(value), 3);
        // The mask drops the bit shifted out at the top: 0x800001 becomes 0x000002. The right
        // shift further down needs no mask, because b has only 24 bits.
        QCOMPARE(FromThreeBytes(value), (b << 1) & 0xFFFFFF);
        value = ThreeBytes(b);
        ShiftBytesRight(Bytes(value), 3);
        QCOMPARE(FromThreeBytes(value), b >> 1);
        QCOMPARE(CompareBytes(Bytes(ThreeBytes(a)), Bytes(ThreeBytes(b)), 3),
                 a < b   ? int(kBytesLess)
                 : a > b ? int(kBytesGreater)
                         : int(kBytesEqual));
    }
}

void TestNumeric::copiesOverlappingBytesBackward()
{
    QByteArray buffer("abcdefgh");
    // Source and target overlap by three bytes, with the target higher. Copying from the last byte
    // down keeps "abcde" whole, while a copy from the front would reread bytes it had already
    // written and leave "abababah".
    CopyBytesBackward(Bytes(buffer), Bytes(buffer) + 2, 5);
    QCOMPARE(buffer, QByteArray("ababcdeh"));
}

void TestNumeric::looksUpTables()
{
    const char *const names[] = {"zero", nullptr, "two"};
    QCOMPARE(TableEntryOrDefault(0, names, 3), "zero");
    QCOMPARE(TableEntryOrDefault(2, names, 3), "two");
    // A null entry inside the table and an index outside it, on either side, give the same empty
    // string, so callers get no null pointer.
    QCOMPARE(TableEntryOrDefault(1, names, 3), "");
    QCOMPARE(TableEntryOrDefault(3, names, 3), "");
    QCOMPARE(TableEntryOrDefault(-1, names, 3), "");

    QCOMPARE(LookupTextByKey(kColours, 7), "green");
    QCOMPARE(LookupTextByKey(kColours, -2), "blue");
    // Key 0 is also the key of the end mark. The lookup must stop there before comparing keys, or
    // it would return the mark's null text.
    QCOMPARE(LookupTextByKey(kColours, 0), "");
    QCOMPARE(LookupTextByKey(kColours, 4), "");
    QCOMPARE(LookupKeyByText(kColours, "red"), 3);
    QCOMPARE(LookupKeyByText(kColours, "lime"), 7);
    // Texts match only as a whole and in the same case. A miss, or a null text, gives -1, so a
    // table entry with key -1 could not be told from a miss.
    QCOMPARE(LookupKeyByText(kColours, "Red"), -1);
    QCOMPARE(LookupKeyByText(kColours, "re"), -1);
    QCOMPARE(LookupKeyByText(kColours, nullptr), -1);
}

void TestNumeric::solvesQuadratics_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("c");
    QTest::addColumn<double>("d");
    QTest::addColumn<double>("root1");
    QTest::addColumn<double>("root2");

    QTest::newRow("x^2 - 3x + 2") << 1.0 << -3.0 << 2.0 << 0.0 << 2.0 << 1.0;
    // The equation solved is ax^2 + bx + c = d, so d is taken from the constant: 5 - 3 = 2 gives
    // the same roots as the row above.
    QTest::newRow("constant moved by d") << 1.0 << -3.0 << 5.0 << 3.0 << 2.0 << 1.0;
    // Root 1 is the one with the plus sign before the square root, not the larger one: (0 + 8) /
    // -4 = -2.
    QTest::newRow("negative a") << -2.0 << 0.0 << 8.0 << 0.0 << -2.0 << 2.0;
    // The discriminant is -4, so both roots are NaN. QCOMPARE accepts two NaNs as equal, which a
    // plain == would not.
    QTest::newRow("no real root") << 1.0 << 0.0 << 1.0 << 0.0 << qQNaN() << qQNaN();
}

void TestNumeric::solvesQuadratics()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, c);
    QFETCH(double, d);
    QFETCH(double, root1);
    QFETCH(double, root2);

    // No row has 0 as a root, so an output left unwritten is noticed.
    double first = 0;
    double second = 0;
    QuadraticRoots(a, b, c, d, first, second);
    QCOMPARE(first, root1);
    QCOMPARE(second, root2);
    QCOMPARE(QuadraticRoot1(a, b, c, d), root1);
    QCOMPARE(QuadraticRoot2(a, b, c, d), root2);
}

QTEST_APPLESS_MAIN(TestNumeric)
#include "tst_numeric.moc"
