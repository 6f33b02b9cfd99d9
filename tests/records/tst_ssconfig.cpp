/*
 * Checks the 40-entry configuration table that is filled from a sampleSystem.cgi reply: its
 * defaults, its limits, and how ParseXml treats good, odd and broken XML. The rows of the data
 * slot each become one reply through Reply, and the slot of the same name parses it into a table
 * of marker values. The return value of ParseXml and the valid flag are compared separately,
 * because a reply can read well and still store nothing. The slots share no state.
 */
#include "records/TSSConfig.h"
#include "records/TSSConfigItem.h"

#include <QtTest>

using namespace Kestrova;

namespace {

QByteArray Reply(const QByteArray &items)
{
    return "<sampleSystem.cgi><success value=\"1\"/>" + items + "</sampleSystem.cgi>";
}

} // namespace

class TestSSConfig : public QObject
{
    Q_OBJECT

private slots:
    void startsAtTableDefaultsNotValid()
    {
        const TSSConfig config;
        QVERIFY(!config.IsValid());
        QCOMPARE(config.Value(4), quint16(700));
        QCOMPARE(config.Value(6), quint16(386));
        QCOMPARE(config.Value(25), quint16(974));
        // Index 16 starts at 0 although its minimum is 32, so the limits are not applied to
        // defaults. Index 40 is one past the end and reads as 0.
        QCOMPARE(config.Value(16), quint16(0));
        QCOMPARE(config.Value(40), quint16(0));
        QCOMPARE(TSSConfig::Minimum(16), quint16(32));
        QCOMPARE(TSSConfig::Maximum(8), quint16(50000));
    }

    // Each row: the reply's items, the result, then index and expected value pairs; every
    // other item keeps its marker value 7 set before the parse.
    void readsItemsClampedIntoTheirLimits_data()
    {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QList<int>>("expected");

        QTest::newRow("below minimum")
            << QByteArray(R"(<item value="6">100</item>)") << true << QList<int>{6, 280};
        QTest::newRow("character item")
            << QByteArray(R"(<item value="16">0</item>)") << true << QList<int>{16, 32};
        // The value is cut to 16 bits before the limits apply: 70000 - 65536 = 4464.
        QTest::newRow("low 16 bits")
            << QByteArray(R"(<item value="4">70000</item>)") << true << QList<int>{4, 4464};
        QTest::newRow("above maximum")
            << QByteArray(R"(<item value="10">500</item>)") << true << QList<int>{10, 100};
        QTest::newRow("several") << QByteArray(
            R"(<item value="0">12</item><item value="39">65535</item>)")
                                 << true << QList<int>{0, 12, 39, 65535};
        QTest::newRow("index 40 ignored")
            << QByteArray(R"(<item value="40">5</item>)") << false << QList<int>{};
        QTest::newRow("no items") << QByteArray() << false << QList<int>{};
        QTest::newRow("text not a number")
            << QByteArray(R"(<item value="2">x</item>)") << false << QList<int>{};
        QTest::newRow("index not a number")
            << QByteArray(R"(<item value="b">5</item>)") << false << QList<int>{};
        // The one row where the result and the valid flag differ: ParseXml returns true, yet the
        // empty list means IsValid must stay false.
        QTest::newRow("negative index reads but stores nothing")
            << QByteArray(R"(<item value="-1">5</item>)") << true << QList<int>{};
        QTest::newRow("names match case")
            << QByteArray(R"(<Item value="2">5</Item>)") << false << QList<int>{};
    }
    void readsItemsClampedIntoTheirLimits()
    {
        QFETCH(QByteArray, items);
        QFETCH(bool, result);
        QFETCH(QList<int>, expected);

        TSSConfig config;
        // SetValue stores 7 even at index 16, below its minimum of 32, and leaves the valid flag
        // alone; the checks below rely on both.
        for (quint32 i = 0; i < TSSConfig::kItemCount; ++i)
            config.SetValue(i, 7);
        QCOMPARE(config.ParseXml(Reply(items)), result);
        QCOMPARE(config.IsValid(), !expected.isEmpty());
        for (quint32 i = 0; i < TSSConfig::kItemCount; ++i) {
            // The list is flat, so only a hit at an even position is an index. With {0, 12, 39,
            // 65535}, 0 is found at position 0 and wants 12, while 12 is found at position 1, a
            // value, and wants the marker.
            const int at = expected.indexOf(int(i));
            const int want = at >= 0 && at % 2 == 0 ? expected.at(at + 1) : 7;
            QCOMPARE(int(config.Value(i)), want);
        }
    }

    void keepsEarlierItemsAndValidFlagWhenTheXmlBreaks()
    {
        TSSConfig config;
        QVERIFY(config.ParseXml(Reply(R"(<item value="2">9</item>)")));
        // The messages must be announced before the parse that prints them, and the test fails if
        // either one does not appear.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error Reading element: "));
        QTest::ignoreMessage(QtDebugMsg, "Error Reading sampleSystem.cgi");
        // Item 3 is complete and gets stored. The text ends inside item 4, so that one keeps its
        // default of 700.
        QVERIFY(
            !config.ParseXml(R"(<sampleSystem.cgi><item value="3">11</item><item value="4">1)"));
        QVERIFY(config.IsValid());
        QCOMPARE(config.Value(2), quint16(9));
        QCOMPARE(config.Value(3), quint16(11));
        QCOMPARE(config.Value(4), quint16(700));
    }

    void itemIsValidOnlyForTheFortyIndices()
    {
        QVERIFY(TSSConfigItem(39, 5).valid);
        QVERIFY(!TSSConfigItem(40, 5).valid);
        QVERIFY(!TSSConfigItem().valid);
    }
};

QTEST_GUILESS_MAIN(TestSSConfig)
#include "tst_ssconfig.moc"
