#pragma once

#include <QMetaType>
#include <QString>
#include <QTimeZone>

namespace Kestrova::Database {

// One row of Location: a site, its time zone, and the e-mail, HTTP notification and user-list
// configurations that apply to its kiosks. An empty record has every key -1, an empty name,
// an invalid time zone and is not the default site.
class TLocationConfig
{
public:
    qint64 LocationID() const { return m_locationId; }
    void SetLocationID(qint64 id) { m_locationId = id; }
    QString Name() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    // The references are -1 for none.
    qint64 EmailConfigID() const { return m_emailConfigId; }
    void SetEmailConfigID(qint64 id) { m_emailConfigId = id; }
    qint64 NotificationConfigID() const { return m_notificationConfigId; }
    void SetNotificationConfigID(qint64 id) { m_notificationConfigId = id; }
    qint64 UserListsID() const { return m_userListsId; }
    void SetUserListsID(qint64 id) { m_userListsId = id; }
    // The site's zone when it has a valid one, otherwise the fallback.
    QTimeZone TimeZone(const QTimeZone &fallback) const;
    void SetTimeZone(const QTimeZone &zone) { m_timeZone = zone; }
    bool DefaultConfig() const { return m_defaultConfig; }
    void SetDefaultConfig(bool isDefault) { m_defaultConfig = isDefault; }

    // The site has a name.
    bool IsValid() const { return !m_name.isEmpty(); }

private:
    qint64 m_locationId = -1;
    QString m_name;
    qint64 m_emailConfigId = -1;
    qint64 m_notificationConfigId = -1;
    qint64 m_userListsId = -1;
    QTimeZone m_timeZone;
    bool m_defaultConfig = false;
};

} // namespace Kestrova::Database

Q_DECLARE_METATYPE(Kestrova::Database::TLocationConfig)
