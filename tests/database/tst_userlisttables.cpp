/*
 * Checks how a user and its list memberships pass through CSV lines, JSON objects and the
 * UserLists table of a scratch database. Most tests are table driven: a function ending in _data
 * supplies rows, and its partner fetches one row at a time. The CSV and JSON tests work on objects
 * in memory, while the table tests go through TUserListConfigTable and read the result back with
 * plain SQL. The tests share one database member, which is rebuilt around each run, so no row sees
 * what an earlier one stored.
 */
#include "database/TDBUserList.h"
#include "database/TUserListConfigTable.h"
#include "schemafixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace Kestrova::Database;

using TKeys = QList<qint64>;
Q_DECLARE_METATYPE(TKeys)

class TestUserListTables : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row, not just once per test function.
    void init();
    void cleanup();

    void userCsvLineCarriesItsLists_data();
    void userCsvLineCarriesItsLists();
    void invalidLineLeavesTheDatabaseFields();
    void userJsonCarriesItsLists_data();
    void userJsonCarriesItsLists();
    void userListReadsTheValidLines_data();
    void userListReadsTheValidLines();
    void membershipsReplaceEveryUsersLists();
    void userListsRoundTripThroughTheTable();
    void userListKeyAndVersionReadFromAnyValue();
    void markingListsTouchesTheUsersLists_data();
    void markingListsTouchesTheUsersLists();
    void markingListsReportsAFailedStatement_data();
    void markingListsReportsAFailedStatement();

private:
    // Owned here and replaced in init, so keys handed out by the database start from 1 in each
    // run.
    std::unique_ptr<TSchemaFile> db;
};

namespace {

// The line must be read first: a valid line resets the flag and the lists, so setting them before
// FromCsvLine would lose them.
TDBUser User(bool allLists, const TKeys &lists)
{
    TDBUser user;
    user.FromCsvLine("1234,Ann,Lee,subject");
    user.SetAllLists(allLists);
    user.Lists() = lists;
    return user;
}

// The offset is given in seconds, 10 * 3600 = 36000, which is written as +10:00. A fixed offset
// keeps the expected text the same in whatever time zone the test runs.
const QDateTime Changed(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::OffsetFromUTC, 10 * 3600);

} // namespace

void TestUserListTables::init()
{
    db = std::make_unique<TSchemaFile>();
    QVERIFY(db->Create());
}

void TestUserListTables::cleanup()
{
    db.reset();
}

void TestUserListTables::userCsvLineCarriesItsLists_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("allLists");
    QTest::addColumn<TKeys>("lists");
    QTest::addColumn<QString>("csv");

    QTest::newRow("every list and two own")
        << "1234,Ann,Lee,subject,1,3;7" << 0 << true << TKeys{3, 7} << "1234,Ann,Lee,subject,1,3;7";
    // Both list columns may be missing from the input, but they are written out: the flag as 0 and
    // the keys as an empty last field.
    QTest::newRow("user fields alone")
        << "1234,Ann,Lee,operator" << 1 << false << TKeys() << "1234,Ann,Lee,operator,0,";
    // The flag 2 reads as false. Of the parts 2,x;5;;9 the "x" and the empty part are dropped,
    // which leaves 5 and 9.
    QTest::newRow("only 1 means every list") << "1234,Ann,Lee,subject,2,x;5;;9" << 0 << false
                                             << TKeys{5, 9} << "1234,Ann,Lee,subject,0,5;9";
    // Blanks around the flag and the keys and a trailing carriage return are ignored. The key
    // 99999999999 does not fit in 32 bits, so it shows that keys are read as 64-bit numbers, and
    // -4 shows that the sign is kept.
    QTest::newRow("spaces and line end")
        << "1234,Ann,Lee,subject, 1 , 3;-4;99999999999\r" << 0 << true << TKeys{3, -4, 99999999999}
        << "1234,Ann,Lee,subject,1,3;-4;99999999999";
    QTest::newRow("every list, none own")
        << "1234,Ann,Lee,subject,1," << 0 << true << TKeys() << "1234,Ann,Lee,subject,1,";
}

void TestUserListTables::userCsvLineCarriesItsLists()
{
    QFETCH(QString, line);
    QFETCH(int, type);
    QFETCH(bool, allLists);
    QFETCH(TKeys, lists);
    QFETCH(QString, csv);

    // Starts with the flag set, two lists and a key, so a row passes only if the line replaces
    // them all.
    TDBUser user = User(true, {1, 2});
    user.SetUsersID(12);
    QVERIFY(user.FromCsvLine(line));
    QCOMPARE(user.ID(), QString("1234"));
    QCOMPARE(user.Type(), type);
    // A line has no column for the database key, so a valid one puts it back to -1, the value for
    // a user that is not stored.
    QCOMPARE(user.UsersID(), -1LL);
    QCOMPARE(user.AllLists(), allLists);
    QCOMPARE(user.Lists(), lists);
    QCOMPARE(user.ToCsv(), csv);
}

void TestUserListTables::invalidLineLeavesTheDatabaseFields()
{
    TDBUser user = User(true, {3});
    user.SetUsersID(12);
    // The empty ID makes the line invalid. Its list columns 0,5 are readable, yet they must not be
    // applied.
    QVERIFY(!user.FromCsvLine(",Ann,Lee,subject,0,5"));
    QCOMPARE(user.UsersID(), 12LL);
    QVERIFY(user.AllLists());
    QCOMPARE(user.Lists(), TKeys{3});
    // The user was valid before the call, so the empty text shows that the failed read did change
    // the user fields, unlike the database fields.
    QVERIFY(user.ToCsv().isEmpty());
}

void TestUserListTables::userJsonCarriesItsLists_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qlonglong>("usersId");
    QTest::addColumn<bool>("allLists");
    QTest::addColumn<TKeys>("lists");

    // Keys travel as strings in JSON, both in Lists and in UserID.
    QTest::newRow("strings") << QByteArray(R"({"ID":"1234","FirstName":"Ann","LastName":"Lee",
        "Type":"operator","Lists":["3","7"],"UserID":"12","AllLists":true})")
                             << true << 12LL << true << TKeys{3, 7};
    // An entry that is not a numeric string becomes 0 and keeps its place, so [3,"x","8"] gives 0,
    // 0, 8. CSV drops such parts instead. The number 1 is no JSON boolean, so AllLists reads as
    // false.
    QTest::newRow("numbers read as 0") << QByteArray(R"({"ID":"1234","FirstName":"Ann",
        "Lists":[3,"x","8"],"UserID":12,"AllLists":1})")
                                       << true << 0LL << false << TKeys{0, 0, 8};
    // Missing keys overwrite the old values too: UserID becomes 0, not -1 and not the 99 set
    // beforehand. A last name without a first name is enough for a valid user.
    QTest::newRow("without the database keys")
        << QByteArray(R"({"ID":"1234","LastName":"Lee"})") << true << 0LL << false << TKeys();
    // The expected values are the ones the test sets before reading, because an invalid object
    // leaves the database fields alone.
    QTest::newRow("invalid user keeps them")
        << QByteArray(R"({"ID":"","FirstName":"Ann","Lists":["5"],"UserID":"5"})") << false << 99LL
        << true << TKeys{1};
}

void TestUserListTables::userJsonCarriesItsLists()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    QFETCH(qlonglong, usersId);
    QFETCH(bool, allLists);
    QFETCH(TKeys, lists);

    TDBUser user = User(true, {1});
    user.SetUsersID(99);
    QCOMPARE(user.FromJson(QJsonDocument::fromJson(json).object()), valid);
    QCOMPARE(user.UsersID(), usersId);
    QCOMPARE(user.AllLists(), allLists);
    QCOMPARE(user.Lists(), lists);
    // The rest writes the user out, which is only defined here for rows that were read
    // successfully.
    if (!valid) {
        return;
    }

    // Written and read again, the user is the same.
    const QJsonObject written = user.ToJson();
    // UserID has to be written as a string, since a number would be read back as 0.
    QCOMPARE(written.value("UserID"), QJsonValue(QString::number(usersId)));
    QCOMPARE(written.value("AllLists"), QJsonValue(allLists));
    QCOMPARE(written.value("Lists").toArray().size(), lists.size());
    QCOMPARE(written.value("ID"), QJsonValue("1234"));
    TDBUser reread;
    // Goes through JSON text rather than the object itself, so the types must survive being
    // serialised and parsed.
    QVERIFY(reread.FromJson(QJsonDocument::fromJson(QJsonDocument(written).toJson()).object()));
    QCOMPARE(reread.ToJson(), written);
}

void TestUserListTables::userListReadsTheValidLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("ids");

    // Empty text is refused before the list is touched, so user 9 is still there.
    QTest::newRow("empty text keeps the list")
        << "" << false << "Data set empty" << QStringList{"9"};
    // Here the text has content, so the old list is given up although nothing replaces it. The
    // four lines are empty, blank, without an ID and short of fields.
    QTest::newRow("no valid line empties it")
        << "\n \n,Ann,Lee,subject\n1,2" << false << "No valid users found" << QStringList();
    // A bad line between good ones is skipped without failing the read, and CRLF line ends are
    // accepted.
    QTest::newRow("valid lines in order")
        << "1,Ann,Lee,subject,1,\r\nbad line\r\n2,Bob,Ray,operator,0,4;5\r\n"
        << true << "" << QStringList{"1", "2"};
}

void TestUserListTables::userListReadsTheValidLines()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(QStringList, ids);

    TDBUserList list;
    TDBUser earlier;
    QVERIFY(earlier.FromCsvLine("9,Old,User,subject"));
    list.Append(earlier);

    const TNVXSQLResult result = list.FromCsv(text);
    QCOMPARE(result.IsOk(), ok);
    QCOMPARE(result.ErrorText(), error);
    QStringList read;
    for (const TDBUser &user : list) {
        read << user.ID();
    }
    QCOMPARE(read, ids);
    // The row that succeeds yields two users; the others leave one or none, so At(1) must not be
    // reached for them.
    if (ok) {
        QVERIFY(list.At(0).AllLists());
        QCOMPARE(list.At(1).Lists(), (TKeys{4, 5}));
        const QJsonArray users = list.ToJson().value("Users").toArray();
        QCOMPARE(users.size(), 2);
        QCOMPARE(users.at(1).toObject(), list.At(1).ToJson());
    }
}

void TestUserListTables::membershipsReplaceEveryUsersLists()
{
    TDBUserList list;
    QVERIFY(list.FromCsv("1,Ann,Lee,subject,1,7\n2,Bob,Ray,operator,0,8;9").IsOk());
    // Memberships are matched by database key, and users read from CSV have none, so the keys must
    // be set first.
    list.At(0).SetUsersID(10);
    list.At(1).SetUsersID(20);

    // User 20 swaps 8 and 9 for 3 and 4. User 10 is not in the map and loses list 7 but keeps its
    // flag for every list. Key 30 belongs to no user and is ignored.
    list.SetMemberships({{20, {3, 4}}, {30, {5}}});
    QCOMPARE(list.At(0).Lists(), TKeys());
    QVERIFY(list.At(0).AllLists());
    QCOMPARE(list.At(1).Lists(), (TKeys{3, 4}));

    list.SetMemberships({});
    QCOMPARE(list.At(1).Lists(), TKeys());
}

void TestUserListTables::userListsRoundTripThroughTheTable()
{
    TUserListConfigTable lists(db->Sql());

    TUserListConfig night;
    night.SetName("Night shift");
    night.SetVersion(3);
    TUserListConfig day;
    day.SetName("Day shift");
    day.SetLastUpdated(Changed);
    day.SetModified(true);
    for (const TUserListConfig &list : {night, day}) {
        const TNVXSQLResult saved = lists.Save(list);
        QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));
    }
    // quote() tells a stored NULL from an empty text, which would otherwise look alike in the
    // result.
    QCOMPARE(db->Read("SELECT UserListsID, Name, quote(LastUpdated), Modified, Version FROM "
                      "UserLists ORDER BY UserListsID"),
             QString("1|Night shift|NULL|0|3\n2|Day shift|'2024-05-06T07:08:09+10:00'|1|0"));

    // The order is by name, so Day shift with key 2 comes before Night shift with key 1. GetAll
    // below returns the same order.
    const QList<TUserListConfigTable::TIdName> idNames{{2, "Day shift"}, {1, "Night shift"}};
    QCOMPARE(lists.GetIdNameList(), idNames);
    const QList<TUserListConfig> all = lists.GetAll();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].LastUpdated(), Changed);
    QVERIFY(all[0].Modified());
    QCOMPARE(all[1].Version(), 3LL);
    // A NULL time comes back as an invalid QDateTime, not as some default date.
    QVERIFY(!all[1].LastUpdated().isValid());

    TUserListConfig read;
    QVERIFY(lists.GetById(read, 1));
    QCOMPARE(read.Name(), QString("Night shift"));
    // The list was loaded with its key 1, so saving it updates that row instead of adding another.
    read.SetVersion(4);
    QVERIFY(lists.Save(read).IsOk());
    QCOMPARE(db->Read("SELECT UserListsID, Version FROM UserLists WHERE Name = 'Night shift'"),
             QString("1|4"));

    // The name is unique: a second list of that name is refused and nothing is stored.
    const TNVXSQLResult twin = lists.Save(night);
    // The loop above saved copies, so night still has no key and this save tries to insert a new
    // row.
    QVERIFY(!twin.IsOk());
    QCOMPARE(db->Read("SELECT count(*) FROM UserLists"), QString("2"));
}

void TestUserListTables::userListKeyAndVersionReadFromAnyValue()
{
    const TUserListConfigTable lists(db->Sql());
    TUserListConfig list;
    // Column 0 is the key and yields no value while the list is unstored. Column 4 is the version,
    // and 5 lies past the last column.
    QVERIFY(!lists.GetValue(list, 0).isValid());
    QCOMPARE(lists.GetValue(list, 4), QVariant(0LL));
    QVERIFY(!lists.GetValue(list, 5).isValid());

    // An empty or unreadable value falls back to -1 for the key and 0 for the version. Both are
    // set to 8 first so that the fallback is visible.
    for (const QVariant &value : {QVariant(), QVariant("abc")}) {
        list.SetUserListsID(8);
        lists.SetValue(list, 0, value);
        QCOMPARE(list.UserListsID(), -1LL);
        list.SetVersion(8);
        lists.SetValue(list, 4, value);
        QCOMPARE(list.Version(), 0LL);
    }
    lists.SetValue(list, 0, "12");
    QCOMPARE(list.UserListsID(), 12LL);
    lists.SetValue(list, 5, "Other");
    QVERIFY(list.Name().isEmpty());
}

void TestUserListTables::markingListsTouchesTheUsersLists_data()
{
    QTest::addColumn<bool>("allLists");
    QTest::addColumn<TKeys>("lists");
    QTest::addColumn<bool>("seeded");
    QTest::addColumn<QString>("rows");

    const QString mark = "1|'2024-05-06T07:08:09+10:00'";
    QTest::newRow("no list") << false << TKeys() << true << "1|0|NULL\n2|0|NULL\n3|0|NULL";
    // Key 99 has no row; it is passed over without an error, while 1 and 3 are marked and 2 stays
    // as it was.
    QTest::newRow("own lists, one gone")
        << false << TKeys{3, 1, 99} << true << "1|" + mark + "\n2|0|NULL\n3|" + mark;
    // The flag outweighs the single own key: all three lists are marked, not just list 2.
    QTest::newRow("every list") << true << TKeys{2} << true
                                << "1|" + mark + "\n2|" + mark + "\n3|" + mark;
    // Marking every list in an empty table changes no row and still counts as success.
    QTest::newRow("every list while there is none") << true << TKeys() << false << "";
}

void TestUserListTables::markingListsTouchesTheUsersLists()
{
    QFETCH(bool, allLists);
    QFETCH(TKeys, lists);
    QFETCH(bool, seeded);
    QFETCH(QString, rows);

    if (seeded) {
        QVERIFY(db->Run({"INSERT INTO UserLists (UserListsID, Name) VALUES (1, 'A'), (2, 'B'), "
                         "(3, 'C')"}));
    }
    const TNVXSQLResult marked
        = TUserListConfigTable(db->Sql()).MarkListsModified(User(allLists, lists), Changed);
    QVERIFY2(marked.IsOk(), qPrintable(marked.ErrorText()));
    QCOMPARE(db->Read("SELECT UserListsID, Modified, quote(LastUpdated) FROM UserLists ORDER BY "
                      "UserListsID"),
             rows);
}

void TestUserListTables::markingListsReportsAFailedStatement_data()
{
    QTest::addColumn<bool>("allLists");
    QTest::addColumn<TKeys>("lists");

    // With the table gone, both the marking by key and the marking of every list must fail and
    // pass on an error that names it.
    QTest::newRow("own lists") << false << TKeys{1};
    QTest::newRow("every list") << true << TKeys();
}

void TestUserListTables::markingListsReportsAFailedStatement()
{
    QFETCH(bool, allLists);
    QFETCH(TKeys, lists);

    QVERIFY(db->Run({"DROP TABLE Location", "DROP TABLE UserLists"}));
    const TNVXSQLResult marked
        = TUserListConfigTable(db->Sql()).MarkListsModified(User(allLists, lists), Changed);
    QVERIFY(!marked.IsOk());
    QVERIFY2(marked.ErrorText().contains("UserLists"), qPrintable(marked.ErrorText()));
}

// The test needs no GUI application. As the class is declared in a source file, its moc output has
// to be included below.
QTEST_GUILESS_MAIN(TestUserListTables)
#include "tst_userlisttables.moc"
