/*
 * Tests the kiosk's configuration items at four levels: the fixed table of defaults and limits, a
 * single item, the whole set, and the XML reply that fills a set. The limits tests spell out their
 * figures by hand, while the reply tests expect the table's defaults plus a short list of changes.
 * One such list can both build a reply and check what was read from it. The tests work on local
 * objects, so they share no state and need no order.
 */
#include "records/TConfigItems.h"

#include <QtTest>

using namespace Kestrova;

using TItemValues = QMap<uint, uint>;
// The alias is needed because the macro takes one argument and the comma in QMap<uint, uint> would
// split it. The declaration lets QTest keep such a map in a data column.
Q_DECLARE_METATYPE(TItemValues)

namespace {

QByteArray ItemElement(quint32 index, quint32 value)
{
    return QByteArray("<item value=\"") + QByteArray::number(index) + "\">"
           + QByteArray::number(value) + "</item>";
}

// A full "config.cgi?getAllItems" reply as the kiosk sends it: every item, in index order.
QByteArray KioskReply(const TItemValues &changes)
{
    QByteArray body("<config.cgi>\r\n<success value=\"1\"/>\r\n");
    for (quint32 i = 0; i < kConfigItemCount; ++i)
        body += ItemElement(i, changes.value(i, ConfigItemDefault(i))) + "\r\n";
    return body + "</config.cgi>";
}

// Goes through the whole set, so a value that landed at the wrong index is noticed too. A failed
// check returns from this helper and not from its caller, so it is best called as the last step of
// a test.
void VerifyItems(const TConfigItems &items, const TItemValues &changes)
{
    for (quint32 i = 0; i < kConfigItemCount; ++i) {
        const TConfigItem item = items.Item(i);
        QVERIFY2(item.IsValid() && item.Index() == i, qPrintable(QString::number(i)));
        QCOMPARE(item.UnsignedValue(), changes.value(i, ConfigItemDefault(i)));
    }
}

QList<quint32> Indices(const QList<TConfigItem> &items)
{
    QList<quint32> indices;
    for (const TConfigItem &item : items)
        indices << item.Index();
    return indices;
}

} // namespace

// Qt Test pairs a test with its table by name: the rows of x_data() feed x(), which runs once per
// row. Rename both together, or QFETCH finds no columns.
class TestConfigItems : public QObject
{
    Q_OBJECT

private slots:
    void limitsTableHoldsKioskValues_data();
    void limitsTableHoldsKioskValues();
    void everyDefaultLiesInItsOwnRange();
    void rangeCheckIsInclusiveAndUnsigned_data();
    void rangeCheckIsInclusiveAndUnsigned();
    void itemKeepsValueWhenNewOneIsRefused();
    void indexAbove126GivesSpareInvalidItem();
    void optionWordsFollowAccessLevel_data();
    void optionWordsFollowAccessLevel();
    void namedOptionsReadTheKioskWord_data();
    void namedOptionsReadTheKioskWord();
    void visibleItemsGrowWithAccessLevel_data();
    void visibleItemsGrowWithAccessLevel();
    void appendStopsAtFirstIndexAbove126();
    void applyListStoresOnlyValidItems();
    void readsKioskReply_data();
    void readsKioskReply();
};

void TestConfigItems::limitsTableHoldsKioskValues_data()
{
    // Column types must match the streamed values and the QFETCH types exactly. That is why the
    // numbers below have a u suffix: a plain 0 is an int and does not fit a uint column.
    QTest::addColumn<uint>("index");
    QTest::addColumn<uint>("defaultValue");
    QTest::addColumn<uint>("minimum");
    QTest::addColumn<uint>("maximum");
    QTest::newRow("0") << 0u << 0u << 0u << 0xFFFFFFFFu;
    QTest::newRow("1 first row") << 1u << 2084u << 1870u << 2300u;
    QTest::newRow("9 password") << 9u << 46813u << 1u << 99999u;
    QTest::newRow("10 password") << 10u << 30217u << 1u << 99999u;
    QTest::newRow("13 end of merged rows") << 13u << 0x0A000898u << 0u << 0xFFFFFFFFu;
    QTest::newRow("15 packed") << 15u << 0x98989898u << 0u << 0x99999999u;
    QTest::newRow("17") << 17u << 25000u << 2094u << 25000u;
    QTest::newRow("26 zero row") << 26u << 0u << 0u << 0u;
    QTest::newRow("39 option word") << 39u << 0x2C118881u << 0u << 0xFFFFFFFFu;
    QTest::newRow("50 option word") << 50u << 0x0000011Au << 0u << 0xFFFFFFFFu;
    QTest::newRow("60 end of merged rows") << 60u << 6u << 2u << 8u;
    QTest::newRow("68 subnet mask") << 68u << 0xFFFFFF00u << 0u << 0xFFFFFFFFu;
    QTest::newRow("74") << 74u << 2100u << 2100u << 2300u;
    QTest::newRow("83 TCP port") << 83u << 26000u << 1u << 65535u;
    QTest::newRow("88 password") << 88u << 73015u << 1u << 99999u;
    QTest::newRow("92") << 92u << 0xFFFFFFFFu << 0u << 0xFFFFFFFFu;
    QTest::newRow("95 non-zero minimum") << 95u << 0xC0A801A7u << 1u << 0xFFFFFFFFu;
    QTest::newRow("100 last non-zero row") << 100u << 2u << 0u << 3u;
    QTest::newRow("101 zero row") << 101u << 0u << 0u << 0u;
    QTest::newRow("126 last item") << 126u << 0u << 0u << 0u;
    QTest::newRow("127 no item") << 127u << 0u << 0u << 0u;
    QTest::newRow("4000000000 no item") << 4000000000u << 0u << 0u << 0u;
}

void TestConfigItems::limitsTableHoldsKioskValues()
{
    QFETCH(uint, index);
    QFETCH(uint, defaultValue);
    QFETCH(uint, minimum);
    QFETCH(uint, maximum);
    QCOMPARE(ConfigItemDefault(index), defaultValue);
    QCOMPARE(ConfigItemMinimum(index), minimum);
    QCOMPARE(ConfigItemMaximum(index), maximum);

    // Copied into a local because the set is a temporary that is gone after this statement.
    const TConfigItem item = TConfigItems().Item(index);
    QCOMPARE(item.UnsignedValue(), defaultValue);
    QCOMPARE(item.DefaultValue(), defaultValue);
    QCOMPARE(item.Minimum(), minimum);
    QCOMPARE(item.Maximum(), maximum);
}

void TestConfigItems::everyDefaultLiesInItsOwnRange()
{
    for (quint32 i = 0; i < kConfigItemCount; ++i) {
        QVERIFY2(IsConfigValueInRange(i, ConfigItemDefault(i)), qPrintable(QString::number(i)));
        QCOMPARE(TConfigItem(i).UnsignedValue(), ConfigItemDefault(i));
    }
    // Item 67, the kiosk's own address, lies in the network of its mask (68) and gateway (69).
    QCOMPARE(ConfigItemDefault(67) & ConfigItemDefault(68),
             ConfigItemDefault(69) & ConfigItemDefault(68));
    QVERIFY(ConfigItemDefault(67) != ConfigItemDefault(69));
}

void TestConfigItems::rangeCheckIsInclusiveAndUnsigned_data()
{
    QTest::addColumn<uint>("index");
    QTest::addColumn<uint>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("17 below minimum") << 17u << 2093u << false;
    QTest::newRow("17 at minimum") << 17u << 2094u << true;
    QTest::newRow("17 at maximum") << 17u << 25000u << true;
    QTest::newRow("17 above maximum") << 17u << 25001u << false;
    QTest::newRow("14 above maximum") << 14u << 100000000u << false;
    // Read as signed, this value would be -1 and fall below the minimum of 0, so the comparison
    // has to be unsigned.
    QTest::newRow("0 full word") << 0u << 4294967295u << true;
    QTest::newRow("15 above packed maximum") << 15u << 0x9999999Au << false;
    QTest::newRow("83 zero below minimum") << 83u << 0u << false;
    QTest::newRow("26 only zero") << 26u << 1u << false;
    QTest::newRow("126 zero") << 126u << 0u << true;
    // Zero fits the limits of 0 to 0 that index 127 reports, yet it is refused, because the index
    // counts as well. Item 126 has the same limits and takes the zero.
    QTest::newRow("127 no item") << 127u << 0u << false;
    QTest::newRow("200 no item") << 200u << 5u << false;
}

void TestConfigItems::rangeCheckIsInclusiveAndUnsigned()
{
    QFETCH(uint, index);
    QFETCH(uint, value);
    QFETCH(bool, accepted);
    TConfigItems items;
    QCOMPARE(items.SetValue(index, value), accepted);
    QCOMPARE(items.Value(index), accepted ? value : ConfigItemDefault(index));

    TConfigItem item(index);
    item.SetValue(value);
    QCOMPARE(item.UnsignedValue(), accepted ? value : ConfigItemDefault(index));
    // The two-argument constructor ends differently on refusal: TConfigItem(17, 2093) holds 0,
    // whereas SetValue(2093) on TConfigItem(17) leaves 25000.
    QCOMPARE(TConfigItem(index, value).UnsignedValue(), accepted ? value : 0u);
}

void TestConfigItems::itemKeepsValueWhenNewOneIsRefused()
{
    TConfigItem item(5, 100);
    QVERIFY(item.Assign(6, 11));
    QCOMPARE(item.Index(), 6u);
    QCOMPARE(item.UnsignedValue(), 11u);
    // The result speaks for the index, not the value: it is true although 13 was not taken.
    QVERIFY(item.Assign(6, 13)); // above 12: the index changes, the value stays
    QCOMPARE(item.UnsignedValue(), 11u);

    // An index without an item makes the object invalid but does not overwrite it, so the old
    // index and value can still be read.
    QVERIFY(!item.Assign(127, 1));
    QVERIFY(!item.IsValid());
    QCOMPARE(item.Index(), 6u);
    QCOMPARE(item.UnsignedValue(), 11u);
    item.SetValue(12); // an invalid item takes nothing
    item.ResetToDefault();
    QCOMPARE(item.UnsignedValue(), 11u);
    QCOMPARE(item.DefaultValue(), 0u);

    TConfigItem raw(17);
    // SetRawValue skips the limits of 2094 to 25000. Value() gives the same 32 bits as a signed
    // number, so 0xFFFFFFFF comes out as -1.
    QCOMPARE(raw.SetRawValue(0xFFFFFFFF).Value(), -1);
    QCOMPARE(raw.UnsignedValue(), 0xFFFFFFFFu);
    raw.ResetToDefault();
    QCOMPARE(raw.UnsignedValue(), 25000u);
}

void TestConfigItems::indexAbove126GivesSpareInvalidItem()
{
    TConfigItems items;
    for (const quint32 index : {127u, 200u, 4000000000u}) {
        const TConfigItem item = items.Item(index);
        QCOMPARE(item.Index(), 127u);
        QCOMPARE(item.UnsignedValue(), 0u);
        QVERIFY(!item.IsValid());
        QCOMPARE(items.Value(index), 0u);
    }

    // Writing through one lookup of the spare must not show through the next, nor reach item 5.
    QVERIFY(items.ItemRef(200).Assign(5, 100));
    items.ItemRef(300).SetRawValue(77);
    const TConfigItems &readOnly = items;
    QVERIFY(!readOnly.ItemRef(201).IsValid());
    QCOMPARE(readOnly.ItemRef(201).UnsignedValue(), 0u);
    QCOMPARE(items.ItemRef(127).Index(), 127u);
    QVERIFY(!items.ItemRef(127).IsValid());
    // 264 is the default of item 5, so neither write reached the stored item. The list runs from 0
    // to 126 and leaves the spare out.
    QCOMPARE(items.Value(5), 264u);
    QCOMPARE(items.ToList().size(), 127);

    // The last argument turns off the limit check but not the index check.
    items.SetItem(127, 5, true);
    items.SetItem(5, 5, false);
    QCOMPARE(items.Value(5), 264u);
    items.SetItem(5, 5, true); // unchecked: below the minimum of 44
    QCOMPARE(items.Value(5), 5u);
}

void TestConfigItems::optionWordsFollowAccessLevel_data()
{
    QTest::addColumn<uint>("level");
    QTest::addColumn<uint>("mask");
    QTest::newRow("factory") << 1u << 0x1BEFE3FFu;
    // Level 9 combines the bits 1 and 8 and gets the mask of 1, so the factory bit wins.
    QTest::newRow("factory and distributor") << 9u << 0x1BEFE3FFu;
    QTest::newRow("distributor") << 8u << 0x1BEFE297u;
    QTest::newRow("service") << 64u << 0x1BEFE297u;
    QTest::newRow("basic") << 128u << 0x19CFE097u;
    QTest::newRow("none") << 0u << 0x19CFE097u;
}

void TestConfigItems::optionWordsFollowAccessLevel()
{
    QFETCH(uint, level);
    QFETCH(uint, mask);
    QCOMPARE(ConfigFlagsMaskForLevel(level), mask);
    TConfigItems items;
    // For level 128 this is 0x2C118881 & 0x19CFE097 = 0x08018081.
    QCOMPARE(items.EditableFlags39(level), 0x2C118881u & mask);

    const quint32 dhcp = 0x08000000;
    QVERIFY(items.TestFlags39(dhcp));
    items.SetFlags39(dhcp, false);
    QCOMPARE(items.Value(39), 0x24118881u);
    // Bit 0x1 is still set but the DHCP bit is not: the test needs all the bits asked for, not
    // just one of them.
    QVERIFY(!items.TestFlags39(dhcp | 0x1));
    items.SetFlags39(dhcp | 0x2, true);
    QCOMPARE(items.Value(39), 0x2C118883u);

    QVERIFY(items.TestFlags50(0x11A));
    QVERIFY(!items.TestFlags50(0x11B));
    items.SetFlags50(0x100, false);
    QCOMPARE(items.Value(50), 0x1Au);
}

void TestConfigItems::namedOptionsReadTheKioskWord_data()
{
    QTest::addColumn<uint>("word");
    QTest::addColumn<bool>("dynamicIP");
    QTest::addColumn<bool>("daylightSaving");
    QTest::addColumn<bool>("mirrorsServiceLog");
    // The bits are 0x08000000 for dynamic IP, 0x00800000 for daylight saving and 0x01000000 for
    // the service log. The last one works in reverse: a set bit switches mirroring off, so a word
    // of 0 mirrors the log.
    QTest::newRow("default") << 0x2C118881u << true << false << true;
    QTest::newRow("none") << 0u << false << false << true;
    QTest::newRow("daylight saving") << 0x800000u << false << true << true;
    QTest::newRow("service log not mirrored") << 0x1000000u << false << false << false;
    QTest::newRow("every bit") << 0xFFFFFFFFu << true << true << false;
    QTest::newRow("every bit but the three") << 0xF67FFFFFu << false << false << true;
}

void TestConfigItems::namedOptionsReadTheKioskWord()
{
    QFETCH(uint, word);
    TConfigItems items;
    items.SetItem(39, word, true);
    QTEST(items.DynamicIP(), "dynamicIP");
    QTEST(items.DaylightSaving(), "daylightSaving");
    QTEST(items.MirrorsServiceLogToSD(), "mirrorsServiceLog");
}

void TestConfigItems::visibleItemsGrowWithAccessLevel_data()
{
    // The lists follow the order in which VisibleItems returns the items, which is not sorted. A
    // level with more rights gets the shorter list first and its own items after it.
    const QList<quint32> everyone
        = {4,  6,  9,  11, 12, 13, 14, 29, 30, 31, 32, 33, 34, 35, 36, 37, 39, 40, 41, 42, 43,
           46, 50, 52, 53, 55, 57, 58, 59, 65, 66, 76, 77, 78, 79, 80, 83, 84, 86, 87, 93, 94};
    const QList<quint32> service = {3, 5, 47, 88, 89};
    QTest::addColumn<uint>("level");
    QTest::addColumn<QList<quint32>>("indices");
    QTest::newRow("basic") << 128u << everyone;
    QTest::newRow("service") << 64u << everyone + service;
    QTest::newRow("distributor") << 8u << everyone + service + QList<quint32>{10};
    QTest::newRow("factory") << 1u << everyone + service + QList<quint32>{10, 0, 24, 28, 49, 74};
}

void TestConfigItems::visibleItemsGrowWithAccessLevel()
{
    QFETCH(uint, level);
    QFETCH(QList<quint32>, indices);
    TConfigItems items;
    // Moves item 88 off its default of 73015, so that from service level up the loop below would
    // notice defaults in place of current values.
    items.SetValue(88, 12345);
    const QList<TConfigItem> visible = items.VisibleItems(level);
    QCOMPARE(Indices(visible), indices);
    for (const TConfigItem &item : visible)
        QCOMPARE(item.UnsignedValue(), items.Value(item.Index()));
}

void TestConfigItems::appendStopsAtFirstIndexAbove126()
{
    TConfigItems items;
    QList<TConfigItem> list{TConfigItem(1)};
    // Item 1 was in the list beforehand and stays in front. The 127 ends the call, so 5 is left
    // out although it is a valid index.
    items.AppendConfigItems({83, 39, 127, 5}, list);
    QCOMPARE(Indices(list), QList<quint32>({1, 83, 39}));
}

void TestConfigItems::applyListStoresOnlyValidItems()
{
    TConfigItems items;
    TConfigItem invalid(200);
    invalid.SetRawValue(7);
    TConfigItem unchecked(83);
    // 0 is below item 83's minimum of 1. ApplyList goes by the item's validity and not by the
    // limits, so this 0 is stored, while the 7 of the invalid item is dropped.
    unchecked.SetRawValue(0);
    items.ApplyList({TConfigItem(5, 100), invalid, unchecked});
    QCOMPARE(items.Value(5), 100u);
    QCOMPARE(items.Value(83), 0u);
    QCOMPARE(items.Value(0), 0u);
    QVERIFY(!items.ItemRef(127).IsValid());

    TConfigItems copy;
    copy.ApplyList(items.ToList());
    QCOMPARE(Indices(copy.ToList()), Indices(items.ToList()));
    QCOMPARE(copy.Value(5), 100u);
}

void TestConfigItems::readsKioskReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<TItemValues>("changes");
    QTest::addColumn<bool>("logsError");

    const TItemValues kiosk{
        {9, 1234}, {39, 0x24118881}, {67, 0x0A000032}, {83, 26010}, {88, 99999}};
    QTest::newRow("full kiosk reply") << KioskReply(kiosk) << true << kiosk << false;
    QTest::newRow("single getItem reply") << QByteArray("<config.cgi><success value=\"1\"/>"
                                                        + ItemElement(50, 0x1B) + "</config.cgi>")
                                          << true << TItemValues{{50, 0x1B}} << false;
    QTest::newRow("any root and depth, value with spaces")
        << QByteArray("<reply><items><item value=\"5\">\n  100\n</item></items></reply>") << true
        << TItemValues{{5, 100}} << false;
    // 0 is below the minimum of 1, so the first value survives. The result is true because an item
    // was stored; the next row stores none and gives false.
    QTest::newRow("repeated item, refused second value")
        << QByteArray("<r><item value=\"83\">80</item><item value=\"83\">0</item></r>") << true
        << TItemValues{{83, 80}} << false;
    QTest::newRow("only item 127")
        << QByteArray("<r>" + ItemElement(127, 0) + "</r>") << false << TItemValues{} << false;
    QTest::newRow("hexadecimal value")
        << QByteArray("<r><item value=\"39\">0x10</item></r>") << false << TItemValues{} << false;
    QTest::newRow("negative value")
        << QByteArray("<r><item value=\"0\">-1</item></r>") << false << TItemValues{} << false;
    // A failed number conversion in Qt yields 0, which is itself a valid index, and item 0 accepts
    // any 32-bit value. The conversion's ok flag has to decide, or 77 would land in item 0.
    QTest::newRow("unparsable index does not reach item 0") << QByteArray(
        "<r><item value=\"zero\">77</item><item value=\"\">78</item><item>79</item></r>")
                                                            << false << TItemValues{} << false;
    QTest::newRow("negative index")
        << QByteArray("<r><item value=\"-127\">77</item></r>") << false << TItemValues{} << false;
    QTest::newRow("other element names")
        << QByteArray("<r><Item value=\"5\">100</Item><items value=\"5\">100</items></r>") << false
        << TItemValues{} << false;
    // Items stored before the error stay stored, so a false result does not mean that nothing
    // changed.
    QTest::newRow("malformed after a stored item")
        << QByteArray("<r>" + ItemElement(5, 100) + "<item value=\"6\">11</wrong></r>") << false
        << TItemValues{{5, 100}} << true;
    // 260 would fit the limits of item 83, so a value may count only once its element is closed.
    // Otherwise a cut-off number would be taken for the port.
    QTest::newRow("truncated inside a value")
        << QByteArray("<r>" + ItemElement(5, 100) + "<item value=\"83\">260</ite") << false
        << TItemValues{{5, 100}} << true;
    const QByteArray full = KioskReply(kiosk);
    // Finds item 83, then the end tag after it, and keeps four characters of that tag. Items 9, 39
    // and 67 come earlier in index order and are read, while 83 and 88 stay at their defaults.
    const QByteArray cutInItem83
        = full.left(full.indexOf("</item>", full.indexOf("<item value=\"83\">")) + 4);
    QTest::newRow("full reply cut inside item 83")
        << cutInItem83 << false << TItemValues{{9, 1234}, {39, 0x24118881}, {67, 0x0A000032}}
        << true;
    QTest::newRow("raw ampersand")
        << QByteArray("<r>" + ItemElement(5, 100) + "<item value=\"6\">1&2</item></r>") << false
        << TItemValues{{5, 100}} << true;
    QTest::newRow("empty body") << QByteArray() << false << TItemValues{} << true;
}

void TestConfigItems::readsKioskReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, result);
    QFETCH(TItemValues, changes);
    QFETCH(bool, logsError);

    TConfigItems items;
    // Both items are moved off their defaults first. Rows that do not name them expect the
    // defaults back, even when the reply cannot be read.
    items.SetValue(1, 2000); // a reply is read over fresh defaults
    items.SetValue(83, 1);
    // The message must be announced before the call that logs it. QTest also fails the test when
    // an announced message does not appear, so this checks the logging too.
    if (logsError)
        QTest::ignoreMessage(QtDebugMsg, "Error Reading config.cgi");
    QCOMPARE(items.ParseXml(body), result);
    VerifyItems(items, changes);
}

// Supplies a main() without a GUI, so no display is needed. The moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestConfigItems)
#include "tst_configitems.moc"
