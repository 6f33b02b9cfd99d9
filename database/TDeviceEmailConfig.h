#pragma once

#include "foundation/TConcentration.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace Kestrova::Database {

// One row of EmailConfig: a mail notification with its recipients (mail and SMS addresses),
// subject, text and the result limit that triggers it. An empty record has key -1, empty
// texts and lists, and the valid limit 0 in g/210L.
class TDeviceEmailConfig
{
public:
    // The unit of a limit that names none.
    static constexpr uint8_t DefaultLimitUnit = 10;

    TDeviceEmailConfig();

    qint64 EmailConfigID() const { return m_emailConfigId; }
    void SetEmailConfigID(qint64 id) { m_emailConfigId = id; }
    QString Name() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    QStringList ToAddresses() const { return m_toAddresses; }
    void SetToAddresses(const QStringList &addresses) { m_toAddresses = addresses; }
    QStringList SMSAddresses() const { return m_smsAddresses; }
    void SetSMSAddresses(const QStringList &addresses) { m_smsAddresses = addresses; }
    QString Subject() const { return m_subject; }
    void SetSubject(const QString &subject) { m_subject = subject; }
    QString Message() const { return m_message; }
    void SetMessage(const QString &message) { m_message = message; }
    TConcentration ResultLimit() const { return m_resultLimit; }
    void SetResultLimit(const TConcentration &limit) { m_resultLimit = limit; }

    // At least one recipient or SMS address is not empty.
    bool IsValid() const;

private:
    qint64 m_emailConfigId = -1;
    QString m_name;
    QStringList m_toAddresses;
    QStringList m_smsAddresses;
    QString m_subject;
    QString m_message;
    TConcentration m_resultLimit;
};

} // namespace Kestrova::Database

Q_DECLARE_METATYPE(Kestrova::Database::TDeviceEmailConfig)
