/*
 * Tests how locations, e-mail configurations and notification configurations are stored in SQLite
 * and read back, and how a kiosk's serial leads to its whole configuration set. Qt Test calls
 * init() and cleanup() around every test and every data row, so they all start from a fresh schema
 * and can rely on keys counting from 1. The round trips save objects through a table class,
 * compare the raw columns with expected text, then read the objects back through the same class.
 * The other tests feed rows or texts from a _data function into the test of the same name, with -1
 * standing for a key that is not set.
 */
#include "database/TDeviceConfigSet.h"
#include "database/TDeviceConfigTable.h"
#include "database/TDeviceEmailConfigTable.h"
#include "database/TLocationConfigTable.h"
#include "database/TNotificationConfigTable.h"
#include "schemafixture.h"

#include <QtTest>

using namespace Kestrova::Database;

using THeaders = TNotificationConfig::THeaders;

class TestLocationTables : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void locationsRoundTripThroughTheTable();
    void locationWithoutZoneIsStoredWithTheSystemZone();
    void zoneIdentifierOutsideTheZoneNamesIsNoZone_data();
    void zoneIdentifierOutsideTheZoneNamesIsNoZone();
    void defaultLocationIsTheMarkedRow_data();
    void defaultLocationIsTheMarkedRow();
    void emailConfigsRoundTripThroughTheTable();
    void emailConfigNeedsOneAddress_data();
    void emailConfigNeedsOneAddress();
    void notificationConfigsRoundTripThroughTheTable();
    void headersTextReadsBackTheHeaders_data();
    void headersTextReadsBackTheHeaders();
    void methodIsChosenByNameIgnoringCase_data();
    void methodIsChosenByNameIgnoringCase();
    void configSetFollowsTheKiosksReferences_data();
    void configSetFollowsTheKiosksReferences();

private:
    // Owns the database of the running test. The table objects are built on its Sql(), so none of
    // them may be kept beyond cleanup().
    std::unique_ptr<TSchemaFile> db;
};

namespace {

// One row in each table a location refers to, all with the key 4.
const QStringList References{
    "INSERT INTO EmailConfig (EmailConfigID, toAddresses, Name) VALUES (4, 'a@b.c', 'Ops')",
    "INSERT INTO NotificationConfig (NotificationConfigID, name, url) VALUES (4, 'Hook', 'x')",
    "INSERT INTO UserLists (UserListsID, Name) VALUES (4, 'Day shift')"};

// Leaves LocationID unset, so saving the result adds a row. An empty zone yields an invalid
// QTimeZone, which locationWithoutZoneIsStoredWithTheSystemZone() relies on.
TLocationConfig Location(const QString &name, const QByteArray &zone, bool isDefault)
{
    TLocationConfig location;
    location.SetName(name);
    location.SetTimeZone(QTimeZone(zone));
    location.SetDefaultConfig(isDefault);
    return location;
}

} // namespace

void TestLocationTables::init()
{
    db = std::make_unique<TSchemaFile>();
    // When this check fails in init(), Qt Test skips the test function, so no test runs against a
    // half-built schema.
    QVERIFY(db->Create());
}

void TestLocationTables::cleanup()
{
    // Destroys the database here rather than in the next init(), where make_unique would build the
    // new one while the old one still existed.
    db.reset();
}

void TestLocationTables::locationsRoundTripThroughTheTable()
{
    // The referred rows go in first, so that the three references with key 4 set below point at
    // rows that exist.
    QVERIFY(db->Run(References));
    TLocationConfigTable locations(db->Sql());

    TLocationConfig depot = Location("Depot", "Europe/Kyiv", true);
    depot.SetEmailConfigID(4);
    depot.SetNotificationConfigID(4);
    depot.SetUserListsID(4);
    // The order of saving decides the keys: Depot gets 1 and Airport 2. By name they sort the
    // other way round, which lets the list checks below tell the two orders apart.
    for (const TLocationConfig &location : {depot, Location("Airport", "UTC+10:00", false)}) {
        const TNVXSQLResult saved = locations.Save(location);
        QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));
    }
    // quote() prints a missing reference as NULL, which plain text output could not tell from an
    // empty value. Read() parts columns with | and rows with a line break.
    QCOMPARE(db->Read("SELECT LocationID, name, quote(EmailConfigID), Timezone, "
                      "quote(NotificationConfigID), DefaultConfig, quote(UserListsID) FROM "
                      "Location ORDER BY LocationID"),
             QString("1|Depot|4|Europe/Kyiv|4|1|4\n2|Airport|NULL|UTC+10:00|NULL|0|NULL"));

    // The list is sorted by name, not by key, so Airport with key 2 comes before Depot with key 1.
    // GetAll() answers in the same order, which is why all[0] is Airport.
    const QList<TLocationConfigTable::TIdName> idNames{{2, "Airport"}, {1, "Depot"}};
    QCOMPARE(locations.GetIdNameList(), idNames);

    const QList<TLocationConfig> all = locations.GetAll();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].Name(), QString("Airport"));
    // The tests pass an invalid zone as the argument and compare the id, so a stored zone that was
    // not taken over cannot pass unnoticed.
    QCOMPARE(all[0].TimeZone(QTimeZone()).id(), QByteArray("UTC+10:00"));
    // NULL in a reference column is read as -1, the same value an object has before a reference is
    // set.
    QCOMPARE(all[0].EmailConfigID(), -1LL);
    QCOMPARE(all[0].NotificationConfigID(), -1LL);
    QCOMPARE(all[0].UserListsID(), -1LL);

    TLocationConfig read;
    QVERIFY(locations.GetById(read, 1));
    QCOMPARE(read.LocationID(), 1LL);
    QCOMPARE(read.EmailConfigID(), 4LL);
    QCOMPARE(read.NotificationConfigID(), 4LL);
    QCOMPARE(read.UserListsID(), 4LL);
    QCOMPARE(read.TimeZone(QTimeZone()).id(), QByteArray("Europe/Kyiv"));
    QVERIFY(read.DefaultConfig());

    // Saved again as read: the same row, and no reference turns into one to a missing row.
    for (const TLocationConfig &location : {read, all[0]}) {
        // Both objects now carry their keys, so Save() updates rows 1 and 2 instead of adding rows
        // 3 and 4. Airport's -1 has to go back as NULL; written as a number, quote() below would
        // print -1.
        const TNVXSQLResult saved = locations.Save(location);
        QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));
    }
    QCOMPARE(db->Read("SELECT LocationID, quote(EmailConfigID), quote(UserListsID) FROM Location "
                      "ORDER BY LocationID"),
             QString("1|4|4\n2|NULL|NULL"));
}

void TestLocationTables::locationWithoutZoneIsStoredWithTheSystemZone()
{
    TLocationConfigTable locations(db->Sql());
    // The empty zone name makes the location's zone invalid, and Save() still succeeds.
    QVERIFY(locations.Save(Location("Depot", QByteArray(), false)).IsOk());
    // The expected identifier is asked from the machine at run time, so the test holds whatever
    // zone the machine is set to.
    QCOMPARE(db->Read("SELECT Timezone FROM Location").toUtf8(), QTimeZone::systemTimeZoneId());
}

void TestLocationTables::zoneIdentifierOutsideTheZoneNamesIsNoZone_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("valid");

    QTest::newRow("zone name") << "Australia/Sydney" << true;
    // A real name may hold two slashes, so the number of sections cannot be used to turn paths
    // away.
    QTest::newRow("three sections") << "America/Argentina/Buenos_Aires" << true;
    // Plus signs and digits belong to real names, and the next row adds the colon and the minus
    // sign of offset names. A stricter set of characters would lose these zones.
    QTest::newRow("signed offset zone") << "Etc/GMT+10" << true;
    QTest::newRow("offset name") << "UTC-03:30" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("unknown name") << "Mars/Olympus_Mons" << false;
    // Zone files reached through the path, which the zone reader would open and accept.
    QTest::newRow("climbs out of the zone folder") << "../zoneinfo/UTC" << false;
    // This path starts with the name of a real zone folder, so checking the beginning of the text
    // is not enough to refuse it.
    QTest::newRow("climbs out from a zone") << "Australia/../UTC" << false;
    QTest::newRow("absolute path") << "/usr/share/zoneinfo/UTC" << false;
    QTest::newRow("space") << "Australia/ Sydney" << false;
}

void TestLocationTables::zoneIdentifierOutsideTheZoneNamesIsNoZone()
{
    QFETCH(QString, stored);
    QFETCH(bool, valid);

    // The location starts with a valid zone on purpose. A refused identifier has to clear it,
    // since keeping Europe/Kyiv would make isValid() true and fail the row.
    TLocationConfig location = Location("Depot", "Europe/Kyiv", false);
    // Column 3 is the Timezone column, counting from 0 in the order LocationID, name,
    // EmailConfigID, Timezone. Setting the value directly tests the reading step without storing a
    // row.
    TLocationConfigTable(db->Sql()).SetValue(location, 3, stored);
    const QTimeZone zone = location.TimeZone(QTimeZone());
    QCOMPARE(zone.isValid(), valid);
    if (valid) {
        QCOMPARE(zone.id(), stored.toUtf8());
    }
}

void TestLocationTables::defaultLocationIsTheMarkedRow_data()
{
    QTest::addColumn<QStringList>("rows");
    // The key GetDefaultLocation() should answer with, where -1 means that no location is the
    // default.
    QTest::addColumn<qlonglong>("id");

    QTest::newRow("no location") << QStringList() << -1LL;
    // NULL in DefaultConfig counts as not marked, just like 0.
    QTest::newRow("none marked")
        << QStringList{"INSERT INTO Location (name, DefaultConfig) VALUES ('A', 0), ('B', NULL)"}
        << -1LL;
    // The rows get the keys 1 to 3 in the order written, so the marked row B has key 2. Its
    // neighbours use UTC, so a zone taken from the wrong row would show up against Asia/Tokyo.
    QTest::newRow("one marked")
        << QStringList{"INSERT INTO Location (name, Timezone, DefaultConfig) VALUES "
                       "('A', 'UTC', 0), ('B', 'Asia/Tokyo', 1), ('C', 'UTC', 0)"}
        << 2LL;
    // The mark alone is not enough: row 2 is marked but has an empty name, and the answer is an
    // unset location.
    QTest::newRow("marked row without a name")
        << QStringList{"INSERT INTO Location (name, DefaultConfig) VALUES ('A', 0), ('', 1)"}
        << -1LL;
    // DeviceConfigs holds a LocationID, so it is dropped before the table it refers to. The query
    // then has no table to read, and the answer is still an unset location.
    QTest::newRow("no Location table")
        << QStringList{"DROP TABLE DeviceConfigs", "DROP TABLE Location"} << -1LL;
}

void TestLocationTables::defaultLocationIsTheMarkedRow()
{
    QFETCH(QStringList, rows);
    QFETCH(qlonglong, id);

    QVERIFY(db->Run(rows));
    const TLocationConfig location = TLocationConfigTable(db->Sql()).GetDefaultLocation();
    QCOMPARE(location.LocationID(), id);
    QCOMPARE(location.IsValid(), id >= 0);
    QCOMPARE(location.DefaultConfig(), id >= 0);
    // Without a default, the answer has to be unset throughout: a reference or a zone left over
    // from some row would look like a real setting to a caller.
    if (id < 0) {
        QCOMPARE(location.EmailConfigID(), -1LL);
        QCOMPARE(location.NotificationConfigID(), -1LL);
        QCOMPARE(location.UserListsID(), -1LL);
        QVERIFY(!location.TimeZone(QTimeZone()).isValid());
    } else {
        QCOMPARE(location.TimeZone(QTimeZone()).id(), QByteArray("Asia/Tokyo"));
    }
}

void TestLocationTables::emailConfigsRoundTripThroughTheTable()
{
    TDeviceEmailConfigTable emails(db->Sql());

    TDeviceEmailConfig ops;
    ops.SetName("Ops");
    ops.SetToAddresses({"ops@depot.example", "lead@depot.example"});
    ops.SetSubject("Fail at %serial%");
    ops.SetMessage("Result: %result%\nTime: %time%");
    TConcentration limit;
    // Unit 0 is written as g/100ml, while an untouched limit has unit 10, written as g/210L. Using
    // 0 here shows that the unit is stored with the number and not replaced by the default.
    limit.Set(0.08, 0);
    ops.SetResultLimit(limit);
    // Has an SMS address but no recipients and no limit, so its row shows what unset values are
    // stored as: NULL is not told apart from empty text for toAddresses, and the limit becomes
    // 0.000 g/210L.
    TDeviceEmailConfig sms;
    sms.SetName("After hours");
    sms.SetSMSAddresses({"0400000000@sms.example"});
    for (const TDeviceEmailConfig &config : {ops, sms}) {
        const TNVXSQLResult saved = emails.Save(config);
        QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));
    }
    // Several recipients share one column, joined by a comma without a space. An address holding a
    // comma would therefore come back as two.
    QCOMPARE(db->Read("SELECT EmailConfigID, toAddresses, quote(SMSAddress), resultLimit, Name "
                      "FROM EmailConfig ORDER BY EmailConfigID"),
             QString("1|ops@depot.example,lead@depot.example|NULL|0.080 g/100ml|Ops\n"
                     "2||'0400000000@sms.example'|0.000 g/210L|After hours"));

    const QList<TDeviceEmailConfigTable::TIdName> idNames{{2, "After hours"}, {1, "Ops"}};
    QCOMPARE(emails.GetIdNameList(), idNames);
    const QList<TDeviceEmailConfig> all = emails.GetAll();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].SMSAddresses(), QStringList{"0400000000@sms.example"});
    QVERIFY(all[0].ToAddresses().isEmpty());

    TDeviceEmailConfig read;
    QVERIFY(emails.GetById(read, 1));
    QCOMPARE(read.ToAddresses(), ops.ToAddresses());
    // The %...% marks and the line break in the message are stored as they stand; nothing is
    // filled in or trimmed on the way through the table.
    QCOMPARE(read.Subject(), ops.Subject());
    QCOMPARE(read.Message(), ops.Message());
    QCOMPARE(read.ResultLimit().ToString(1), QString("0.080 g/100ml"));
    QCOMPARE(int(read.ResultLimit().Unit().Get()), 0);

    // Two addresses parted by two commas are two addresses.
    QVERIFY(db->Run({"UPDATE EmailConfig SET toAddresses = 'a@x.example,,b@y.example,' "
                     "WHERE EmailConfigID = 1"}));
    // The text splits at its three commas into four parts, two of them empty, and the empty ones
    // are dropped. Since read still held the old recipients, this also shows that reading replaces
    // the list instead of adding to it.
    QVERIFY(emails.GetById(read, 1));
    QCOMPARE(read.ToAddresses(), (QStringList{"a@x.example", "b@y.example"}));
}

void TestLocationTables::emailConfigNeedsOneAddress_data()
{
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QStringList>("sms");
    QTest::addColumn<bool>("valid");

    QTest::newRow("none") << QStringList() << QStringList() << false;
    // A list of two empty strings is not an empty list, so validity has to look at the strings and
    // not at the size of the list.
    QTest::newRow("only empty recipients") << QStringList{"", ""} << QStringList() << false;
    // One address among empty entries is enough to make the configuration valid.
    QTest::newRow("recipient") << QStringList{"", "a@b.c"} << QStringList() << true;
    QTest::newRow("SMS address") << QStringList() << QStringList{"0400@sms"} << true;
}

void TestLocationTables::emailConfigNeedsOneAddress()
{
    QFETCH(QStringList, to);
    QFETCH(QStringList, sms);
    QFETCH(bool, valid);

    TDeviceEmailConfig config;
    // These checks pin the values of a new configuration: no key, and a valid limit of zero in
    // unit 10. The round trip above depends on them for the row whose limit was not set.
    QCOMPARE(config.EmailConfigID(), -1LL);
    QVERIFY(config.ResultLimit().IsValid());
    QCOMPARE(int(config.ResultLimit().Unit().Get()), 10);
    QCOMPARE(config.ResultLimit().BaseValue(), 0.0);
    config.SetToAddresses(to);
    config.SetSMSAddresses(sms);
    QCOMPARE(config.IsValid(), valid);
}

void TestLocationTables::notificationConfigsRoundTripThroughTheTable()
{
    TNotificationConfigTable notifications(db->Sql());

    TNotificationConfig hook;
    hook.SetName("Dispatch");
    hook.SetUrl("https://dispatch.example:8443/api/results?site=7");
    hook.SetMethod(TNotificationConfig::Put);
    hook.SetHeaders({{"Authorization", "Basic dXNlcjpwYXNz:x"},
                     {"Referer", "https://depot.example:8080/kiosk"},
                     {"Content-Type", "application/json"}});
    hook.SetMessage("{\"serial\": \"%serial%\"}");
    TConcentration limit;
    limit.Set(0.05, 10);
    hook.SetResultLimit(limit);
    hook.SetAlwaysSend(true);
    // Sets just the name and the URL, so its row shows the defaults: POST, no headers, a zero
    // limit and no constant sending.
    TNotificationConfig log;
    log.SetName("Audit log");
    log.SetUrl("http://audit.example/log");
    for (const TNotificationConfig &config : {hook, log}) {
        const TNVXSQLResult saved = notifications.Save(config);
        QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));
    }
    QCOMPARE(db->Read("SELECT NotificationConfigID, method, headers, resultLimit, alwaysSend "
                      "FROM NotificationConfig ORDER BY NotificationConfigID"),
             QString("1|PUT|Authorization: Basic dXNlcjpwYXNz:x,Referer: "
                     "https://depot.example:8080/kiosk,Content-Type: application/json|"
                     "0.050 g/210L|1\n2|POST||0.000 g/210L|0"));

    const QList<TNotificationConfigTable::TIdName> idNames{{2, "Audit log"}, {1, "Dispatch"}};
    QCOMPARE(notifications.GetIdNameList(), idNames);
    const QList<TNotificationConfig> all = notifications.GetAll();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].Url(), log.Url());
    QVERIFY(all[0].Headers().isEmpty());
    QVERIFY(!all[0].AlwaysSend());

    // Header values holding colons come back whole.
    TNotificationConfig read;
    QVERIFY(notifications.GetById(read, 1));
    QCOMPARE(read.Name(), hook.Name());
    QCOMPARE(read.Url(), hook.Url());
    QCOMPARE(read.Method(), int(TNotificationConfig::Put));
    // Compares the names, the values and their order with what was set before saving.
    QCOMPARE(read.Headers(), hook.Headers());
    QCOMPARE(read.Message(), hook.Message());
    QCOMPARE(read.ResultLimit().ToString(1), QString("0.050 g/210L"));
    QVERIFY(read.AlwaysSend());

    // A method stored by the server in lower case is read; an unknown one keeps the method.
    QVERIFY(
        db->Run({"UPDATE NotificationConfig SET method = 'get' WHERE NotificationConfigID = 1",
                 "UPDATE NotificationConfig SET method = 'PATCH' WHERE NotificationConfigID = 2"}));
    QVERIFY(notifications.GetById(read, 1));
    QCOMPARE(read.MethodText(), QString("GET"));
    // read is reused on purpose. It holds GET from row 1, and PATCH leaves that in place, so GET
    // is expected here although row 2 was saved as POST. A new object would have shown its
    // default, POST.
    QVERIFY(notifications.GetById(read, 2));
    QCOMPARE(read.MethodText(), QString("GET"));
}

void TestLocationTables::headersTextReadsBackTheHeaders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<THeaders>("headers");
    // The text HeadersText() gives after reading, which is the tidied form and so may differ from
    // the input.
    QTest::addColumn<QString>("written");

    QTest::newRow("two headers") << "Accept: text/plain,X-Site: 7"
                                 << THeaders{{"Accept", "text/plain"}, {"X-Site", "7"}}
                                 << "Accept: text/plain,X-Site: 7";
    // Spaces around the names and values are dropped when reading, and writing puts one space
    // after the colon again.
    QTest::newRow("spaces trimmed")
        << "  Accept :  text/plain , X-Site:7 "
        << THeaders{{"Accept", "text/plain"}, {"X-Site", "7"}} << "Accept: text/plain,X-Site: 7";
    QTest::newRow("value with colons")
        << "Authorization: Basic a:b,Link: http://h:80/p"
        << THeaders{{"Authorization", "Basic a:b"}, {"Link", "http://h:80/p"}}
        << "Authorization: Basic a:b,Link: http://h:80/p";
    // The comma is a separator even inside a value. The text splits into "Accept: text/plain", "
    // text/html" and "X-Site: 7"; the middle part has no colon and is dropped, so Accept keeps
    // just its first type.
    QTest::newRow("comma parts a value")
        << "Accept: text/plain, text/html,X-Site: 7"
        << THeaders{{"Accept", "text/plain"}, {"X-Site", "7"}} << "Accept: text/plain,X-Site: 7";
    // A part needs both a name and a value. Of the six parts here, two are empty, one has no
    // colon, one no name and one no value, which leaves X-Site.
    QTest::newRow("parts that are no header")
        << ",,NoColon,: no name,no value:,X-Site: 7" << THeaders{{"X-Site", "7"}} << "X-Site: 7";
    QTest::newRow("empty") << "" << THeaders() << "";
}

void TestLocationTables::headersTextReadsBackTheHeaders()
{
    QFETCH(QString, text);
    QFETCH(THeaders, headers);
    QFETCH(QString, written);

    TNotificationConfig config;
    // Gives the configuration a header beforehand, so that reading has to replace the list. This
    // matters most for the empty text, which must clear it.
    config.SetHeaders({{"Old", "header"}});
    config.SetHeadersFromText(text);
    QCOMPARE(config.Headers(), headers);
    QCOMPARE(config.HeadersText(), written);

    TNotificationConfig reread;
    // Reading the written text again has to give the same headers, so that saving and loading
    // repeatedly does not wear them down.
    reread.SetHeadersFromText(config.HeadersText());
    QCOMPARE(reread.Headers(), headers);
}

void TestLocationTables::methodIsChosenByNameIgnoringCase_data()
{
    QTest::addColumn<QString>("name");
    // The expected index into NotificationMethods(): 0 is POST, 1 is PUT and 2 is GET.
    QTest::addColumn<int>("method");

    QTest::newRow("POST") << "POST" << 0;
    QTest::newRow("put") << "put" << 1;
    QTest::newRow("Get") << "Get" << 2;
    QTest::newRow("unknown keeps the method") << "PATCH" << 1;
    QTest::newRow("empty keeps the method") << "" << 1;
    // Names have to match in full; PO is not taken for POST.
    QTest::newRow("prefix keeps the method") << "PO" << 1;
}

void TestLocationTables::methodIsChosenByNameIgnoringCase()
{
    QFETCH(QString, name);
    QFETCH(int, method);

    // The order of the names is fixed here because the enum values are used as indexes into this
    // list. Reordering one without the other would change what a method is called.
    QCOMPARE(NotificationMethods(), (QStringList{"POST", "PUT", "GET"}));
    TNotificationConfig config;
    QCOMPARE(config.Method(), 0);
    // Starts from PUT rather than the default POST, so that a kept method, 1, can be told from one
    // reset to the default, 0.
    config.SetMethod(TNotificationConfig::Put);
    config.SetMethodByName(name);
    QCOMPARE(config.Method(), method);
    QCOMPARE(config.MethodText(), NotificationMethods().at(method));

    // Indexes outside the table have no text.
    QVERIFY(TNotificationConfig::MethodName(3).isEmpty());
    QVERIFY(TNotificationConfig::MethodName(-1).isEmpty());
}

void TestLocationTables::configSetFollowsTheKiosksReferences_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<qlonglong>("device");
    QTest::addColumn<qlonglong>("location");
    QTest::addColumn<qlonglong>("email");

    // Kiosk 7 is the one asked for. Kiosk 8 is there to be confused with it.
    const QString kiosk = "INSERT INTO Devices (DevicesID, serial, connected) VALUES "
                          "(7, '70000007', 0), (8, '80000008', 0)";
    // E-mail configuration 6 has a name but no address, so a location can refer to a row that
    // exists and still cannot be used.
    const QString emails = "INSERT INTO EmailConfig (EmailConfigID, toAddresses, Name) VALUES "
                           "(5, 'ops@depot.example', 'Ops'), (6, NULL, 'Nobody')";
    // The three locations cover the cases a reference can be in: 3 leads to a usable e-mail
    // configuration, 4 to none, and 9 to the one without an address.
    const QString locations = "INSERT INTO Location (LocationID, name, EmailConfigID) VALUES "
                              "(3, 'Depot', 5), (4, 'Yard', NULL), (9, 'Gate', 6)";
    // Puts the row of kiosk 8 before that of kiosk 7. Code that took the first row instead of the
    // kiosk's own would answer with device 8 and location 1.
    const auto config = [](int location) {
        return QString("INSERT INTO DeviceConfigs (DevicesID, LocationID, DeviceName) VALUES "
                       "(8, 1, 'Other'), (7, %1, 'Front')")
            .arg(location);
    };

    // Traced through: serial 70000007 is kiosk 7, its configuration names location 3, and that
    // names e-mail configuration 5.
    QTest::newRow("whole set") << QStringList{kiosk, emails, locations, config(3)} << 7LL << 3LL
                               << 5LL;
    QTest::newRow("no kiosk configuration") << QStringList{kiosk} << -1LL << -1LL << -1LL;
    QTest::newRow("no location") << QStringList{kiosk, "INSERT INTO DeviceConfigs (DevicesID, "
                                                       "DeviceName) VALUES (7, 'Front')"}
                                 << 7LL << -1LL << -1LL;
    // Foreign keys are switched off before the insert, since SQLite could otherwise refuse a row
    // naming location 12, which does not exist. The kiosk's configuration is still read, and just
    // the location and the e-mail stay unset.
    QTest::newRow("location row missing")
        << QStringList{"PRAGMA foreign_keys = OFF", kiosk, config(12)} << 7LL << -1LL << -1LL;
    QTest::newRow("location without e-mail")
        << QStringList{kiosk, emails, locations, config(4)} << 7LL << 4LL << -1LL;
    // Reference 6 is found but has no address, so the set carries no e-mail configuration, while
    // location 9 is kept.
    QTest::newRow("e-mail without address")
        << QStringList{kiosk, emails, locations, config(9)} << 7LL << 9LL << -1LL;
}

void TestLocationTables::configSetFollowsTheKiosksReferences()
{
    QFETCH(QStringList, rows);
    QFETCH(qlonglong, device);
    QFETCH(qlonglong, location);
    QFETCH(qlonglong, email);

    // Location 1 has to exist before the other rows run, because config() makes kiosk 8 refer to
    // it. It is also a location that must not turn up when kiosk 7 has none.
    QVERIFY(
        db->Run(QStringList{"INSERT INTO Location (LocationID, name) VALUES (1, 'Other')"} + rows));
    TDeviceEmailConfigTable emails(db->Sql());
    const TDeviceConfigSet set
        = TDeviceConfigSet::Read(db->Sql(), TDeviceConfigTable(db->Sql()),
                                 TLocationConfigTable(db->Sql()), emails, "70000007");
    QCOMPARE(set.config.DevicesID(), device);
    QCOMPARE(set.location.LocationID(), location);
    QCOMPARE(set.email.EmailConfigID(), email);
    // Either the set has an e-mail configuration with an address or its recipient list is empty; a
    // key without recipients must not occur.
    QCOMPARE(set.email.ToAddresses().isEmpty(), email < 0);
    QCOMPARE(set.location.IsValid(), location >= 0);
}

// Runs on a QCoreApplication, so the tests need no display. The .moc file is included because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestLocationTables)
#include "tst_locationtables.moc"
