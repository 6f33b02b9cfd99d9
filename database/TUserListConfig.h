#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace Kestrova::Database {

// One row of UserLists: a named list of users that the companion server hands to kiosks.
// LastUpdated and Modified record when a member of the list last changed.
class TUserListConfig
{
public:
    // Below 0 for a list not stored yet.
    qint64 UserListsID() const { return m_userListsId; }
    void SetUserListsID(qint64 id) { m_userListsId = id; }
    QString Name() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    QDateTime LastUpdated() const { return m_lastUpdated; }
    void SetLastUpdated(const QDateTime &lastUpdated) { m_lastUpdated = lastUpdated; }
    qint64 Version() const { return m_version; }
    void SetVersion(qint64 version) { m_version = version; }
    bool Modified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }

    // The list has a name.
    bool IsValid() const { return !m_name.isEmpty(); }

private:
    qint64 m_userListsId = -1;
    QString m_name;
    QDateTime m_lastUpdated;
    qint64 m_version = 0;
    bool m_modified = false;
};

} // namespace Kestrova::Database

Q_DECLARE_METATYPE(Kestrova::Database::TUserListConfig)
