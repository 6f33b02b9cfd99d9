/*
 * Checks the login key arithmetic against worked values, with rows that sit on the edges of the
 * 16-bit and 32-bit ranges. One test covers LoginKeyTransform; the other runs LoginAnswer and
 * LoginAnswerMixed on the same inputs, so a row states both results. A _data slot fills the table,
 * and QtTest runs the slot of the matching name once per row.
 */
#include "foundation/loginanswer.h"

#include <QtTest>

using Kestrova::TLoginConstants;

// QFETCH takes the constants out of a QVariant, which needs the type declared to Qt here.
Q_DECLARE_METATYPE(TLoginConstants)

namespace {

TLoginConstants Constants(uint16_t factoryOffset, uint16_t factoryMultiplier, uint16_t factoryMask,
                          uint16_t pinOffset, uint16_t keyOffset)
{
    TLoginConstants constants;
    constants.factoryOffset = factoryOffset;
    constants.factoryMultiplier = factoryMultiplier;
    constants.factoryMask = factoryMask;
    constants.pinOffset = pinOffset;
    constants.keyOffset = keyOffset;
    return constants;
}

} // namespace

class TestLoginAnswer : public QObject
{
    Q_OBJECT

private slots:
    void transformsFactoryKeyModulo65536_data();
    void transformsFactoryKeyModulo65536();
    void multipliesTruncatedPinByWholeKeySumIn32Bits_data();
    void multipliesTruncatedPinByWholeKeySumIn32Bits();
};

void TestLoginAnswer::transformsFactoryKeyModulo65536_data()
{
    QTest::addColumn<uint>("key");
    QTest::addColumn<TLoginConstants>("constants");
    QTest::addColumn<uint>("answer");
    QTest::newRow("placeholders leave the key") << 4321u << TLoginConstants() << 4321u;
    // 5 - 10 wraps to 65531; times 3 is 196593, which is 65521 modulo 65536; XOR 0x00FF gives
    // 65294.
    QTest::newRow("offset wraps below zero") << 5u << Constants(10, 3, 0x00FF, 0, 0) << 65294u;
    // 65535 x 65535 = 4294836225 = 0xFFFE0001 does not fit a signed 32-bit int, to which uint16_t
    // operands promote. The low 16 bits are 1.
    QTest::newRow("product beyond a signed int") << 0xFFFFu << Constants(0, 0xFFFF, 0, 0, 0) << 1u;
    QTest::newRow("mask flips every bit") << 0u << Constants(0, 7, 0xFFFF, 0, 0) << 0xFFFFu;
}

void TestLoginAnswer::transformsFactoryKeyModulo65536()
{
    QFETCH(uint, key);
    QFETCH(TLoginConstants, constants);
    QFETCH(uint, answer);
    QCOMPARE(uint(Kestrova::LoginKeyTransform(uint16_t(key), constants)), answer);
}

void TestLoginAnswer::multipliesTruncatedPinByWholeKeySumIn32Bits_data()
{
    QTest::addColumn<uint>("pin");
    QTest::addColumn<uint>("key");
    QTest::addColumn<uint>("mix");
    QTest::addColumn<TLoginConstants>("constants");
    QTest::addColumn<uint>("answer");
    QTest::addColumn<uint>("mixed");
    QTest::newRow("plain product")
        << 1234u << 100u << 0u << TLoginConstants() << 123400u << 123400u;
    // 65535 x 65536: the key sum keeps its 17th bit, so the answer's low half is 0, not the
    // product of a truncated sum.
    QTest::newRow("key sum carries into bit 16")
        << 0u << 0xFFFFu << 0x1234u << Constants(0, 1, 0, 1, 1) << 0xFFFF0000u << 0xFFFF1234u;
    // 65531 x 131070 = 8589148170, taken modulo 2^32.
    QTest::newRow("product beyond 32 bits")
        << 5u << 0xFFFFu << 0xFFFFu << Constants(0, 1, 0, 10, 0xFFFF) << 4294180874u
        << (4294180874u ^ 0xFFFFu);
    // 3 - 4 wraps to 65535 before the multiplication, so the answer is 65535 x 2 = 131070, and XOR
    // with the mix 1 gives 131071.
    QTest::newRow("PIN difference wraps")
        << 3u << 2u << 1u << Constants(0, 1, 0, 4, 0) << 131070u << 131071u;
}

void TestLoginAnswer::multipliesTruncatedPinByWholeKeySumIn32Bits()
{
    QFETCH(uint, pin);
    QFETCH(uint, key);
    QFETCH(uint, mix);
    QFETCH(TLoginConstants, constants);
    QFETCH(uint, answer);
    QFETCH(uint, mixed);
    QCOMPARE(uint(Kestrova::LoginAnswer(uint16_t(pin), uint16_t(key), constants)), answer);
    QCOMPARE(
        uint(Kestrova::LoginAnswerMixed(uint16_t(pin), uint16_t(key), uint16_t(mix), constants)),
        mixed);
}

QTEST_GUILESS_MAIN(TestLoginAnswer)
#include "tst_loginanswer.moc"
