/*
 * Checks how kiosk states and kiosk configurations travel between their records and the tables
 * Devices and DeviceConfigs. init() creates a new schema file for every test row, and cleanup()
 * releases it. The tests write through the table classes and read the rows back as plain SQL text,
 * or insert rows by SQL and read them through the classes, so an error in one direction cannot be
 * hidden by the same error in the other. A configuration is stored under the key of its kiosk, so
 * those tests insert the Devices rows first.
 */
#include "database/TDeviceConfigTable.h"
#include "database/TDeviceStateTable.h"
#include "schemafixture.h"

#include <QtTest>

using namespace Kestrova::Database;

class TestDeviceTables : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stateHasItsTextAndConnectedColumn_data();
    void stateHasItsTextAndConnectedColumn();
    void setStateIgnoresStatesAboveFive_data();
    void setStateIgnoresStatesAboveFive();
    void assignmentKeepsTheTargetsDevicesId();
    void devicesRoundTripThroughTheTable();
    void devicesListingLeavesOutRowsWithoutKioskSerial();
    void devicesSaveLeavesTheJsonColumnsAlone();
    void deviceConfigsRoundTripWithTheKioskKey();
    void deviceConfigOfSerialCarriesTheSerial();

private:
    // One schema file per test row: Sql() is the connection given to the table classes, while
    // Run() and Read() set up and check rows as SQL text.
    std::unique_ptr<TSchemaFile> db;
};

namespace {

// Has no milliseconds, because the stored text, '2023-11-02T08:30:15Z', ends at the second; with a
// fraction the record read back would differ from the one saved.
const QDateTime Seen(QDate(2023, 11, 2), QTime(8, 30, 15), Qt::UTC);

} // namespace

void TestDeviceTables::init()
{
    db = std::make_unique<TSchemaFile>();
    QVERIFY(db->Create());
}

void TestDeviceTables::cleanup()
{
    db.reset();
}

// Having a text and being connected are separate rules. 0, 5 and 6 count as not connected, while
// 3, 7 and -1 have no text and still count as connected.
void TestDeviceTables::stateHasItsTextAndConnectedColumn_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("connected");

    QTest::newRow("0") << 0 << "Offline" << false;
    QTest::newRow("1") << 1 << "Online" << true;
    QTest::newRow("2") << 2 << "Online, Syncing Log" << true;
    QTest::newRow("3 has no text") << 3 << "" << true;
    QTest::newRow("4") << 4 << "Comms Error" << true;
    QTest::newRow("5") << 5 << "Unknown State" << false;
    QTest::newRow("6") << 6 << "Unknown State" << false;
    QTest::newRow("7 has no text") << 7 << "" << true;
    QTest::newRow("-1 has no text") << -1 << "" << true;
}

void TestDeviceTables::stateHasItsTextAndConnectedColumn()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(bool, connected);

    // The constructor takes the state as it is, even 6 or 7, which SetState would ignore.
    const TDeviceState device("12345678", Seen, state);
    QCOMPARE(device.StateText(), text);
    QCOMPARE(TDeviceState::StateText(state), text);
    QCOMPARE(device.IsConnected(), connected);

    // The stored row carries the state as it is and connected derived from it.
    const TNVXSQLResult saved = TDeviceStateTable(db->Sql()).Save(device);
    QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));
    // State 4 is expected as "1|4" and state 6 as "0|6": the number is kept even where it stands
    // for an unknown state.
    QCOMPARE(db->Read("SELECT connected, State FROM Devices"),
             QString("%1|%2").arg(connected ? 1 : 0).arg(state));
}

void TestDeviceTables::setStateIgnoresStatesAboveFive_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("stored");

    QTest::newRow("0") << 0 << 0;
    QTest::newRow("5") << 5 << 5;
    QTest::newRow("6") << 6 << 1;
    QTest::newRow("9") << 9 << 1;
    // The limit works upwards only: 6 and 9 leave the initial 1 in place, but -1 is taken over.
    QTest::newRow("-1") << -1 << -1;
}

void TestDeviceTables::setStateIgnoresStatesAboveFive()
{
    QFETCH(int, state);
    QFETCH(int, stored);

    TDeviceState device("12345678", Seen, 1);
    device.SetState(state);
    QCOMPARE(device.State(), stored);

    // The State column is read the same way; a number beyond int is no state, not 2 wrapped.
    const TDeviceStateTable devices(db->Sql());
    TDeviceState read("12345678", Seen, 1);
    // Index 4 is the place of State in the table's Columns, counted from the key at 0.
    devices.SetValue(read, 4, qlonglong(state));
    QCOMPARE(read.State(), stored);
    // The record still holds the result of the previous call, so an ignored value must leave
    // exactly that in place, for example 5 in the row "5".
    devices.SetValue(read, 4, (1LL << 32) + 2);
    QCOMPARE(read.State(), stored);
}

// Assignment takes over serial, time and state but not the key. A polled state can thus be
// assigned to a record read from the table, and a later save still reaches that record's own row.
void TestDeviceTables::assignmentKeepsTheTargetsDevicesId()
{
    // This is 4294967301, which would shrink to 5 if the key passed through a 32-bit integer on
    // the way.
    const qint64 wide = (1LL << 32) + 5;
    TDeviceState polled("87654321", Seen, TDeviceState::Online);
    polled.SetDevicesID(3);

    TDeviceState stored;
    stored.SetDevicesID(wide);
    stored = polled;
    QCOMPARE(stored.DevicesID(), wide);
    QCOMPARE(stored.Serial(), QString("87654321"));
    QCOMPARE(stored.LastUpdated(), Seen);
    QCOMPARE(stored.State(), int(TDeviceState::Online));
    // Comparison includes the key: everything else is equal by now, and 4294967301 against 3 makes
    // the difference.
    QVERIFY(stored != polled);

    // A copy is the whole record.
    const TDeviceState copy(polled);
    QCOMPARE(copy.DevicesID(), 3LL);
    QVERIFY(copy == polled);
}

void TestDeviceTables::devicesRoundTripThroughTheTable()
{
    TDeviceStateTable devices(db->Sql());
    // Saved against the order of their serials, so that key order and serial order differ:
    // 20000002 gets key 1 and 10000001 gets key 2.
    for (const TDeviceState &device : {TDeviceState("20000002", Seen, TDeviceState::Online),
                                       TDeviceState("10000001", QDateTime(), 0)}) {
        const TNVXSQLResult saved = devices.Save(device);
        QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));
    }
    // quote() sets NULL apart from an empty text; the invalid date of the second kiosk must be
    // stored as NULL.
    QCOMPARE(db->Read("SELECT DevicesID, serial, connected, quote(lastUpdated), State FROM "
                      "Devices ORDER BY DevicesID"),
             QString("1|20000002|1|'2023-11-02T08:30:15Z'|1\n2|10000001|0|NULL|0"));

    // The list is ordered by serial, so key 2 comes first, whereas the map below is ordered by
    // key.
    const QList<TDeviceStateTable::TIdName> idNames{{2, "10000001"}, {1, "20000002"}};
    QCOMPARE(devices.GetIdNameList(), idNames);
    QCOMPARE(devices.GetIdNameMap(), (QMap<qint64, QString>{{1, "20000002"}, {2, "10000001"}}));

    const QList<TDeviceState> all = devices.GetAll();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].DevicesID(), 2LL);
    QCOMPARE(all[0].Serial(), QString("10000001"));
    QVERIFY(!all[0].LastUpdated().isValid());
    QCOMPARE(all[0].State(), 0);

    TDeviceState read;
    QVERIFY(devices.GetById(read, 1));
    TDeviceState expected("20000002", Seen, TDeviceState::Online);
    // The key must be set by hand, because the constructor takes none and the comparison would
    // fail without it.
    expected.SetDevicesID(1);
    QVERIFY(read == expected);

    // A stored record is updated in its own row.
    read.SetState(TDeviceState::CommsError);
    read.SetLastUpdated(Seen.addSecs(60));
    QVERIFY(devices.Save(read).IsOk());
    // 60 seconds after 08:30:15 is 08:31:15, and connected stays 1 because state 4, a comms error,
    // counts as connected.
    QCOMPARE(db->Read("SELECT DevicesID, connected, lastUpdated, State FROM Devices WHERE "
                      "serial = '20000002'"),
             QString("1|1|2023-11-02T08:31:15Z|4"));
    QCOMPARE(db->Read("SELECT count(*) FROM Devices"), QString("2"));

    // The kiosk's row by its serial, the way the status poll finds it.
    const TNVXSQLResult bySerial
        = db->Sql().SelectFirst(devices.SelectBySerialQuery(), {"10000001"});
    QVERIFY(bySerial.IsOk());
    QCOMPARE(bySerial.Record().value("DevicesID").toLongLong(), 2LL);
    // This table has no query by device id and says so with an empty text.
    QVERIFY(devices.SelectByDeviceIdQuery().isEmpty());
}

// A listed serial has exactly eight digits. Seven digits, a letter at the end, nine digits and an
// empty text are all passed over, while leading zeros are kept.
void TestDeviceTables::devicesListingLeavesOutRowsWithoutKioskSerial()
{
    QVERIFY(db->Run({"INSERT INTO Devices (serial, connected, State) VALUES "
                     "('1234567', 0, 0), ('1234567A', 0, 0), ('00000042', 1, 1), "
                     "('123456789', 0, 0), ('', 0, 0)"}));

    const QList<TDeviceState> all = TDeviceStateTable(db->Sql()).GetAll();
    QCOMPARE(all.size(), 1);
    QCOMPARE(all[0].Serial(), QString("00000042"));
    // The listed row was the third one inserted; the rows passed over still exist and have used up
    // keys 1 and 2.
    QCOMPARE(all[0].DevicesID(), 3LL);
    QCOMPARE(all[0].State(), 1);
}

void TestDeviceTables::devicesSaveLeavesTheJsonColumnsAlone()
{
    TDeviceStateTable devices(db->Sql());
    // The row has to exist first, since the JSON writes below find it by its serial.
    QVERIFY(devices.Save(TDeviceState("12345678", Seen, TDeviceState::Online)).IsOk());

    // Status, Diagnostics and the log bookmark, addressed by their place in the table.
    const QJsonObject status{{"Serial", "12345678"}, {"Message", "Prüfung läuft"}};
    const QJsonObject diagnostics{{"LogRecord", 7695}, {"Temperature", 21.5}};
    const QJsonObject bookmark{{"Record", 12}, {"Date", "2023-11-02"}};
    QVERIFY(devices.SetJsonColumn(status, 6, "serial", "12345678").IsOk());
    QVERIFY(devices.SetJsonColumn(diagnostics, 7, "serial", "12345678").IsOk());
    QVERIFY(devices.SetJsonColumn(bookmark, 9, "serial", "12345678").IsOk());
    // QJsonObject keeps its keys sorted, so Date is written before Record although it was added
    // after it.
    QCOMPARE(db->Read("SELECT lastLogRecord FROM Devices"),
             QString("{\n    \"Date\": \"2023-11-02\",\n    \"Record\": 12\n}"));

    // A row save names only its five columns: the JSON texts stay as they were.
    TDeviceState device;
    QVERIFY(devices.GetById(device, 1));
    device.SetState(TDeviceState::Offline);
    QVERIFY(devices.Save(device).IsOk());
    QCOMPARE(db->Read("SELECT connected, State FROM Devices"), QString("0|0"));

    const QList<QPair<int, QJsonObject>> columns{{6, status}, {7, diagnostics}, {9, bookmark}};
    for (const auto &column : columns) {
        // The old entry shows that reading replaces the object: if it merely added keys, "Stale"
        // would remain and the comparison would fail.
        QJsonObject read{{"Stale", true}};
        QVERIFY(devices.GetJsonColumn(read, column.first, "serial", "12345678").IsOk());
        QCOMPARE(read, column.second);
    }
    // The neighbouring columns that nobody wrote must still hold their initial values.
    QCOMPARE(db->Read("SELECT quote(Network), quote(UpdateState), syncing FROM Devices"),
             QString("NULL|NULL|0"));
}

void TestDeviceTables::deviceConfigsRoundTripWithTheKioskKey()
{
    // The kiosks and the location come first because the configurations refer to them by key.
    QVERIFY(db->Run({"INSERT INTO Devices (DevicesID, serial, connected) VALUES "
                     "(7, '70000007', 0), (8, '80000008', 0)",
                     "INSERT INTO Location (LocationID, name) VALUES (3, 'Depot')"}));
    TDeviceConfigTable configs(db->Sql());

    TDeviceConfig front;
    front.SetDevicesID(7);
    front.SetDeviceName("Front door");
    front.SetHostName("kiosk-7.local");
    // Without a location the value is an invalid QVariant, which is what ends up as NULL in the
    // column.
    QVERIFY(!configs.GetValue(front, 1).isValid());
    TDeviceConfig bar;
    bar.SetDevicesID(8);
    bar.SetDeviceName("Bar");
    bar.SetLocationID(3);
    bar.SetDisabled(true);
    for (const TDeviceConfig &config : {front, bar}) {
        // Both records carry a key before they have a row, since it is the kiosk's own. Save must
        // therefore insert here and may not take a key as proof that the row exists.
        const TNVXSQLResult saved = configs.Save(config);
        QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));
    }
    QCOMPARE(db->Read("SELECT DevicesID, quote(LocationID), DeviceName, HostName, Disabled FROM "
                      "DeviceConfigs ORDER BY DevicesID"),
             QString("7|NULL|Front door|kiosk-7.local|0\n8|3|Bar||1"));

    // Ordered by name, not by key or by time of saving: "Bar" with key 8 comes before "Front door"
    // with key 7.
    const QList<TDeviceConfigTable::TIdName> idNames{{8, "Bar"}, {7, "Front door"}};
    QCOMPARE(configs.GetIdNameList(), idNames);
    const QList<TDeviceConfig> all = configs.GetAll();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].DeviceName(), QString("Bar"));
    QCOMPARE(all[0].LocationID(), 3LL);
    QVERIFY(all[0].Disabled());
    // Read without a location, it is saved again without one, not with a reference to row 0.
    QCOMPARE(all[1].LocationID(), -1LL);
    const TNVXSQLResult again = configs.Save(all[1]);
    QVERIFY2(again.IsOk(), qPrintable(again.ErrorText()));
    QCOMPARE(db->Read("SELECT quote(LocationID) FROM DeviceConfigs WHERE DevicesID = 7"),
             QString("NULL"));

    // The kiosk key is the row's key: saving again updates that row.
    TDeviceConfig read;
    QVERIFY(configs.GetById(read, 7));
    QCOMPARE(read.HostName(), QString("kiosk-7.local"));
    read.SetLocationID(3);
    read.SetDeviceName("Entrance");
    QVERIFY(configs.Save(read).IsOk());
    QCOMPARE(db->Read("SELECT DevicesID, LocationID, DeviceName FROM DeviceConfigs WHERE "
                      "DevicesID = 7"),
             QString("7|3|Entrance"));
    QCOMPARE(db->Read("SELECT count(*) FROM DeviceConfigs"), QString("2"));
}

void TestDeviceTables::deviceConfigOfSerialCarriesTheSerial()
{
    QVERIFY(db->Run({"INSERT INTO Devices (DevicesID, serial, connected) VALUES "
                     "(7, '70000007', 0), (8, '80000008', 0)",
                     "INSERT INTO DeviceConfigs (DevicesID, DeviceName) VALUES (7, 'Front'), "
                     "(8, 'Bar')"}));
    TDeviceConfigTable configs(db->Sql());

    const TNVXSQLResult found = db->Sql().SelectFirst(configs.SelectBySerialQuery(), {"80000008"});
    QVERIFY2(found.IsOk(), qPrintable(found.ErrorText()));
    QCOMPARE(found.Record().value("Serial").toString(), QString("80000008"));
    TDeviceConfig config;
    // The record holds the kiosk's serial beside the configuration's own values, and the
    // conversion has to cope with that.
    QVERIFY(configs.FromRecordMap(TNVXSQLBase::RecordToMap(found.Record()), config));
    QCOMPARE(config.DevicesID(), 8LL);
    QCOMPARE(config.DeviceName(), QString("Bar"));

    // The serial is bound as a value. Pasted into the statement, this text would turn the
    // condition into one that is true for all rows.
    const TNVXSQLResult unknown
        = db->Sql().SelectFirst(configs.SelectBySerialQuery(), {"8' OR '1'='1"});
    // Finding no row is not an error: NoError() tells that the statement ran, and Outcome() that
    // nothing matched.
    QVERIFY(unknown.NoError());
    QVERIFY(!unknown.Outcome());
}

QTEST_GUILESS_MAIN(TestDeviceTables)
#include "tst_devicetables.moc"
