/*
 * Checks the SELECT texts that the table objects build, first as text and then by running them.
 * TextsOf() builds the probe object for a table name and Texts() collects its queries under slot
 * numbers, so a data row can choose a query with a name and a number. The text tests use a
 * connection that is never opened, while the look-up test fills a new SQLite file and binds values
 * full of quotes. The last tests cover column numbers outside a definition and a table object
 * given no columns.
 */
#include "tablefixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The query texts of a table object by slot number.
template <typename Table>
QMap<int, QString> Texts(const Table &table)
{
    // The numbers 7 to 13 are the slots used by the data rows below and must stay in step with
    // them. All seven texts are built on each call even though the caller takes one, so every
    // getter has to be callable on every table.
    return {{7, table.IdNameQuery()},
            {8, table.SelectAllQuery()},
            {9, table.SelectByIdQuery()},
            {10, table.SelectByNameQuery()},
            {11, table.SelectBySerialQuery()},
            {12, table.SelectByDeviceIdQuery()},
            {13, table.SelectByLocationIdQuery()}};
}

// The probe is a temporary that dies at the end of the return statement; the map holds its own
// strings, so nothing refers back to it. A name not listed falls through to NotificationConfig, so
// a misspelt table shows up as a text of that table.
QMap<int, QString> TextsOf(const QString &table, TNVXSQLBase &sql)
{
    if (table == "Devices") {
        return Texts(TDevicesProbe(sql));
    }
    if (table == "DeviceConfigs") {
        return Texts(TDeviceConfigsProbe(sql));
    }
    if (table == "Location") {
        return Texts(TLocationProbe(sql));
    }
    if (table == "UserLists") {
        return Texts(TUserListsProbe(sql));
    }
    if (table == "EmailConfig") {
        return Texts(TEmailConfigProbe(sql));
    }
    return Texts(TNotificationConfigProbe(sql));
}

} // namespace

class TestTableQueries : public QObject
{
    Q_OBJECT

private slots:
    void queryTextSelectsTheTablesColumns_data();
    void queryTextSelectsTheTablesColumns();
    void queryTextFindsItsRowWhateverTheBoundValueHolds_data();
    void queryTextFindsItsRowWhateverTheBoundValueHolds();
    void columnOutsideTheDefinitionAnswersTheKeyColumn_data();
    void columnOutsideTheDefinitionAnswersTheKeyColumn();
    void tableWithoutColumnsSelectsEveryField();

private:
    // Shared by the tests that need only texts or column names. Nothing may execute a statement on
    // it.
    TNVXSQLite textsOnly{TNVXSQLSettings()};
};

void TestTableQueries::queryTextSelectsTheTablesColumns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("text");

    // Names each row after table and slot, as in "Devices 7", so a failure points directly at the
    // query.
    const auto add = [](const QString &table, int slot, const QString &text) {
        QTest::addRow("%s %d", qPrintable(table), slot) << table << slot << text;
    };

    // Five of the eleven columns in the definition are selected, with the key first. The look-up
    // test relies on that when it reads the key from field 0.
    const QString devices = "SELECT DevicesID, serial, connected, lastUpdated, State FROM Devices";
    // Slot 7 puts the name column before the key, the reverse of the other queries, and orders by
    // name. For Devices the serial serves as the name.
    add("Devices", 7, "SELECT serial, DevicesID FROM Devices ORDER BY serial");
    add("Devices", 8, devices + " ORDER BY serial");
    add("Devices", 9, devices + " WHERE DevicesID = ?");
    add("Devices", 10, devices + " WHERE serial = ?");

    const QString configs
        = "SELECT DevicesID, LocationID, DeviceName, HostName, Disabled FROM DeviceConfigs";
    add("DeviceConfigs", 7, "SELECT DeviceName, DevicesID FROM DeviceConfigs ORDER BY DeviceName");
    add("DeviceConfigs", 8, configs + " ORDER BY DeviceName");
    add("DeviceConfigs", 9, configs + " WHERE DevicesID = ?");
    add("DeviceConfigs", 10, configs + " WHERE DeviceName = ?");
    // The inner SELECT returns the same DevicesID it was given, so this finds the same row as slot
    // 9 through the general form of a look-up by subquery.
    add("DeviceConfigs", 12,
        configs + " WHERE DevicesID = (SELECT DevicesID FROM DeviceConfigs WHERE DevicesID = ?)");

    const QString location = "SELECT LocationID, name, EmailConfigID, Timezone, "
                             "NotificationConfigID, DefaultConfig, UserListsID FROM Location";
    add("Location", 7, "SELECT name, LocationID FROM Location ORDER BY name");
    add("Location", 8, location + " ORDER BY name");
    add("Location", 9, location + " WHERE LocationID = ?");
    add("Location", 10, location + " WHERE name = ?");
    // Two steps lead from a serial to a location: the serial gives a DevicesID, and DeviceConfigs
    // gives the LocationID stored for it. With the rows inserted below, '22222222' leads to device
    // 2 and then to location 2.
    add("Location", 11,
        location
            + " WHERE LocationID = (SELECT LocationID FROM DeviceConfigs WHERE DevicesID = "
              "(SELECT DevicesID FROM Devices WHERE serial = ?))");
    add("Location", 12,
        location
            + " WHERE LocationID = (SELECT LocationID FROM DeviceConfigs WHERE DevicesID = ?)");
    // Like slot 12 of DeviceConfigs, the subquery hands back the key it received.
    add("Location", 13,
        location + " WHERE LocationID = (SELECT LocationID FROM Location WHERE LocationID = ?)");

    const QString lists = "SELECT UserListsID, Name, LastUpdated, Modified, Version FROM UserLists";
    add("UserLists", 7, "SELECT Name, UserListsID FROM UserLists ORDER BY Name");
    add("UserLists", 8, lists + " ORDER BY Name");
    add("UserLists", 9, lists + " WHERE UserListsID = ?");
    add("UserLists", 10, lists + " WHERE Name = ?");
    // The bound value is a LocationID, not a list key: the location row names the list it uses.
    // EmailConfig and NotificationConfig follow the same pattern in this slot.
    add("UserLists", 13,
        lists + " WHERE UserListsID = (SELECT UserListsID FROM Location WHERE LocationID = ?)");

    // Name comes last because it is the last column in the current form of the definition; the
    // field order follows the definition.
    const QString email = "SELECT EmailConfigID, toAddresses, SMSAddress, subject, message, "
                          "resultLimit, Name FROM EmailConfig";
    add("EmailConfig", 7, "SELECT Name, EmailConfigID FROM EmailConfig ORDER BY Name");
    add("EmailConfig", 8, email + " ORDER BY Name");
    add("EmailConfig", 9, email + " WHERE EmailConfigID = ?");
    add("EmailConfig", 10, email + " WHERE Name = ?");
    add("EmailConfig", 13,
        email + " WHERE EmailConfigID = (SELECT EmailConfigID FROM Location WHERE LocationID = ?)");

    const QString notification = "SELECT NotificationConfigID, name, url, method, headers, "
                                 "message, resultLimit, alwaysSend FROM NotificationConfig";
    add("NotificationConfig", 7,
        "SELECT name, NotificationConfigID FROM NotificationConfig ORDER BY name");
    add("NotificationConfig", 8, notification + " ORDER BY name");
    add("NotificationConfig", 9, notification + " WHERE NotificationConfigID = ?");
    add("NotificationConfig", 10, notification + " WHERE name = ?");
    add("NotificationConfig", 13,
        notification
            + " WHERE NotificationConfigID = (SELECT NotificationConfigID FROM Location WHERE "
              "LocationID = ?)");
}

void TestTableQueries::queryTextSelectsTheTablesColumns()
{
    QFETCH(QString, table);
    QFETCH(int, slot);
    QFETCH(QString, text);

    // value() gives an empty string for a slot that isn't in the map, which can't equal an
    // expected text.
    QCOMPARE(TextsOf(table, textsOnly).value(slot), text);
}

void TestTableQueries::queryTextFindsItsRowWhateverTheBoundValueHolds_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QVariant>("bound");
    QTest::addColumn<QString>("key");

    // Every table holds row 2 (the one the look-ups must find) and row 1 (a decoy).
    const QVariant id = qlonglong(2);
    // The last field is the key of the row that must be found, as text; an empty one means that no
    // row may match.
    QTest::newRow("Devices by id") << "Devices" << 9 << id << "2";
    QTest::newRow("Devices by serial") << "Devices" << 10 << QVariant("22222222") << "2";
    QTest::newRow("DeviceConfigs by name")
        << "DeviceConfigs" << 10 << QVariant("Front \"door\"; --") << "2";
    QTest::newRow("DeviceConfigs by device") << "DeviceConfigs" << 12 << id << "2";
    QTest::newRow("Location by name") << "Location" << 10 << QVariant("Depot 'B'") << "2";
    QTest::newRow("Location by serial") << "Location" << 11 << QVariant("22222222") << "2";
    QTest::newRow("Location by device") << "Location" << 12 << id << "2";
    QTest::newRow("Location by location") << "Location" << 13 << id << "2";
    QTest::newRow("UserLists by name") << "UserLists" << 10 << QVariant("O'Neil's list") << "2";
    QTest::newRow("UserLists by location") << "UserLists" << 13 << id << "2";
    QTest::newRow("EmailConfig by location") << "EmailConfig" << 13 << id << "2";
    QTest::newRow("NotificationConfig by location") << "NotificationConfig" << 13 << id << "2";
    // Pasted into the statement, this value would turn the condition into name = 'x' OR '1'='1'
    // and match both rows. As a bound value it is one string that no location has as its name.
    QTest::newRow("quote trick matches nothing")
        << "Location" << 10 << QVariant("x' OR '1'='1") << QString();
    // The same idea one level deeper: the text would have to break out of the innermost subquery,
    // where the serial is compared.
    QTest::newRow("unknown serial matches nothing")
        << "Location" << 11 << QVariant("2222222' OR serial LIKE '%") << QString();
}

void TestTableQueries::queryTextFindsItsRowWhateverTheBoundValueHolds()
{
    QFETCH(QString, table);
    QFETCH(int, slot);
    QFETCH(QVariant, bound);
    QFETCH(QString, key);

    QTemporaryDir dir;
    TNVXSQLite sql(SqliteSettings(dir.filePath("kestrova.db")));
    QVERIFY(sql.EnsureOpen().IsOk());
    QVERIFY(CreateCurrentSchema(sql));
    // Parents come before children, as the foreign keys demand: Location refers to the lists and
    // both configs, and DeviceConfigs refers to Devices and Location.
    const QStringList rows{
        "INSERT INTO Devices (DevicesID, serial, connected) VALUES (1, '11111111', 0), "
        "(2, '22222222', 1)",
        "INSERT INTO UserLists (UserListsID, Name) VALUES (1, 'Day shift'), (2, ?)",
        "INSERT INTO EmailConfig (EmailConfigID, Name) VALUES (1, 'Ops'), (2, 'Safety')",
        "INSERT INTO NotificationConfig (NotificationConfigID, name) VALUES (1, 'a'), (2, 'b')",
        "INSERT INTO Location (LocationID, name, EmailConfigID, NotificationConfigID, "
        "UserListsID) VALUES (1, 'Depot A', 1, 1, 1), (2, ?, 2, 2, 2)",
        "INSERT INTO DeviceConfigs (DevicesID, LocationID, DeviceName) VALUES (1, 1, 'Back'), "
        "(2, 2, ?)"};
    // Runs parallel to rows, one entry per statement. Entries 1, 4 and 5 fill the placeholder in
    // UserLists, Location and DeviceConfigs, so the awkward names are stored exactly as they are
    // later searched for.
    const QStringList names{"", "O'Neil's list", "", "", "Depot 'B'", "Front \"door\"; --"};
    for (int i = 0; i < rows.size(); ++i) {
        // An empty entry marks a statement without a placeholder, which must then get no values to
        // bind.
        const QVariantList values = names[i].isEmpty() ? QVariantList() : QVariantList{names[i]};
        const TNVXSQLResult inserted = sql.Execute(rows[i], values);
        QVERIFY2(inserted.IsOk(), qPrintable(inserted.ErrorText()));
    }

    const TNVXSQLResult found = sql.SelectFirst(TextsOf(table, sql).value(slot), {bound});
    // A query that matches nothing is still free of errors; whether a row was found is a separate
    // answer, given by Outcome().
    QVERIFY2(found.NoError(), qPrintable(found.ErrorText()));
    QCOMPARE(found.Outcome(), !key.isEmpty());
    // Without a row there is no record to read, so the key is compared only on a hit.
    if (found.Outcome()) {
        QCOMPARE(found.Record().value(0).toString(), key);
    }
}

void TestTableQueries::columnOutsideTheDefinitionAnswersTheKeyColumn_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("name");

    // Devices selects five columns but Column counts all eleven of its definition.
    QTest::newRow("first") << 0 << "DevicesID";
    QTest::newRow("status outside Columns") << 6 << "Status";
    QTest::newRow("last") << 10 << "UpdateState";
    // Eleven columns have the indexes 0 to 10, so 11 is the first one outside.
    QTest::newRow("one past the end") << 11 << "DevicesID";
    QTest::newRow("far past the end") << 1000 << "DevicesID";
    QTest::newRow("negative") << -1 << "DevicesID";
}

void TestTableQueries::columnOutsideTheDefinitionAnswersTheKeyColumn()
{
    QFETCH(int, n);
    QFETCH(QString, name);

    // The fallback means that a wrong index yields a usable column and no error, so a caller can't
    // detect the mistake from the answer.
    QCOMPARE(TDevicesProbe(textsOnly).Column(n).Name(), name);
}

void TestTableQueries::tableWithoutColumnsSelectsEveryField()
{
    // With an empty column list the field list becomes "*", while the order and key columns still
    // come from the UserLists definition.
    const TProbeTable<1> table(textsOnly, Kestrova::Database::UserListsTable(),
                               Kestrova::Database::UserListsTable(), {QList<int>{}, {}, true});
    QCOMPARE(table.ColumnList(), QString("*"));
    QCOMPARE(table.SelectAllQuery(), QString("SELECT * FROM UserLists ORDER BY Name"));
    QCOMPARE(table.SelectByIdQuery(), QString("SELECT * FROM UserLists WHERE UserListsID = ?"));
}

QTEST_GUILESS_MAIN(TestTableQueries)
#include "tst_tablequeries.moc"
