#pragma once

#include "records/TUser.h"

#include <QList>
#include <QMetaType>

namespace Kestrova::Database {

// A kiosk user as the database keeps it: the user, its Users key, and the user lists it
// belongs to, either every list (present and future) or the lists named by their keys.
// Its CSV line and JSON forms carry these after the user's own fields.
class TDBUser : public TUser
{
public:
    TDBUser() = default;
    TDBUser(const TDBUser &) = default;
    TDBUser &operator=(const TDBUser &) = default;
    ~TDBUser() override;

    // The user's line, then ",", "1" or "0" for every list, ",", and the list keys joined by
    // ";". A line of the user's four fields alone reads as a user in no list.
    bool FromCsvLine(const QString &line) override;
    QString ToCsv() const override;
    // The user's object with "Lists" (the keys as strings), "UserID" (the key as a string) and
    // "AllLists" (a bool).
    QJsonObject ToJson() const override;
    bool FromJson(const QJsonObject &object) override;

    // -1 for a user not stored yet.
    qint64 UsersID() const { return m_usersId; }
    void SetUsersID(qint64 id) { m_usersId = id; }
    bool AllLists() const { return m_allLists; }
    void SetAllLists(bool all) { m_allLists = all; }
    // The UserListsID keys of the user's own lists, in the order read.
    const QList<qint64> &Lists() const { return m_lists; }
    QList<qint64> &Lists() { return m_lists; }

private:
    QList<qint64> m_lists;
    qint64 m_usersId = -1;
    bool m_allLists = false;
};

} // namespace Kestrova::Database

Q_DECLARE_METATYPE(Kestrova::Database::TDBUser)
