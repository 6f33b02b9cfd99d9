/*
 * Tests the records kept as JSON in columns of the Devices table: the log bookmark, the network
 * settings and the update state, along with the counter of update attempts. Data goes from a log
 * row or the configuration items into a record, out as JSON text and back in. Where the written
 * form matters, Python reads it and reports the type of each value. The tests run under one fixed
 * clock, set before the first and cleared after the last.
 */
#include "foundation/TKVSettingsBase.h"
#include "records/TConfigItems.h"
#include "records/TLastLogRecord.h"
#include "records/TLogRow.h"
#include "records/TNetworkConfig.h"
#include "records/TUpdateState.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace Kestrova;

namespace {

// Reads JSON text with Python's json module and lists every key with its JSON type and value,
// so the text the Devices columns receive is checked by a reader independent of Qt.
QByteArray ReadWithPython(const QJsonObject &object)
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        return QByteArray();
    QProcess process;
    // The type name stands next to each value, so the number 5 and the text "5" come out
    // differently, and a port written as 26000.0 would show as float. Sorted keys give a fixed
    // text to compare with.
    process.start(
        python,
        {"-c",
         "import json, sys\n"
         "o = json.load(sys.stdin)\n"
         "print(json.dumps({k: [type(v).__name__, v] for k, v in o.items()}, sort_keys=True))\n"});
    // Indented text, as the Devices columns store it.
    process.write(QJsonDocument(object).toJson());
    // json.load reads to the end of its input, so without this Python would wait until the
    // time-out.
    process.closeWriteChannel();
    // A failure is returned as text, which then fails the caller's comparison and shows Python's
    // own error there.
    if (!process.waitForFinished(KestrovaTest::Patient(7500)) || process.exitCode() != 0)
        return "python failed: " + process.readAllStandardError();
    return process.readAllStandardOutput().trimmed();
}

// A macro and not a function, because QSKIP returns from the function it stands in and so must
// expand inside the test itself.
#define REQUIRE_PYTHON()                                                                           \
    if (QStandardPaths::findExecutable("python3").isEmpty())                                       \
    QSKIP("python3 is needed to read the JSON independently")

} // namespace

class TestDeviceColumnRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Holds the clock at noon on 10 March 2024, so results that depend on it do not vary with
        // the day of the run. It is set by a static call, so cleanupTestCase() has to take it out
        // again.
        TKVSettingsBase::SetClock(
            [] { return QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::LocalTime); });
    }
    void cleanupTestCase() { TKVSettingsBase::SetClock(nullptr); }

    void bookmarkWritesNumberDateAndTime()
    {
        REQUIRE_PYTHON();
        // The date is day first with a two-digit year: 1/03/24 is 1 March 2024. 7695 is the
        // highest record number that counts as valid.
        const TLogRow row("7695,1/03/24,13:05:09,00012345,Normal Test,Test Successful,.045,a,b");
        const TLastLogRecord bookmark = TLastLogRecord::FromLogRow(row);
        QVERIFY(bookmark.IsValid());
        QCOMPARE(
            ReadWithPython(bookmark.ToJson()),
            QByteArray(
                R"({"date": ["str", "2024-03-01"], "recordNo": ["int", 7695], "time": ["str", "13:05:09"]})"));

        TLastLogRecord read;
        // Goes through text and not just the QJsonObject, because a column returns text.
        QVERIFY(read.FromJson(
            QJsonDocument::fromJson(QJsonDocument(bookmark.ToJson()).toJson()).object()));
        QCOMPARE(read.recordNo, 7695);
        QCOMPARE(read.date, QDate(2024, 3, 1));
        QCOMPARE(read.time, QTime(13, 5, 9));
        // The bookmark serves to find its log row again, so its key must match the one taken from
        // the row itself.
        QVERIFY(read.Key().Matches(TLogRecordKey::Of(row)));
    }

    void bookmarkReadsBackOnlyRingNumbersAndDates_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("recordNo");
        // Valid numbers run from 0 to 7695. A missing number reads as 0 and is accepted, but an
        // empty date or an unreadable time is not. The number is kept even when the record is
        // refused, as 7696 and -1 show.
        QTest::newRow("record 0") << QByteArray(
            R"({"recordNo":0,"date":"2024-03-01","time":"13:05:09"})")
                                  << true << 0;
        QTest::newRow("record 7696")
            << QByteArray(R"({"recordNo":7696,"date":"2024-03-01","time":"13:05:09"})") << false
            << 7696;
        QTest::newRow("record -1")
            << QByteArray(R"({"recordNo":-1,"date":"2024-03-01","time":"13:05:09"})") << false
            << -1;
        QTest::newRow("number missing")
            << QByteArray(R"({"date":"2024-03-01","time":"13:05:09"})") << true << 0;
        QTest::newRow("date empty")
            << QByteArray(R"({"recordNo":5,"date":"","time":"13:05:09"})") << false << 5;
        QTest::newRow("time unreadable")
            << QByteArray(R"({"recordNo":5,"date":"2024-03-01","time":"1:5"})") << false << 5;
    }
    void bookmarkReadsBackOnlyRingNumbersAndDates()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(int, recordNo);
        TLastLogRecord bookmark;
        QCOMPARE(bookmark.FromJson(QJsonDocument::fromJson(json).object()), valid);
        QCOMPARE(bookmark.IsValid(), valid);
        QCOMPARE(bookmark.recordNo, recordNo);
    }

    void networkFromDefaultItems()
    {
        REQUIRE_PYTHON();
        // The settings come from single items: 67 holds the address, 68 the subnet mask, 69 the
        // gateway, 99 the DNS server, 83 the port and one bit of word 39 the DHCP switch.
        const TNetworkConfig config = TNetworkConfig::FromConfigItems(TConfigItems());
        QVERIFY(config.IsValid());
        QCOMPARE(
            ReadWithPython(config.ToJson()),
            QByteArray(
                R"({"dhcp": ["bool", true], "dns": ["str", "0.0.0.0"], "gateway": ["str", "192.168.1.1"], )"
                R"("ip": ["str", "192.168.1.100"], "port": ["int", 26000], "subnet": ["str", "255.255.255.0"]})"));
    }

    void networkFromSetItems()
    {
        TConfigItems items;
        // The writes are unchecked because 0x12345 is above the port's limit of 65535 and would be
        // refused. Its low 16 bits remain: 0x2345, or 9029. The first part of an address sits in
        // the highest byte, so 0x0A000005 is 10.0.0.5.
        items.SetItem(67, 0x0A000005u, true);
        items.SetItem(83, 0x00012345u, true); // kept to 16 bits
        items.SetItem(99, 0x08080404u, true);
        items.SetItem(39, 0xF7FFFFFFu, true); // every option bit but DHCP
        const TNetworkConfig config = TNetworkConfig::FromConfigItems(items);
        QCOMPARE(config.ip.toString(), QString("10.0.0.5"));
        QCOMPARE(config.dns.toString(), QString("8.8.4.4"));
        QCOMPARE(int(config.port), 0x2345);
        QVERIFY(!config.dhcp);
    }

    void networkReadsBackItsJson()
    {
        TNetworkConfig written = TNetworkConfig::FromConfigItems(TConfigItems());
        written.dhcp = false;
        TNetworkConfig read;
        QVERIFY(read.FromJson(
            QJsonDocument::fromJson(QJsonDocument(written.ToJson()).toJson()).object()));
        QCOMPARE(read.ip, written.ip);
        QCOMPARE(read.subnet, written.subnet);
        QCOMPARE(read.gateway, written.gateway);
        QCOMPARE(read.dns, written.dns);
        QCOMPARE(read.port, written.port);
        QCOMPARE(read.dhcp, false);
    }

    void networkReadsJsonLeniently_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("dhcp");
        // No row names a DNS server, yet some are valid, so a usable record does not need one.
        const QByteArray net = R"("subnet":"255.0.0.0","gateway":"10.0.0.1")";
        QTest::newRow("complete") << R"({"ip":"10.0.0.2",)" + net + R"(,"port":80,"dhcp":true})"
                                  << true << "10.0.0.2" << 80 << true;
        QTest::newRow("port 0") << R"({"ip":"10.0.0.2",)" + net + R"(,"port":0})" << false
                                << "10.0.0.2" << 0 << false;
        QTest::newRow("port missing")
            << R"({"ip":"10.0.0.2",)" + net + "}" << false << "10.0.0.2" << 0 << false;
        // 65617 is 65536 + 81, so 81 remains.
        QTest::newRow("port kept to 16 bits") << R"({"ip":"10.0.0.2",)" + net + R"(,"port":65617})"
                                              << true << "10.0.0.2" << 81 << false;
        // A refused address becomes null and makes the record invalid, but the port is still read.
        QTest::newRow("malformed ip")
            << R"({"ip":"10.0.0.256",)" + net + R"(,"port":80})" << false << "" << 80 << false;
        QTest::newRow("empty ip") << R"({"ip":"",)" + net + R"(,"port":80})" << false << "" << 80
                                  << false;
        QTest::newRow("ipv6 is no ipv4")
            << R"({"ip":"::1",)" + net + R"(,"port":80})" << false << "" << 80 << false;
    }
    void networkReadsJsonLeniently()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(QString, ip);
        QFETCH(int, port);
        QFETCH(bool, dhcp);
        TNetworkConfig config;
        QCOMPARE(config.FromJson(QJsonDocument::fromJson(json).object()), valid);
        QCOMPARE(config.ip.isNull() ? QString() : config.ip.toString(), ip);
        QCOMPARE(int(config.port), port);
        QCOMPARE(config.dhcp, dhcp);
    }

    void newNetworkConfigWritesEmptyAddresses()
    {
        REQUIRE_PYTHON();
        const TNetworkConfig config;
        QVERIFY(!config.IsValid());
        QCOMPARE(
            ReadWithPython(config.ToJson()),
            QByteArray(R"({"dhcp": ["bool", false], "dns": ["str", ""], "gateway": ["str", ""], )"
                       R"("ip": ["str", ""], "port": ["int", 0], "subnet": ["str", ""]})"));
    }

    void updateStateWritesVersionAsText()
    {
        REQUIRE_PYTHON();
        TUpdateState state;
        // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit
        // literal.
        state.userListVersion = -9223372036854775807LL - 1;
        QCOMPARE(ReadWithPython(state.ToJson()),
                 QByteArray(R"({"userListVersion": ["str", "-9223372036854775808"]})"));
        // As a JSON number this would come back as 9007199254740992, which is why the version is
        // kept as text.
        state.userListVersion = 9007199254740993LL; // beyond a double's exact integers
        TUpdateState read;
        QVERIFY(read.FromJson(
            QJsonDocument::fromJson(QJsonDocument(state.ToJson()).toJson()).object()));
        QCOMPARE(read.userListVersion, 9007199254740993LL);
    }

    void updateStateReadsOnlyTextVersions_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("version");
        QTest::newRow("text") << QByteArray(R"({"userListVersion":"5"})") << qint64(5);
        QTest::newRow("negative text") << QByteArray(R"({"userListVersion":"-12"})") << qint64(-12);
        // A bare number reads as 0 even though 5 would be exact. The too-large row is one above
        // the qint64 maximum.
        QTest::newRow("number") << QByteArray(R"({"userListVersion":5})") << qint64(0);
        QTest::newRow("not a number") << QByteArray(R"({"userListVersion":"five"})") << qint64(0);
        QTest::newRow("too large")
            << QByteArray(R"({"userListVersion":"9223372036854775808"})") << qint64(0);
        QTest::newRow("missing") << QByteArray("{}") << qint64(0);
    }
    void updateStateReadsOnlyTextVersions()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, version);
        TUpdateState state;
        // A start value other than 0 shows that an unreadable or missing version resets the field
        // and does not leave the old one. FromJson returns true even then.
        state.userListVersion = 77;
        QVERIFY(state.FromJson(QJsonDocument::fromJson(json).object()));
        QCOMPARE(state.userListVersion, version);
    }

    void countsUpdateAttempts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("countAfter");
        // CountAttempt does not add to the count: 4 goes in and 4 comes out. From 5 up it refuses
        // and sets the count to 0, so the next call is accepted again.
        QTest::newRow("first") << 0 << true << 0;
        QTest::newRow("fourth") << 4 << true << 4;
        QTest::newRow("fifth refused and reset") << 5 << false << 0;
        QTest::newRow("beyond") << 9 << false << 0;
    }
    void countsUpdateAttempts()
    {
        QFETCH(int, count);
        QFETCH(bool, ok);
        QFETCH(int, countAfter);
        TUpdateAttemptCounter counter;
        counter.count = count;
        // Starts as the opposite of the expected result, so the call has to write the flag.
        counter.ok = !ok;
        QCOMPARE(TUpdateState::CountAttempt(counter), ok);
        QCOMPARE(counter.ok, ok);
        QCOMPARE(counter.count, countAfter);
    }

    void namesTheirDevicesColumns()
    {
        // These names say where stored records are found, so changing one cuts the code off from
        // existing data. The comparison is case-sensitive.
        QCOMPARE(TLastLogRecord::TableName(), QString("Devices"));
        QCOMPARE(TLastLogRecord::ColumnName(), QString("lastLogRecord"));
        QCOMPARE(TNetworkConfig::TableName(), QString("Devices"));
        QCOMPARE(TNetworkConfig::ColumnName(), QString("Network"));
        QCOMPARE(TUpdateState::TableName(), QString("Devices"));
        QCOMPARE(TUpdateState::ColumnName(), QString("UpdateState"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceColumnRecords)
#include "tst_devicecolumnrecords.moc"
