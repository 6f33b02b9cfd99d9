/*
 * Checks how a sample system's status is read from XML replies, and how a later reply is merged
 * over an earlier one. Fields found in the new reply replace the old values and the rest stay,
 * while validity is judged afresh from the latest reply. The merge rows therefore all start from
 * the same full kiosk reply and state every field that should result.
 */
#include "records/TSampleSystemStatus.h"

#include <QtTest>

using Kestrova::TSampleSystemStatus;

namespace {

// The temperature is sent in tenths of a degree, so 375 is read as 37.5.
const QByteArray kKioskReply = R"(<sampleSystem.cgi>
<success value="1"/>
<serial value="SS004217"/>
<firmware value="2.0107"/>
<statusFlags value="5"/>
<errors value="0"/>
<currentTemp value="375"/>
<liquid value="3120"/>
</sampleSystem.cgi>
)";

} // namespace

class TestSampleSystemStatus : public QObject
{
    Q_OBJECT

private slots:
    void readsKioskReply();
    void mergesReplies_data();
    void mergesReplies();
};

void TestSampleSystemStatus::readsKioskReply()
{
    TSampleSystemStatus status;
    QVERIFY(!status.IsValid());
    QVERIFY(status.ParseXml(kKioskReply));
    QVERIFY(status.IsValid());
    QCOMPARE(status.Serial(), QStringLiteral("SS004217"));
    QCOMPARE(status.Firmware(), QStringLiteral("2.0107"));
    QCOMPARE(status.StatusFlags(), quint16(5));
    QCOMPARE(status.Errors(), quint16(0));
    QCOMPARE(status.CurrentTemp(), 37.5);
    QCOMPARE(status.Liquid(), 3120u);
}

void TestSampleSystemStatus::mergesReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<uint>("statusFlags");
    QTest::addColumn<uint>("errors");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<uint>("liquid");
    // Every row is read over the kiosk reply above.
    QTest::newRow("negative temperature")
        << QByteArray("<r><serial value=\"S2\"/><currentTemp value=\"-25\"/></r>") << true << "S2"
        << "2.0107" << 5u << 0u << -2.5 << 3120u;
    // Validity depends on a serial in this very reply. The earlier SS004217 is still returned, but
    // it does not make the status valid, although the firmware and errors were updated.
    QTest::newRow("no serial, fields still merged")
        << QByteArray("<r><firmware value=\"2.0200\"/><errors value=\"12\"/></r>") << false
        << "SS004217"
        << "2.0200" << 5u << 12u << 37.5 << 3120u;
    // Only the low 16 bits are kept: 65537 is 65536 + 1 and leaves 1, and -1 becomes 65535.
    QTest::newRow("flags kept to 16 bits") << QByteArray(
        "<r><serial value=\"S2\"/><statusFlags value=\"65537\"/><errors value=\"-1\"/></r>")
                                           << true << "S2"
                                           << "2.0107" << 1u << 65535u << 37.5 << 3120u;
    // An empty serial still counts as present, so the reply is valid. The temperature must be a
    // whole number of tenths, so "37.5" reads 0, and the liquid's -1 reads 0 instead of wrapping
    // as the errors do.
    QTest::newRow("unparsable numbers read 0") << QByteArray(
        "<r><serial value=\"\"/><currentTemp value=\"37.5\"/><liquid value=\"-1\"/></r>")
                                               << true << ""
                                               << "2.0107" << 5u << 0u << 0.0 << 0u;
    QTest::newRow("capitalised serial ignored")
        << QByteArray("<r><Serial value=\"S2\"/></r>") << false << "SS004217"
        << "2.0107" << 5u << 0u << 37.5 << 3120u;
    QTest::newRow("serial without value ignored")
        << QByteArray("<r><serial>S2</serial></r>") << false << "SS004217"
        << "2.0107" << 5u << 0u << 37.5 << 3120u;
    // Values read before the XML breaks are kept, so the serial and liquid are new even though the
    // reply is refused.
    QTest::newRow("malformed after serial")
        << QByteArray("<r><serial value=\"S2\"/><liquid value=\"9\"/></x>") << false << "S2"
        << "2.0107" << 5u << 0u << 37.5 << 9u;
    // The liquid element is cut off before it ends, so its 9 is not taken and 3120 remains.
    QTest::newRow("truncated") << QByteArray("<r><serial value=\"S2\"/><liquid value=\"9") << false
                               << "S2"
                               << "2.0107" << 5u << 0u << 37.5 << 3120u;
    QTest::newRow("raw ampersand")
        << QByteArray("<r><serial value=\"S2\"/><firmware value=\"a&b\"/></r>") << false << "S2"
        << "2.0107" << 5u << 0u << 37.5 << 3120u;
}

void TestSampleSystemStatus::mergesReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QString, serial);
    QFETCH(QString, firmware);
    QFETCH(uint, statusFlags);
    QFETCH(uint, errors);
    QFETCH(double, temperature);
    QFETCH(uint, liquid);
    TSampleSystemStatus status;
    // The first reply makes the status valid, so a row expecting false also proves that a bad
    // second reply withdraws that validity.
    QVERIFY(status.ParseXml(kKioskReply));
    QCOMPARE(status.ParseXml(body), valid);
    QCOMPARE(status.IsValid(), valid);
    QCOMPARE(status.Serial(), serial);
    QCOMPARE(status.Firmware(), firmware);
    QCOMPARE(uint(status.StatusFlags()), statusFlags);
    QCOMPARE(uint(status.Errors()), errors);
    QCOMPARE(status.CurrentTemp(), temperature);
    QCOMPARE(status.Liquid(), liquid);
}

QTEST_GUILESS_MAIN(TestSampleSystemStatus)
#include "tst_samplesystemstatus.moc"
