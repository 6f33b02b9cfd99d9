/*
 * Checks the record number as a value that counts round a ring from 0 to 7695, with -1 for
 * unknown. Construction limits the range, stepping and adding wrap round it, and comparing uses
 * the plain signed value without regard to the wrap.
 */
#include "records/TLogRecordNo.h"

#include <QtTest>

using namespace Kestrova;

class TestLogRecordNo : public QObject
{
    Q_OBJECT

private slots:
    void keepsOnlyRingNumbers_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("kept");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("7695") << 7695 << 7695;
        // The first number outside the ring becomes unknown; it is not wrapped to 0 as it is when
        // stepping or adding.
        QTest::newRow("7696") << 7696 << -1;
        QTest::newRow("-1") << -1 << -1;
        QTest::newRow("-2") << -2 << -1;
        QTest::newRow("int min") << std::numeric_limits<int>::min() << -1;
        QTest::newRow("int max") << std::numeric_limits<int>::max() << -1;
    }
    void keepsOnlyRingNumbers()
    {
        QFETCH(int, given);
        QFETCH(int, kept);
        const TLogRecordNo number(given);
        QCOMPARE(number.Value(), kept);
        QCOMPARE(number.IsValid(), kept >= 0);
    }

    void stepsAroundTheRing_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("next");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("7694") << 7694 << 7695;
        QTest::newRow("7695 wraps") << 7695 << 0;
        QTest::newRow("unknown starts at 0") << -1 << 0;
    }
    void stepsAroundTheRing()
    {
        QFETCH(int, start);
        QFETCH(int, next);

        TLogRecordNo prefix(start);
        QCOMPARE((++prefix).Value(), next);
        QCOMPARE(prefix.Value(), next);

        TLogRecordNo postfix(start);
        // Next() hands back the number as it was and then moves on, like a postfix increment,
        // while ++ gives the new one.
        QCOMPARE(postfix.Next().Value(), start);
        QCOMPARE(postfix.Value(), next);
    }

    void addsWithSignedRemainder_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("sum");
        QTest::newRow("7690 + 10") << 7690 << 10 << 4;
        QTest::newRow("7695 + 1") << 7695 << 1 << 0;
        QTest::newRow("-1 + 1") << -1 << 1 << 0;
        QTest::newRow("0 + 7696") << 0 << 7696 << 0;
        QTest::newRow("0 + 0") << 0 << 0 << 0;
        // The remainder takes the sign of the sum, and += stores it as it is: 3 - 5 leaves -2, a
        // value the constructor would have turned into -1.
        QTest::newRow("3 - 5 keeps the sign") << 3 << -5 << -2;
        // The sum is 2147491342, beyond an int, so it has to be formed in a wider type; its
        // remainder is 7198.
        QTest::newRow("no overflow at int max")
            << 7695 << std::numeric_limits<int>::max()
            << int((7695LL + std::numeric_limits<int>::max()) % 7696);
    }
    void addsWithSignedRemainder()
    {
        QFETCH(int, start);
        QFETCH(int, step);
        QFETCH(int, sum);

        const TLogRecordNo number(start);
        QCOMPARE(number.Add(step), sum);
        // Add only calculates; the number itself changes with += alone.
        QCOMPARE(number.Value(), TLogRecordNo(start).Value());

        TLogRecordNo changed(start);
        changed += step;
        QCOMPARE(changed.Value(), sum);
    }

    void comparesSignedValues()
    {
        QVERIFY(TLogRecordNo(-1) < TLogRecordNo(0));
        QVERIFY(TLogRecordNo(7695) > TLogRecordNo(3));
        // Both are outside the ring, so both hold -1 and are equal.
        QVERIFY(TLogRecordNo(7696) == TLogRecordNo(-5));
        QVERIFY(TLogRecordNo(5) <= TLogRecordNo(5) && TLogRecordNo(5) >= TLogRecordNo(5));
    }
};

QTEST_GUILESS_MAIN(TestLogRecordNo)
#include "tst_logrecordno.moc"
