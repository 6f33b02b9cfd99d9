/*
 * Moves one database connection between memory and a group of keys in a QSettings, with its
 * password protected in the store. FromSettings opens the stored password or, failing that, keeps
 * its text aside. WriteSettings gets the password text first, then enters the group, writes the
 * keys and commits. StoredPassword and WriteKeys are separate steps so that the list class can
 * prepare its passwords before it touches the stored array.
 */
#include "foundation/TNVXSQLSettings.h"

#include "foundation/TProtectedValue.h"
#include "foundation/settingswrite.h"

#include <QSettings>

namespace {

// Indexed by the Type constants, so the order here must follow their values 0, 1 and 2. These
// texts are what the settings hold; changing one makes records already stored under it read as
// TypeNone.
const char *const KeyTexts[] = {"SQLite", "MSSqlServer", "Unknown"};
const char *const DisplayTexts[] = {"SQLite", "Microsoft SQL Server", "Unknown"};
constexpr int TypeCount = 3;

// Enters the group on construction when it is named, and leaves it again on destruction.
class GroupScope
{
public:
    // The settings object must outlive the scope. An empty group leaves the position alone, which
    // lets a caller that already stands inside an array entry read there.
    GroupScope(QSettings &settings, const QString &group)
        : settings(settings), entered(!group.isEmpty())
    {
        if (entered)
            settings.beginGroup(group);
    }
    ~GroupScope()
    {
        if (entered)
            settings.endGroup();
    }
    GroupScope(const GroupScope &) = delete;
    GroupScope &operator=(const GroupScope &) = delete;

private:
    QSettings &settings;
    bool entered;
};

} // namespace

// The address, the user name and the password are not looked at, so a record whose password could
// not be read may still be valid; PasswordError has to be asked separately.
bool TNVXSQLSettings::IsValid() const
{
    return (type == TypeSQLite || type == TypeMSSqlServer) && !connectionName.isEmpty()
           && !databaseName.isEmpty();
}

// The error text is left out, but the unread stored text counts: two records that both show an
// empty password differ when their stored forms differ.
bool TNVXSQLSettings::operator==(const TNVXSQLSettings &other) const
{
    return type == other.type && connectionName == other.connectionName && address == other.address
           && port == other.port && databaseName == other.databaseName && userName == other.userName
           && password == other.password && unreadPassword == other.unreadPassword
           && encrypt == other.encrypt && trustServerCertificate == other.trustServerCertificate;
}

// A key text anywhere in the text is enough, and the last match wins: "sqlite" gives 0, a text
// holding both "SQLite" and "MSSqlServer" gives 1, and an empty one gives TypeNone.
int TNVXSQLSettings::TypeFromText(const QString &text)
{
    int result = TypeNone;
    for (int t = 0; t < TypeCount; ++t) {
        if (text.contains(QLatin1String(KeyTexts[t]), Qt::CaseInsensitive))
            result = t;
    }
    return result;
}

// SetType takes any number, so the range is checked here. A type of 7 gives an empty text, which
// TypeFromText later reads back as TypeNone.
QString TNVXSQLSettings::TypeKeyText(int type)
{
    return type >= 0 && type < TypeCount ? QString::fromLatin1(KeyTexts[type]) : QString();
}

QString TNVXSQLSettings::TypeDisplayText(int type)
{
    return type >= 0 && type < TypeCount ? QString::fromLatin1(DisplayTexts[type]) : QString();
}

QStringList TNVXSQLSettings::TypeKeyTexts()
{
    QStringList texts;
    for (int t = 0; t < TypeCount; ++t)
        texts << TypeKeyText(t);
    return texts;
}

QStringList TNVXSQLSettings::TypeDisplayTexts()
{
    QStringList texts;
    for (int t = 0; t < TypeCount; ++t)
        texts << TypeDisplayText(t);
    return texts;
}

QString TNVXSQLSettings::DisplayName() const
{
    return connectionName + QStringLiteral(" (") + TypeDisplayText(type) + QLatin1Char(')');
}

TNVXSQLSettings TNVXSQLSettings::FromSettings(QSettings &settings, const QString &group)
{
    const Kestrova::TProtectedValue protector = Kestrova::TProtectedValue::ForSettings(settings);
    TNVXSQLSettings record;
    GroupScope scope(settings, group);
    record.connectionName
        = settings.value(QStringLiteral("connectionName"), QStringLiteral("Default")).toString();
    record.type = TypeFromText(settings.value(QStringLiteral("type")).toString());
    record.address = settings.value(QStringLiteral("address")).toString();
    // A missing or non-numeric port reads as 0.
    record.port = static_cast<quint16>(settings.value(QStringLiteral("port")).toInt());
    record.databaseName = settings.value(QStringLiteral("databaseName")).toString();
    record.userName = settings.value(QStringLiteral("userName")).toString();
    record.encrypt = settings.value(QStringLiteral("encrypt")).toString();
    record.trustServerCertificate
        = settings.value(QStringLiteral("trustServerCertificate"), false).toBool();
    const QString stored = settings.value(QStringLiteral("password")).toString();
    QString reason;
    if (!protector.Unprotect(stored, record.password, &reason)) {
        // This text is also the flag that StoredPassword tests, so it must not be empty whenever
        // unreadPassword is set.
        record.passwordError
            = QStringLiteral(
                  "The stored password of the database connection \"%1\" cannot be read: %2")
                  .arg(record.connectionName, reason);
        record.unreadPassword = stored;
    }
    return record;
}

void TNVXSQLSettings::Load(QSettings &settings, const QString &group)
{
    *this = FromSettings(settings, group);
}

bool TNVXSQLSettings::StoredPassword(const Kestrova::TProtectedValue &protector, QString &stored,
                                     QString *error) const
{
    // Protecting the empty password here would overwrite a stored value that may become readable
    // again. SetPassword clears the error, so a newly entered password takes the path below
    // instead.
    if (!passwordError.isEmpty()) {
        stored = unreadPassword;
        return true;
    }
    QString reason;
    if (protector.Protect(password, stored, &reason))
        return true;
    if (error)
        *error
            = QStringLiteral("The password of the database connection \"%1\" cannot be saved: %2")
                  .arg(connectionName, reason);
    return false;
}

// Writes at the current position, so the caller must have entered the group or array entry first.
// The key names must match those in FromSettings, and the password must come from StoredPassword,
// not from the plain field.
void TNVXSQLSettings::WriteKeys(QSettings &settings, const QString &storedPassword) const
{
    settings.setValue(QStringLiteral("connectionName"), connectionName);
    settings.setValue(QStringLiteral("type"), TypeKeyText(type));
    settings.setValue(QStringLiteral("address"), address);
    settings.setValue(QStringLiteral("port"), int(port));
    settings.setValue(QStringLiteral("databaseName"), databaseName);
    settings.setValue(QStringLiteral("userName"), userName);
    settings.setValue(QStringLiteral("password"), storedPassword);
    settings.setValue(QStringLiteral("encrypt"), encrypt);
    settings.setValue(QStringLiteral("trustServerCertificate"), trustServerCertificate);
}

bool TNVXSQLSettings::WriteSettings(const TNVXSQLSettings &record, QSettings &settings,
                                    const QString &group, QString *error)
{
    // Without a key nothing is written: never a password in clear, and no record whose other
    // keys were changed while its password stayed behind.
    QString storedPassword;
    if (!record.StoredPassword(Kestrova::TProtectedValue::ForSettings(settings), storedPassword,
                               error))
        return false;
    {
        // The inner block ends the group before the commit, so the settings are back at the
        // caller's position whether or not the commit succeeds.
        GroupScope scope(settings, group);
        record.WriteKeys(settings, storedPassword);
    }
    return Kestrova::CommitSettings(settings, error);
}

bool TNVXSQLSettings::Save(QSettings &settings, const QString &group, QString *error) const
{
    return WriteSettings(*this, settings, group, error);
}
