#include "foundation/TNVXSQLSettings.h"

#include "foundation/TProtectedValue.h"

#include <QSettings>
#include <QtDebug>

namespace {

const char* const KeyTexts[] = {"SQLite", "MSSqlServer", "Unknown"};
const char* const DisplayTexts[] = {"SQLite", "Microsoft SQL Server", "Unknown"};
constexpr int TypeCount = 3;

// Enters the group on construction when it is named, and leaves it again on destruction.
class GroupScope
{
public:
    GroupScope(QSettings& settings, const QString& group)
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
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;

private:
    QSettings& settings;
    bool entered;
};

} // namespace

bool TNVXSQLSettings::IsValid() const
{
    return (type == TypeSQLite || type == TypeMSSqlServer) && !connectionName.isEmpty()
        && !databaseName.isEmpty();
}

bool TNVXSQLSettings::operator==(const TNVXSQLSettings& other) const
{
    return type == other.type && connectionName == other.connectionName && address == other.address
        && port == other.port && databaseName == other.databaseName && userName == other.userName
        && password == other.password;
}

int TNVXSQLSettings::TypeFromText(const QString& text)
{
    int result = TypeNone;
    for (int t = 0; t < TypeCount; ++t) {
        if (text.contains(QLatin1String(KeyTexts[t]), Qt::CaseInsensitive))
            result = t;
    }
    return result;
}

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

TNVXSQLSettings TNVXSQLSettings::FromSettings(QSettings& settings, const QString& group)
{
    const Kestrova::TProtectedValue protector = Kestrova::TProtectedValue::ForSettings(settings);
    TNVXSQLSettings record;
    GroupScope scope(settings, group);
    record.connectionName = settings.value(QStringLiteral("connectionName"), QStringLiteral("Default")).toString();
    record.type = TypeFromText(settings.value(QStringLiteral("type")).toString());
    record.address = settings.value(QStringLiteral("address")).toString();
    record.port = static_cast<quint16>(settings.value(QStringLiteral("port")).toInt());
    record.databaseName = settings.value(QStringLiteral("databaseName")).toString();
    record.userName = settings.value(QStringLiteral("userName")).toString();
    if (!protector.Unprotect(settings.value(QStringLiteral("password")).toString(), record.password))
        qWarning().noquote() << QStringLiteral("The stored password of the database connection \"%1\" cannot be read")
                                    .arg(record.connectionName);
    return record;
}

void TNVXSQLSettings::Load(QSettings& settings, const QString& group)
{
    *this = FromSettings(settings, group);
}

void TNVXSQLSettings::WriteSettings(const TNVXSQLSettings& record, QSettings& settings, const QString& group)
{
    const Kestrova::TProtectedValue protector = Kestrova::TProtectedValue::ForSettings(settings);
    QString storedPassword;
    const bool passwordProtected = protector.Protect(record.password, storedPassword);
    GroupScope scope(settings, group);
    settings.setValue(QStringLiteral("connectionName"), record.connectionName);
    settings.setValue(QStringLiteral("type"), TypeKeyText(record.type));
    settings.setValue(QStringLiteral("address"), record.address);
    settings.setValue(QStringLiteral("port"), int(record.port));
    settings.setValue(QStringLiteral("databaseName"), record.databaseName);
    settings.setValue(QStringLiteral("userName"), record.userName);
    // Without a key the password is not written at all: never in clear, and the one stored
    // before stays rather than being lost.
    if (passwordProtected)
        settings.setValue(QStringLiteral("password"), storedPassword);
    else
        qWarning().noquote() << QStringLiteral("The password of the database connection \"%1\" was not saved")
                                    .arg(record.connectionName);
}

void TNVXSQLSettings::Save(QSettings& settings, const QString& group) const
{
    WriteSettings(*this, settings, group);
}
