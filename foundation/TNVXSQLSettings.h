#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

class QSettings;

namespace Kestrova {
class TProtectedValue;
}

// One database connection: which kind of database, the connection name, the server address and
// port, the database name, the user name and the password, and for a server how its driver
// encrypts the connection and whether it trusts a certificate it cannot verify.
class TNVXSQLSettings
{
public:
    static constexpr int TypeSQLite = 0;
    static constexpr int TypeMSSqlServer = 1;
    static constexpr int TypeNone = 2;

    int Type() const { return type; }
    void SetType(int value) { type = value; }
    QString ConnectionName() const { return connectionName; }
    void SetConnectionName(const QString &value) { connectionName = value; }
    QString Address() const { return address; }
    void SetAddress(const QString &value) { address = value; }
    quint16 Port() const { return port; }
    void SetPort(quint16 value) { port = value; }
    QString DatabaseName() const { return databaseName; }
    void SetDatabaseName(const QString &value) { databaseName = value; }
    QString UserName() const { return userName; }
    void SetUserName(const QString &value) { userName = value; }
    QString Password() const { return password; }
    // A new password replaces a stored one that could not be read.
    void SetPassword(const QString &value)
    {
        password = value;
        passwordError.clear();
        unreadPassword.clear();
    }
    // The ODBC driver's Encrypt value ("yes", "no", "strict"); empty leaves the driver's own
    // default (Driver 18 and later encrypt and verify the server's certificate).
    QString Encrypt() const { return encrypt; }
    void SetEncrypt(const QString &value) { encrypt = value; }
    // The driver accepts a server certificate it cannot verify (a self-signed one): the
    // connection stays encrypted but anyone between may pose as the server.
    bool TrustServerCertificate() const { return trustServerCertificate; }
    void SetTrustServerCertificate(bool value) { trustServerCertificate = value; }
    // Why the stored password could not be read (the key is lost or unusable, or the value was
    // changed); empty when it was read. Such a record must not be used to log in.
    QString PasswordError() const { return passwordError; }

    bool IsValid() const;
    bool operator==(const TNVXSQLSettings &other) const;
    bool operator!=(const TNVXSQLSettings &other) const { return !(*this == other); }

    void SetTypeFromText(const QString &text) { type = TypeFromText(text); }
    static int TypeFromText(const QString &text);
    static QString TypeKeyText(int type);
    static QString TypeDisplayText(int type);
    static QStringList TypeKeyTexts();
    static QStringList TypeDisplayTexts();

    // The name and the kind of database, e.g. "Utility Default (SQLite)".
    QString DisplayName() const;

    // The record in the named group of the settings, or at the current position when the group
    // is empty. The stored password is kept protected; a plain stored password is read as is.
    // A stored password that cannot be opened reads as empty, with PasswordError set.
    static TNVXSQLSettings FromSettings(QSettings &settings, const QString &group);
    void Load(QSettings &settings, const QString &group);
    // Writes the record to the settings' file; a password that could not be read is written
    // back exactly as it was stored. False, with the reason, when the password cannot be
    // protected (nothing is written then) or the record did not reach the file.
    static bool WriteSettings(const TNVXSQLSettings &record, QSettings &settings,
                              const QString &group, QString *error = nullptr);
    bool Save(QSettings &settings, const QString &group, QString *error = nullptr) const;

private:
    friend class TNVXSQLSettingsList;
    // The text to store as the password.
    bool StoredPassword(const Kestrova::TProtectedValue &protector, QString &stored,
                        QString *error) const;
    void WriteKeys(QSettings &settings, const QString &storedPassword) const;

    int type = TypeNone;
    QString connectionName;
    QString address;
    quint16 port = 0;
    QString databaseName;
    QString userName;
    QString password;
    QString encrypt;
    bool trustServerCertificate = false;
    QString passwordError;
    // The stored form of a password that could not be read, written back unchanged.
    QString unreadPassword;
};

Q_DECLARE_METATYPE(TNVXSQLSettings)
