/*
 * Tests saving, reading and deleting users through the database object of a store fixture,
 * together with the membership rows and the modified marks on the lists. Each run starts from a
 * fresh fixture with three lists, which the tests address by the keys 1 to 3. Users are built in
 * memory and passed to the database object, and the tables are then read with plain SQL to see
 * what was really stored. Triggers and unknown keys force failures halfway, to show that a save or
 * delete takes effect as a whole or not at all.
 */
#include "storefixture.h"

#include "database/TDBUser.h"
#include "database/TDBUserList.h"

#include <QtTest>

#include <algorithm>

using namespace Kestrova;
using namespace Kestrova::Database;

using TKeys = QList<qint64>;

namespace {

// The database key is left at its default of -1, so the result counts as not yet stored.
TDBUser User(const QString &id, const QString &first, int type = TUser::Subject,
             const TKeys &lists = {}, bool allLists = false)
{
    TDBUser user;
    user.SetID(id);
    user.SetFirstName(first);
    user.SetLastName("Lee");
    user.SetType(type);
    user.Lists() = lists;
    user.SetAllLists(allLists);
    return user;
}

// "ID=keys" for every user, sorted by ID, keys joined by ",".
QString Memberships(const TDBUserList &users)
{
    QStringList entries;
    for (const TDBUser &user : users) {
        QStringList keys;
        // Keys keep the order in which the user holds them; only the finished entries are sorted.
        for (const qint64 key : user.Lists()) {
            keys << QString::number(key);
        }
        // A user without lists still gets an entry, such as "C=", so a missing user and a missing
        // membership look different.
        entries << user.ID() + "=" + keys.join(',');
    }
    // Makes the text independent of the order in which the users were read.
    std::sort(entries.begin(), entries.end());
    return entries.join(';');
}

// A list counts as marked only if the flag is set and the time is exactly this one. The inner
// query sorts the keys before they are joined, and no marked list reads as empty text.
const QString kMarkedLists
    = "SELECT group_concat(UserListsID) FROM (SELECT UserListsID FROM UserLists WHERE Modified = 1 "
      "AND LastUpdated = '2024-01-15T10:30:00+00:00' ORDER BY UserListsID)";
// Gives "user:list" pairs such as "1:1,1:3", ordered by user and then by list.
const QString kMemberships = "SELECT group_concat(UsersID || ':' || UserListsID) FROM (SELECT * "
                             "FROM UserListMap ORDER BY UsersID, UserListsID)";

} // namespace

class TestUsersStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void savesUserTakingOverItsIdAndRewritingItsLists_data();
    void savesUserTakingOverItsIdAndRewritingItsLists();
    void unknownOrEmptyIdReadsNoUser_data();
    void unknownOrEmptyIdReadsNoUser();
    void failedSaveTakesEverythingBackAndLeavesTheUserUnstored_data();
    void failedSaveTakesEverythingBackAndLeavesTheUserUnstored();
    void saveUsersStopsAtTheFirstFailure();
    void deleteRemovesTheUserOnlyTogetherWithMarkingItsLists_data();
    void deleteRemovesTheUserOnlyTogetherWithMarkingItsLists();
    void readsTheUsersOfListsWithUsersOfEveryList_data();
    void readsTheUsersOfListsWithUsersOfEveryList();
    void storedNamesThatNoListCanHoldLoadAsTheyAre();

private:
    std::unique_ptr<TStoreFixture> f;
};

void TestUsersStore::init()
{
    f = std::make_unique<TStoreFixture>();
    QVERIFY(f->initialised);
    // Inserted in this order into a fresh table, Day, Night and Visitors get the keys 1, 2 and 3
    // that the tests rely on.
    QVERIFY(f->Exec({"INSERT INTO UserLists (Name) VALUES ('Day')",
                     "INSERT INTO UserLists (Name) VALUES ('Night')",
                     "INSERT INTO UserLists (Name) VALUES ('Visitors')"}));
}

void TestUsersStore::cleanup()
{
    f.reset();
}

void TestUsersStore::savesUserTakingOverItsIdAndRewritingItsLists_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<TKeys>("lists");
    QTest::addColumn<bool>("allLists");
    QTest::addColumn<QString>("marked");

    // The keys are deliberately out of order: the marks are read back sorted as 1,3, while the
    // user must get 3,1 back.
    QTest::newRow("own lists") << int(TUser::Subject) << TKeys{3, 1} << false << "1,3";
    // The flag marks all three lists although the user has no membership row of its own.
    QTest::newRow("every list") << int(TUser::Operator) << TKeys{} << true << "1,2,3";
    QTest::newRow("no list") << int(TUser::Subject) << TKeys{} << false << "";
}

void TestUsersStore::savesUserTakingOverItsIdAndRewritingItsLists()
{
    QFETCH(int, type);
    QFETCH(TKeys, lists);
    QFETCH(bool, allLists);
    QFETCH(QString, marked);

    // A user already stored in list 2 ...
    TDBUser first = User("1234", "Old", TUser::Subject, {2});
    QVERIFY(f->database->SaveUser(first).IsOk());
    // Saving writes the new key into the object passed in, which is why it is not const.
    QVERIFY(first.UsersID() > 0);
    // Clears the marks left by the first save, so that those found later come from the second one.
    QVERIFY(f->Exec({"UPDATE UserLists SET Modified = 0, LastUpdated = NULL"}));

    // ... is saved again as a new record with the same ID.
    TDBUser user = User("1234", "Ann", type, lists, allLists);
    const TNVXSQLResult saved = f->database->SaveUser(user);
    QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));
    // The new object had no key; it finds the stored row by its ID 1234 and takes over that row's
    // key.
    QCOMPARE(user.UsersID(), first.UsersID());

    const QString key = QString::number(first.UsersID());
    // The query has no WHERE clause, so a second row for the same ID would show up here as well.
    QCOMPARE(f->Read("SELECT UsersID, ID, FirstName, LastName, Operator, AllLists FROM Users"),
             key + "|1234|Ann|Lee|" + QString::number(type) + "|" + (allLists ? "1" : "0"));
    QStringList pairs;
    for (const qint64 list : lists) {
        pairs << key + ":" + QString::number(list);
    }
    // Sorted to match the query. The list keys have one digit, so sorting them as text gives the
    // numeric order.
    std::sort(pairs.begin(), pairs.end());
    QCOMPARE(f->Read(kMemberships), pairs.join(','));
    QCOMPARE(f->Read(kMarkedLists), marked);

    // Filled with wrong values in each field, so anything GetUser fails to overwrite is noticed.
    TDBUser read = User("x", "y", TUser::Operator, {9}, true);
    QVERIFY(f->database->GetUser(read, "1234").IsOk());
    QCOMPARE(read.FirstName(), QString("Ann"));
    QCOMPARE(read.LastName(), QString("Lee"));
    QCOMPARE(read.Type(), type);
    QCOMPARE(read.AllLists(), allLists);
    QCOMPARE(read.UsersID(), first.UsersID());
    QCOMPARE(read.Lists(), lists); // in the order stored
}

void TestUsersStore::unknownOrEmptyIdReadsNoUser_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("noError");
    QTest::addColumn<QString>("error");

    // An unknown ID is no error, yet it is no success either: Outcome() is false while NoError()
    // is true. Callers must tell the two apart.
    QTest::newRow("unknown") << "9999" << true << "";
    QTest::newRow("empty") << "" << false << "Invalid ID";
}

void TestUsersStore::unknownOrEmptyIdReadsNoUser()
{
    QFETCH(QString, id);
    QFETCH(bool, noError);
    QFETCH(QString, error);

    TDBUser stored = User("1234", "Ann", TUser::Subject, {1});
    QVERIFY(f->database->SaveUser(stored).IsOk());

    // A copy of a stored user, so that leftovers of the earlier content would be seen.
    TDBUser user = stored;
    const TNVXSQLResult r = f->database->GetUser(user, id);
    QVERIFY(!r.Outcome());
    QCOMPARE(r.NoError(), noError);
    QCOMPARE(r.ErrorText(), error);
    // Only the lookup that ran without an error is expected to reset the user; nothing is required
    // of the object after an invalid ID.
    if (noError) {
        QCOMPARE(user.ID(), TDBUser().ID());
        QVERIFY(user.FirstName().isEmpty());
        QCOMPARE(user.UsersID(), -1LL);
        QVERIFY(user.Lists().isEmpty());
    }
    // Deleting reports the same text as reading: nothing for an unknown ID, an error for an empty
    // one. Either way the stored user stays.
    QCOMPARE(f->database->DeleteUser(id).ErrorText(), error);
    QCOMPARE(f->Read("SELECT count(*) FROM Users"), QString("1"));
}

void TestUsersStore::failedSaveTakesEverythingBackAndLeavesTheUserUnstored_data()
{
    QTest::addColumn<TDBUser>("user");
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QString>("error");

    TDBUser nameless = User("1234", "", TUser::Subject, {1});
    // With the first name empty as well, the user has no name at all and is refused as invalid.
    nameless.SetLastName("");
    QTest::newRow("invalid user") << nameless << QStringList() << "User is invalid";
    // List 1 exists and 99 does not, so the foreign key check fails on a user whose other
    // membership is fine.
    QTest::newRow("unknown list") << User("1234", "Ann", TUser::Subject, {1, 99}) << QStringList()
                                  << "FOREIGN KEY";
    // The trigger aborts any update of UserLists, so user and memberships are acceptable and just
    // the marking fails.
    QTest::newRow("marking refused")
        << User("1234", "Ann", TUser::Subject, {1})
        << QStringList{"CREATE TRIGGER refuse BEFORE UPDATE ON UserLists "
                       "BEGIN SELECT RAISE(ABORT, 'lists locked'); END"}
        << "lists locked";
}

void TestUsersStore::failedSaveTakesEverythingBackAndLeavesTheUserUnstored()
{
    QFETCH(TDBUser, user);
    QFETCH(QStringList, setUp);
    QFETCH(QString, error);
    QVERIFY(f->Exec(setUp));

    const TNVXSQLResult r = f->database->SaveUser(user);
    QVERIFY(!r.IsOk());
    QVERIFY2(r.ErrorText().contains(error), qPrintable(r.ErrorText()));
    // The object must not keep a key for a row that was rolled back.
    QCOMPARE(user.UsersID(), -1LL);
    QCOMPARE(f->Read("SELECT count(*) FROM Users"), QString("0"));
    QCOMPARE(f->Read("SELECT count(*) FROM UserListMap"), QString("0"));
    QCOMPARE(f->Read("SELECT count(*) FROM UserLists WHERE Modified = 1"), QString("0"));

    // The key of the rolled-back row goes to the next user; saving the first one again must
    // not take that user's row.
    QVERIFY(f->Exec({"DROP TRIGGER IF EXISTS refuse"}));
    TDBUser other = User("5678", "Bob", TUser::Subject, {2});
    QVERIFY(f->database->SaveUser(other).IsOk());
    // Repairs the user for each of the rows: it gets a name and loses the unknown list 99.
    user.SetFirstName("Ann");
    user.Lists() = {1};
    QVERIFY(f->database->SaveUser(user).IsOk());
    // Had the user kept the rolled-back key, its save could have overwritten Bob's row, and the
    // query below would find one user instead of two.
    QVERIFY(user.UsersID() != other.UsersID());
    QCOMPARE(f->Read("SELECT ID, FirstName FROM Users ORDER BY ID"), QString("1234|Ann\n5678|Bob"));
}

void TestUsersStore::saveUsersStopsAtTheFirstFailure()
{
    TDBUserList users;
    users.Append(User("1", "Ann", TUser::Subject, {1}));
    TDBUser invalid = User("2", "");
    invalid.SetLastName("");
    users.Append(invalid);
    users.Append(User("3", "Cy", TUser::Subject, {2}));

    // Users are saved one by one, not as a single unit: user 1 stays stored, user 2 fails, and
    // user 3 is not tried although it is valid.
    QCOMPARE(f->database->SaveUsers(users).ErrorText(), QString("User is invalid"));
    QCOMPARE(f->Read("SELECT ID FROM Users"), QString("1"));
    QCOMPARE(f->Read(kMarkedLists), QString("1"));
    // Saved on copies: the list's own keys stay as they were.
    QCOMPARE(users.At(0).UsersID(), -1LL);
}

void TestUsersStore::deleteRemovesTheUserOnlyTogetherWithMarkingItsLists_data()
{
    QTest::addColumn<bool>("refuseMarking");
    QTest::newRow("lists marked") << false;
    QTest::newRow("marking refused") << true;
}

void TestUsersStore::deleteRemovesTheUserOnlyTogetherWithMarkingItsLists()
{
    QFETCH(bool, refuseMarking);

    TDBUser user = User("1234", "Ann", TUser::Subject, {1, 3});
    TDBUser other = User("5678", "Bob", TUser::Subject, {2});
    QVERIFY(f->database->SaveUser(user).IsOk());
    QVERIFY(f->database->SaveUser(other).IsOk());
    // Drops the marks set by the two saves, so that only the deletion can set new ones.
    QVERIFY(f->Exec({"UPDATE UserLists SET Modified = 0, LastUpdated = NULL"}));
    if (refuseMarking) {
        QVERIFY(f->Exec({"CREATE TRIGGER refuse BEFORE UPDATE ON UserLists "
                         "BEGIN SELECT RAISE(ABORT, 'lists locked'); END"}));
    }

    const TNVXSQLResult r = f->database->DeleteUser("1234");
    QCOMPARE(r.IsOk(), !refuseMarking);
    if (refuseMarking) {
        // The kiosks would otherwise keep a deleted user's PIN.
        QCOMPARE(f->Read("SELECT ID FROM Users ORDER BY ID"), QString("1234\n5678"));
        // All three memberships are still there, two of Ann and one of Bob.
        QCOMPARE(f->Read("SELECT count(*) FROM UserListMap"), QString("3"));
        QCOMPARE(f->Read(kMarkedLists), QString());
    } else {
        QCOMPARE(f->Read("SELECT ID FROM Users"), QString("5678"));
        QCOMPARE(f->Read(kMemberships), QString::number(other.UsersID()) + ":2");
        // Only the lists of the deleted user are marked; list 2 belongs to Bob alone and stays
        // unmarked.
        QCOMPARE(f->Read(kMarkedLists), QString("1,3"));
    }
}

void TestUsersStore::readsTheUsersOfListsWithUsersOfEveryList_data()
{
    QTest::addColumn<TKeys>("keys");
    QTest::addColumn<bool>("withLists");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no keys: every user") << TKeys{} << false << "A=;B=;C=;D=;E=";
    // One negative key lifts the filter for the whole call, even with list 1 next to it.
    QTest::newRow("negative key: every user") << TKeys{-1, 1} << true << "A=1;B=2;C=;D=1,2;E=";
    // C is included through its flag for every list. D shows both its lists, 1 and 2, because the
    // keys choose the users and do not trim their memberships.
    QTest::newRow("one list") << TKeys{1} << true << "A=1;C=;D=1,2";
    // D is in list 2 and C matches through its flag; each user appears once. Without withLists the
    // memberships stay empty.
    QTest::newRow("two lists") << TKeys{3, 2} << false << "B=;C=;D=";
    QTest::newRow("list nobody is in") << TKeys{3} << true << "C=";
}

void TestUsersStore::readsTheUsersOfListsWithUsersOfEveryList()
{
    QFETCH(TKeys, keys);
    QFETCH(bool, withLists);
    QFETCH(QString, expected);

    TDBUserList stored;
    stored.Append(User("A", "Ann", TUser::Subject, {1}));
    stored.Append(User("B", "Bob", TUser::Subject, {2}));
    stored.Append(User("C", "Cy", TUser::Operator, {}, true));
    stored.Append(User("D", "Di", TUser::Subject, {1, 2}));
    stored.Append(User("E", "Ed"));
    QVERIFY(f->database->SaveUsers(stored).IsOk());

    TDBUserList users;
    // A leftover entry, which the read must replace rather than add to.
    users.Append(User("stale", "x"));
    QVERIFY(f->database->GetUsers(users, keys, withLists).IsOk());
    QCOMPARE(Memberships(users), expected);

    if (keys.size() == 1) {
        TUserListConfig list;
        list.SetUserListsID(keys.first());
        QVERIFY(f->database->GetUsersOfList(users, list).IsOk());
        // GetUsersOfList loads no memberships, so digits and commas are stripped from the expected
        // text: "A=1;C=;D=1,2" becomes "A=;C=;D=".
        QCOMPARE(Memberships(users), QString(expected).remove(QRegularExpression("[0-9,]")));
    }
    // Reading all users has to give the same result as asking with no keys.
    if (keys.isEmpty()) {
        QVERIFY(f->database->GetAllUsers(users).IsOk());
        QCOMPARE(Memberships(users), expected);
    }
}

void TestUsersStore::storedNamesThatNoListCanHoldLoadAsTheyAre()
{
    // The server program may keep names that the user-list line form cannot hold.
    QVERIFY(f->Exec({"INSERT INTO Users (ID, FirstName, LastName, Operator, AllLists) "
                     "VALUES ('77', 'Ann,99', 'Lee', 0, 1)"}));
    TDBUser user;
    QVERIFY(f->database->GetUser(user, "77").IsOk());
    QCOMPARE(user.FirstName(), QString("Ann,99"));
    // The user is valid in spite of the comma, so an empty ToCsv() does not by itself mean an
    // invalid user.
    QVERIFY(user.IsValid());
    QVERIFY(user.ToCsv().isEmpty());

    TDBUserList users;
    QVERIFY(f->database->GetAllUsers(users).IsOk());
    // CsvError() names the user by ID and full name, so the entry that blocks the export can be
    // found.
    QCOMPARE(users.CsvError(),
             QString("User 77 (Ann,99 Lee) cannot be written to a user list: its ID or a "
                     "name holds \",\" or a line break."));
}

QTEST_GUILESS_MAIN(TestUsersStore)
#include "tst_usersstore.moc"
