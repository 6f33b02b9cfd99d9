// The users store of the database object: Users and UserListMap.

#include "database/TKVDatabase.h"

#include "database/TUserListConfigTable.h"
#include "database/boundquery.h"
#include "database/schematables.h"
#include "sql/TNVXSQLTransaction.h"

#include <QSqlRecord>
#include <QStringList>

namespace Kestrova::Database {

namespace {

// These texts come back to callers as failure results from GetUser, SaveUser and DeleteUser,
// before or instead of a database error.
const char *const kInvalidId = "Invalid ID";
const char *const kInvalidUsersId = "Invalid User ID";
const char *const kInvalidUser = "User is invalid";

} // namespace

// Without a settings object the time comes from the static ClockNow(), so the object may still
// save and delete users when settings is null.
QDateTime TKVDatabase::LocalNow() const
{
    return settings ? settings->LocalNow() : TKVSettingsBase::ClockNow();
}

// Fields are read by column name, so the column order of a SELECT * does not matter. List
// memberships live in UserListMap and are not filled here; GetUser and GetUsers add them.
TDBUser TKVDatabase::UserFromRecord(const QSqlRecord &record)
{
    TDBUser user;
    // The server program's rows load as they are, even those the user-list format cannot hold.
    user.SetStoredFields(record.value("ID").toString(), record.value("FirstName").toString(),
                         record.value("LastName").toString());
    user.SetType(record.value("Operator").toBool() ? TUser::Operator : TUser::Subject);
    user.SetAllLists(record.value("AllLists").toBool());
    user.SetUsersID(record.value("UsersID").toLongLong());
    return user;
}

// An empty ID returns before the user is touched; after that the user is reset, so a failed lookup
// leaves a blank record and not the caller's old data.
TNVXSQLResult TKVDatabase::GetUser(TDBUser &user, const QString &id)
{
    if (id.isEmpty()) {
        return TNVXSQLResult::Failure(kInvalidId);
    }
    user = TDBUser();
    const TNVXSQLResult found = sql->SelectFirst("SELECT * from Users WHERE ID = ?;", {id});
    if (!found.IsOk()) {
        return found;
    }
    user = UserFromRecord(found.Record());
    // A user of all lists needs no membership rows, so Lists() stays empty and the second query is
    // skipped.
    if (user.AllLists()) {
        return found;
    }
    if (user.UsersID() < 0) {
        return TNVXSQLResult::Failure(kInvalidUsersId);
    }
    // A user in no list is found all the same: the result says the statement ran.
    TNVXSQLResult lists;
    QSqlQuery query = RunBound(*sql, "SELECT UserListsID from UserListMap WHERE UsersID = ?;",
                               {qlonglong(user.UsersID())}, lists);
    while (query.next()) {
        user.Lists().append(query.value(0).toLongLong());
    }
    return lists;
}

// Stores the row, its memberships and the change mark of its lists in one transaction. Each step
// runs only if the result so far is good, so the first failure skips the rest and is what End()
// receives.
TNVXSQLResult TKVDatabase::SaveUser(TDBUser &user)
{
    if (!user.IsValid()) {
        return TNVXSQLResult::Failure(kInvalidUser);
    }
    // A text longer than its column is refused, never cut: a cut ID is another user's.
    const std::pair<int, QString> texts[]
        = {{1, user.FirstName()}, {2, user.LastName()}, {3, user.ID()}};
    for (const auto &[column, text] : texts) {
        const TNVXSQLColumn &definition = UsersTable().Columns().at(std::size_t(column));
        const QString tooLong = sql->TextLimitError(
            "User \"" + user.ID() + "\": " + definition.Name(), definition, text);
        if (!tooLong.isEmpty()) {
            return TNVXSQLResult::Failure(tooLong);
        }
    }
    TNVXSQLTransaction transaction(*sql);
    if (!transaction.IsOpen()) {
        return transaction.BeginResult();
    }

    const QString id = user.ID();
    TNVXSQLBase::TFieldList fields{
        {"FirstName", user.FirstName()},
        {"LastName", user.LastName()},
        {"ID", id},
        {"Operator", user.Type() == TUser::Operator ? "1" : "0"},
        {"AllLists", user.AllLists() ? "1" : "0"},
    };

    TNVXSQLResult result;
    if (user.UsersID() < 0) {
        // A new user takes over the row that already has its ID, if any.
        result = sql->Save("Users", fields, "ID", id, true);
    } else {
        // The row is found by its key and not by its ID, so a user with key 12 can change ID "A1"
        // to "A2" and keep the same row.
        const QString key = QString::number(user.UsersID());
        result = sql->Save("Users", fields, "UsersID", key, false);
    }

    // The caller's key changes only once the save is committed: a key taken from a rolled-back
    // insert is handed out again to the next user inserted, whose row a later save of this
    // user would then overwrite.
    TDBUser saved = user;
    if (result.IsOk()) {
        // Reading the key back by ID serves a new row, a taken-over row and an update alike.
        result = sql->SelectFirst("SELECT UsersID from Users WHERE ID = ?;", {id});
        if (result.IsOk()) {
            saved.SetUsersID(result.Record().value(0).toLongLong());
        }
    }
    if (result.IsOk()) {
        // The old memberships go first, so that the stored set ends up equal to Lists() and a list
        // the user has left does not linger.
        result = saved.UsersID() < 0 ? TNVXSQLResult::Failure(kInvalidUsersId)
                                     : sql->Execute("DELETE FROM UserListMap WHERE UsersID = ?;",
                                                    {qlonglong(saved.UsersID())});
    }
    // With no lists the INSERT would have no rows after VALUES, which is not valid SQL.
    if (result.IsOk() && !saved.Lists().isEmpty()) {
        // Keys are the program's own integers, written as decimal numbers.
        QStringList rows;
        for (const qint64 listId : saved.Lists()) {
            rows << "(" + QString::number(saved.UsersID()) + "," + QString::number(listId) + ")";
        }
        // One statement adds every membership: user 7 in lists 3 and 5 gives VALUES (7,3),(7,5);
        result = sql->Execute("INSERT INTO UserListMap (UsersID, UserListsID) VALUES "
                              + rows.join(",") + ";");
    }
    if (result.IsOk()) {
        // The copy is passed because only it holds the stored key of a new user; the caller's
        // object still has a negative one here.
        result = UserListConfigTable().MarkListsModified(saved, LocalNow());
    }
    result = transaction.End(result);
    if (result.IsOk()) {
        user.SetUsersID(saved.UsersID());
    }
    return result;
}

// Each user has a transaction of its own: if the third of five fails, the first two stay saved and
// the last two are not tried. SaveUser works on a copy, so new keys do not reach the caller's
// list. An empty list succeeds.
TNVXSQLResult TKVDatabase::SaveUsers(const TDBUserList &users)
{
    TNVXSQLResult result = TNVXSQLResult::Success();
    for (const TDBUser &user : users) {
        TDBUser copy = user;
        result = SaveUser(copy);
        if (!result.IsOk()) {
            break;
        }
    }
    return result;
}

TNVXSQLResult TKVDatabase::DeleteUser(const QString &id)
{
    if (id.isEmpty()) {
        return TNVXSQLResult::Failure(kInvalidId);
    }
    TDBUser user;
    // The user is loaded before the delete because MarkListsModified needs the record, which could
    // not be found by ID afterwards.
    const TNVXSQLResult found = GetUser(user, id);
    if (!found.IsOk()) {
        return found;
    }
    // One transaction: a deleted user whose lists stayed unmarked would keep being accepted
    // by the kiosks that hold those lists.
    TNVXSQLTransaction transaction(*sql);
    if (!transaction.IsOpen()) {
        return transaction.BeginResult();
    }
    TNVXSQLResult result = sql->Execute("DELETE FROM Users WHERE ID = ?;", {id});
    if (result.IsOk()) {
        result = UserListConfigTable().MarkListsModified(user, LocalNow());
    }
    return transaction.End(result);
}

// Reads every user, or those of the given lists together with the users of all lists. A user in
// several of the lists comes back once, since the map is only consulted in a subquery.
TNVXSQLResult TKVDatabase::GetUsers(TDBUserList &users, const QList<qint64> &listIds,
                                    bool withLists)
{
    users.Clear();
    QString text = "SELECT * from Users;";
    QVariantList values;
    // The first key alone decides: an empty list or a negative first key, such as the -1 from
    // GetAllUsers, selects all users.
    if (!listIds.isEmpty() && listIds.first() >= 0) {
        text = "SELECT * from Users WHERE AllLists = 1 OR UsersID IN (SELECT UsersID FROM "
               "UserListMap WHERE (UserListsID = ?) ";
        // The text already holds the first placeholder, so the loop starts at 1. Three lists give
        // three "?" and three bound values, and the two counts must agree.
        for (int i = 1; i < listIds.size(); ++i) {
            text += " OR (UserListsID = ?) ";
        }
        text += ");";
        for (const qint64 listId : listIds) {
            values << qlonglong(listId);
        }
    }
    TNVXSQLResult result;
    QSqlQuery query = RunBound(*sql, text, values, result);
    while (query.next()) {
        users.Append(UserFromRecord(query.record()));
    }
    if (!withLists || !result.IsOk()) {
        return result;
    }
    // Stops here because the next statement would otherwise have an IN list without keys.
    if (users.IsEmpty()) {
        return TNVXSQLResult::Success();
    }

    QStringList keys;
    for (const TDBUser &user : users) {
        keys << QString::number(user.UsersID());
    }
    // One query fetches the memberships of all the users, grouped here by key: rows (7,3), (7,5),
    // (9,3) become 7 to {3, 5} and 9 to {3}.
    QMap<qint64, QList<qint64>> memberships;
    QSqlQuery lists = RunBound(
        *sql, "SELECT * from UserListMap WHERE UsersID IN (" + keys.join(",") + ");", {}, result);
    while (lists.next()) {
        const QSqlRecord row = lists.record();
        memberships[row.value("UsersID").toLongLong()].append(
            row.value("UserListsID").toLongLong());
    }
    // If this second query fails, the users stay in the list without memberships and the failure
    // is returned.
    if (result.IsOk()) {
        users.SetMemberships(memberships);
    }
    return result;
}

// The users come back with empty Lists(). SaveUser replaces the stored memberships by Lists(), so
// load the lists before saving such a user.
TNVXSQLResult TKVDatabase::GetUsersOfList(TDBUserList &users, qint64 listId)
{
    return GetUsers(users, {listId}, false);
}

TNVXSQLResult TKVDatabase::GetUsersOfList(TDBUserList &users, const TUserListConfig &list)
{
    return GetUsersOfList(users, list.UserListsID());
}

TNVXSQLResult TKVDatabase::GetAllUsers(TDBUserList &users)
{
    return GetUsersOfList(users, -1);
}

} // namespace Kestrova::Database
