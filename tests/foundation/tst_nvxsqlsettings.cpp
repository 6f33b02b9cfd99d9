/*
 * Checks how database connection records and lists of them are parsed, validated, compared, sorted
 * and stored in INI files. The storage tests work in a temporary folder: they save through
 * QSettings, then read back through the same classes, as raw text or with a separate INI parser,
 * so an error made alike in saving and loading still shows. Passwords get the most attention: they
 * are stored protected by a key file in the "keys" folder beside the settings file, and the tests
 * remove, damage or restore that file between a save and a load.
 */
#include "configparser.h"
#include "foundation/TNVXSQLSettingsList.h"
#include "foundation/TProtectedValue.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QVERIFY returns only from this helper when the file cannot be opened: the test is marked as
// failed, but its body runs on.
void WriteText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Returns the raw bytes, so a test sees what is really on disk and not what QSettings holds in
// memory. A file that cannot be opened reads as empty.
QByteArray ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a record from the fields most tests need. Address, port, user name and the two encryption
// settings keep the values of a new record until a test sets them.
TNVXSQLSettings Record(int type, const QString &name, const QString &database,
                       const QString &password = {})
{
    TNVXSQLSettings record;
    record.SetType(type);
    record.SetConnectionName(name);
    record.SetDatabaseName(database);
    record.SetPassword(password);
    return record;
}

} // namespace

class TestNVXSQLSettings : public QObject
{
    Q_OBJECT

private slots:
    void parsesTypeFromTextLastMatchWins_data();
    void parsesTypeFromTextLastMatchWins();
    void namesTypesAndDisplaysConnections_data();
    void namesTypesAndDisplaysConnections();
    void acceptsOnlyNamedDatabasesOfAKnownType_data();
    void acceptsOnlyNamedDatabasesOfAKnownType();
    void comparesEveryFieldExactly();
    void readsMissingAndOddKeysAsDefaults_data();
    void readsMissingAndOddKeysAsDefaults();
    void roundTripsRecordWithPasswordProtected();
    void readsPlainStoredPasswordAndProtectsItOnSave();
    void writesNothingWhenPasswordCannotBeProtected_data();
    void writesNothingWhenPasswordCannotBeProtected();
    void keepsUnreadablePasswordWhenSavedAgain_data();
    void keepsUnreadablePasswordWhenSavedAgain();
    void replacesWholeListAndCountsEntries_data();
    void replacesWholeListAndCountsEntries();
    void ignoresListWithEmptyKey();
    void findsConnectionByNameIgnoringCase();
    void sortsByNameCodeUnitByCodeUnit();
};

void TestNVXSQLSettings::parsesTypeFromTextLastMatchWins_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::newRow("SQLite") << "SQLite" << 0;
    QTest::newRow("lower-case server key") << "mssqlserver" << 1;
    QTest::newRow("server key inside text") << "[MSSqlServer]" << 1;
    // Only the key text "MSSqlServer" names the server. The display text has spaces in it and does
    // not contain the key, so it falls back to 2, the unknown type.
    QTest::newRow("display text of the server") << "Microsoft SQL Server" << 2;
    QTest::newRow("empty") << "" << 2;
    QTest::newRow("SQLite then Unknown") << "SQLite or Unknown" << 2;
    // The order of the types decides, not the order of the words: Unknown (2) wins over SQLite (0)
    // although SQLite stands last in the text.
    QTest::newRow("Unknown then SQLite") << "Unknown SQLite" << 2;
    // Both keys match without regard to case, and the higher type, 1, wins.
    QTest::newRow("SQLite and server key") << "sqlite-MSSQLSERVER" << 1;
}

void TestNVXSQLSettings::parsesTypeFromTextLastMatchWins()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QCOMPARE(TNVXSQLSettings::TypeFromText(text), type);
    TNVXSQLSettings record;
    // 7 is outside the three types, so the comparison below passes only if SetTypeFromText
    // replaces the old value, also for text that names no type.
    record.SetType(7);
    record.SetTypeFromText(text);
    QCOMPARE(record.Type(), type);
}

void TestNVXSQLSettings::namesTypesAndDisplaysConnections_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<QString>("displayName");
    QTest::newRow("SQLite") << 0 << "SQLite"
                            << "Utility Default (SQLite)";
    QTest::newRow("server") << 1 << "MSSqlServer"
                            << "Utility Default (Microsoft SQL Server)";
    QTest::newRow("none") << 2 << "Unknown"
                          << "Utility Default (Unknown)";
    // Types outside 0 to 2 give an empty name, not an error and not "Unknown"; the brackets of the
    // display name then stay empty.
    QTest::newRow("above the table") << 3 << ""
                                     << "Utility Default ()";
    QTest::newRow("negative") << -1 << ""
                              << "Utility Default ()";
}

void TestNVXSQLSettings::namesTypesAndDisplaysConnections()
{
    QFETCH(int, type);
    QFETCH(QString, keyText);
    QFETCH(QString, displayName);
    QCOMPARE(TNVXSQLSettings::TypeKeyText(type), keyText);
    QCOMPARE(Record(type, QStringLiteral("Utility Default"), {}).DisplayName(), displayName);
    // A type is the index into both lists, so their order must stay 0 SQLite, 1 server, 2 unknown.
    QCOMPARE(TNVXSQLSettings::TypeKeyTexts(), QStringList({"SQLite", "MSSqlServer", "Unknown"}));
    QCOMPARE(TNVXSQLSettings::TypeDisplayTexts(),
             QStringList({"SQLite", "Microsoft SQL Server", "Unknown"}));
}

void TestNVXSQLSettings::acceptsOnlyNamedDatabasesOfAKnownType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("valid");
    QTest::newRow("SQLite file") << 0 << "A"
                                 << "/tmp/kvu.db" << true;
    QTest::newRow("server database") << 1 << "A"
                                     << "kvu" << true;
    QTest::newRow("no database name") << 0 << "A"
                                      << "" << false;
    QTest::newRow("no connection name") << 1 << ""
                                        << "kvu" << false;
    // Type 2 has a name in the table, yet a record of that type is not valid even with its
    // connection and database named.
    QTest::newRow("type none") << 2 << "A"
                               << "kvu" << false;
    QTest::newRow("type out of range") << 3 << "A"
                                       << "kvu" << false;
}

void TestNVXSQLSettings::acceptsOnlyNamedDatabasesOfAKnownType()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, database);
    QFETCH(bool, valid);
    QCOMPARE(Record(type, name, database).IsValid(), valid);
}

void TestNVXSQLSettings::comparesEveryFieldExactly()
{
    // The text fields hold letters whose case can be changed, so the copies below can differ from
    // this record by case alone.
    TNVXSQLSettings base
        = Record(1, QStringLiteral("Site"), QStringLiteral("kvu"), QStringLiteral("Secret"));
    base.SetAddress(QStringLiteral("db.local"));
    base.SetPort(1433);
    base.SetUserName(QStringLiteral("tech"));
    const TNVXSQLSettings copy = base;
    QVERIFY(copy == base);
    QVERIFY(!(copy != base));

    // One copy for each field, with just that field changed. A field left out of the comparison
    // makes its copy equal to the base and fails the loop below. A new field needs a larger count
    // and a line of its own here.
    QList<TNVXSQLSettings> changed;
    for (int i = 0; i < 9; ++i)
        changed << base;
    changed[0].SetType(0);
    changed[1].SetConnectionName(QStringLiteral("site"));
    changed[2].SetAddress(QStringLiteral("DB.local"));
    changed[3].SetPort(1434);
    changed[4].SetDatabaseName(QStringLiteral("KVU"));
    changed[5].SetUserName(QStringLiteral("Tech"));
    changed[6].SetPassword(QStringLiteral("secret"));
    changed[7].SetEncrypt(QStringLiteral("no"));
    changed[8].SetTrustServerCertificate(true);
    for (const TNVXSQLSettings &other : changed) {
        QVERIFY(other != base);
        QVERIFY(!(other == base));
    }
}

void TestNVXSQLSettings::readsMissingAndOddKeysAsDefaults_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("port");
    // The group exists but holds none of the known keys: the name becomes "Default", the type
    // unknown (2) and the port 0.
    QTest::newRow("empty group") << QByteArray("[db]\nother=1\n") << "Default" << 2 << 0;
    // The port is kept in 16 bits, so 70000 becomes 70000 - 65536 = 4464; it is neither refused
    // nor limited to 65535.
    QTest::newRow("port above 16 bits")
        << QByteArray("[db]\nconnectionName=A\ntype=SQLite\nport=70000\n") << "A" << 0 << 4464;
    QTest::newRow("port not a number")
        << QByteArray("[db]\nconnectionName=A\nport=abc\n") << "A" << 2 << 0;
    QTest::newRow("lower-case server type")
        << QByteArray("[db]\ntype=mssqlserver\nport=1433\n") << "Default" << 1 << 1433;
    // In the file, too, only the key text counts: the display text of the server reads as type 2.
    QTest::newRow("display text as type")
        << QByteArray("[db]\ntype=Microsoft SQL Server\n") << "Default" << 2 << 0;
}

void TestNVXSQLSettings::readsMissingAndOddKeysAsDefaults()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(int, port);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    WriteText(path, ini);
    QSettings settings(path, QSettings::IniFormat);
    const TNVXSQLSettings record = TNVXSQLSettings::FromSettings(settings, QStringLiteral("db"));
    QCOMPARE(record.ConnectionName(), name);
    QCOMPARE(record.Type(), type);
    QCOMPARE(int(record.Port()), port);
    // None of the rows stores these fields, so they must come back empty whatever else the group
    // holds.
    QVERIFY(record.Address().isEmpty() && record.DatabaseName().isEmpty()
            && record.UserName().isEmpty());
    QVERIFY(record.Password().isEmpty());
    // The driver's own encryption, verifying the server's certificate.
    QCOMPARE(record.Encrypt(), QString());
    QVERIFY(!record.TrustServerCertificate());
    // FromSettings has to leave the group it enters, or the caller's later reads would look below
    // "db".
    QCOMPARE(settings.group(), QString());
}

void TestNVXSQLSettings::roundTripsRecordWithPasswordProtected()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    // The password holds ";" and "=", which have a meaning of their own in INI files, and must
    // still come back unchanged.
    TNVXSQLSettings server = Record(1, QStringLiteral("Head Office"), QStringLiteral("kvu"),
                                    QStringLiteral("p4ss;w=rd!"));
    server.SetAddress(QStringLiteral("10.1.1.5"));
    server.SetPort(1433);
    server.SetUserName(QStringLiteral("tech"));
    server.SetEncrypt(QStringLiteral("yes"));
    server.SetTrustServerCertificate(true);
    const TNVXSQLSettingsList list
        = {Record(0, QStringLiteral("Local"), QStringLiteral("/data/kvu.db")), server};
    {
        QSettings settings(path, QSettings::IniFormat);
        // Saving inside an open group checks that the keys are placed below the caller's group and
        // that this group is still the current one afterwards.
        settings.beginGroup(QStringLiteral("outer"));
        server.Save(settings, QStringLiteral("db"));
        list.Save(settings, QStringLiteral("dbList"));
        QCOMPARE(settings.group(), QStringLiteral("outer"));
        settings.endGroup();
    }
    // The first QSettings ended with its block and wrote its changes to the file, which the raw
    // reads further down depend on.
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("outer"));
    TNVXSQLSettings read;
    read.Load(settings, QStringLiteral("db"));
    QCOMPARE(read, server);
    TNVXSQLSettingsList readList;
    readList.Load(settings, QStringLiteral("dbList"));
    QCOMPARE(readList, list);

    // Part of the password is enough to look for: neither the single record nor the list entry may
    // leave it readable in the file.
    QVERIFY(!ReadText(path).contains("p4ss"));
    // The separate parser shows the keys as they stand in the file. QSettings makes the first part
    // of a key the section and joins the rest with backslashes, so outer/db/type is "db\type" in
    // section "outer".
    const QJsonObject ini = ReadWithConfigParser(path);
    const QJsonObject outer = ini.value(QStringLiteral("outer")).toObject();
    QCOMPARE(outer.value(QStringLiteral("db\\connectionName")).toString(),
             QStringLiteral("Head Office"));
    QCOMPARE(outer.value(QStringLiteral("db\\type")).toString(), QStringLiteral("MSSqlServer"));
    QCOMPARE(outer.value(QStringLiteral("db\\port")).toString(), QStringLiteral("1433"));
    QCOMPARE(outer.value(QStringLiteral("db\\encrypt")).toString(), QStringLiteral("yes"));
    QCOMPARE(outer.value(QStringLiteral("db\\trustServerCertificate")).toString(),
             QStringLiteral("true"));
    QVERIFY(outer.value(QStringLiteral("db\\password"))
                .toString()
                .startsWith(Kestrova::TProtectedValue::Mark()));
    // QSettings arrays store their length under "size" and number the entries from 1, so list
    // index 0 is found under "dbList\1".
    QCOMPARE(outer.value(QStringLiteral("dbList\\size")).toString(), QStringLiteral("2"));
    QCOMPARE(outer.value(QStringLiteral("dbList\\1\\connectionName")).toString(),
             QStringLiteral("Local"));
    QCOMPARE(outer.value(QStringLiteral("dbList\\1\\type")).toString(), QStringLiteral("SQLite"));
    // An empty password stays empty in the file and gets no protection mark, unlike the server's
    // password above.
    QCOMPARE(outer.value(QStringLiteral("dbList\\1\\password")).toString(), QString());
    QCOMPARE(outer.value(QStringLiteral("dbList\\2\\address")).toString(),
             QStringLiteral("10.1.1.5"));
}

void TestNVXSQLSettings::readsPlainStoredPasswordAndProtectsItOnSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    // The password has no protection mark, so it is read as plain text. Files with such passwords
    // stay usable, and the next save protects them.
    WriteText(path,
              "[db]\nconnectionName=Site\ntype=MSSqlServer\ndatabaseName=kvu\npassword=Plain123\n");
    QSettings settings(path, QSettings::IniFormat);
    const TNVXSQLSettings record = TNVXSQLSettings::FromSettings(settings, QStringLiteral("db"));
    QCOMPARE(record.Password(), QStringLiteral("Plain123"));

    record.Save(settings, QStringLiteral("db"));
    // The QSettings object is still open, so its changes must be written out before the file is
    // read directly.
    settings.sync();
    QVERIFY(!ReadText(path).contains("Plain123"));
    QVERIFY(Kestrova::TProtectedValue::IsProtected(
        settings.value(QStringLiteral("db/password")).toString()));
    // The password now comes back through the protected form, and the record must equal the one
    // read from plain text.
    QCOMPARE(TNVXSQLSettings::FromSettings(settings, QStringLiteral("db")), record);
}

void TestNVXSQLSettings::writesNothingWhenPasswordCannotBeProtected_data()
{
    QTest::addColumn<bool>("asList");
    QTest::newRow("record") << false;
    QTest::newRow("list") << true;
}

void TestNVXSQLSettings::writesNothingWhenPasswordCannotBeProtected()
{
    QFETCH(bool, asList);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    // The exact bytes are compared at the end. The key "extra" and the old passwords would show a
    // group that was cleared or partly rewritten before the save failed.
    const QByteArray before = "[db]\nconnectionName=Site\npassword=Old\nextra=kept\n"
                              "[dbList]\n1\\connectionName=Site\n1\\password=Old\nsize=1\n";
    WriteText(path, before);
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("keys"))));
    // A key file of five bytes makes protection fail, and the error expected below calls it
    // damaged.
    WriteText(dir.filePath(QStringLiteral("keys/") + Kestrova::TProtectedValue::KeyFileName()),
              "short");
    QVERIFY(QFile::setPermissions(
        dir.filePath(QStringLiteral("keys/") + Kestrova::TProtectedValue::KeyFileName()),
        QFile::ReadOwner | QFile::WriteOwner));
    {
        QSettings settings(path, QSettings::IniFormat);
        TNVXSQLSettings record = TNVXSQLSettings::FromSettings(settings, QStringLiteral("db"));
        // Reading a plain password does not need the key file, so the damage shows only when the
        // new password is to be saved.
        QCOMPARE(record.Password(), QStringLiteral("Old"));
        record.SetPassword(QStringLiteral("NewSecret"));
        record.SetUserName(QStringLiteral("tech"));
        QString error;
        // In the list the second record has no password to protect, but it must not be written
        // either: one failure stops the whole list.
        const bool saved = asList ? TNVXSQLSettingsList({record, Record(0, QStringLiteral("B"),
                                                                        QStringLiteral("b.db"))})
                                        .Save(settings, QStringLiteral("dbList"), &error)
                                  : record.Save(settings, QStringLiteral("db"), &error);
        QVERIFY(!saved);
        // The message names the connection, so the user can tell which entry of a list failed, and
        // then gives the reason with the path of the key file.
        QCOMPARE(error,
                 QStringLiteral(
                     "The password of the database connection \"Site\" cannot be saved: The key "
                     "file \"%1\" is damaged")
                     .arg(dir.filePath(QStringLiteral("keys/")
                                       + Kestrova::TProtectedValue::KeyFileName())));
    }
    // The QSettings object is gone by now and would have written out pending changes, so equal
    // bytes mean that the failed save left nothing behind in memory either.
    QCOMPARE(ReadText(path), before);
}

void TestNVXSQLSettings::keepsUnreadablePasswordWhenSavedAgain_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("asList");
    QTest::addColumn<QString>("reason");
    QTest::newRow("lost key, record") << "lost" << false << "The key file \"%1\" is missing";
    QTest::newRow("lost key, list") << "lost" << true << "The key file \"%1\" is missing";
    QTest::newRow("damaged key, list") << "damaged" << true << "The key file \"%1\" is damaged";
    QTest::newRow("changed value, record")
        << "changed" << false
        << "The protected value was changed, or was protected under another key";
}

// Saves a protected password, breaks its key or its stored value, then loads and saves the record
// again. The password is unreadable in between, but its stored text must outlast the save, so that
// bringing the key back also brings the password back.
void TestNVXSQLSettings::keepsUnreadablePasswordWhenSavedAgain()
{
    QFETCH(QString, fault);
    QFETCH(bool, asList);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const QString keyFile
        = dir.filePath(QStringLiteral("keys/") + Kestrova::TProtectedValue::KeyFileName());
    const QString section = asList ? QStringLiteral("dbList") : QStringLiteral("db");
    // The server is the second entry of the list, and entries are numbered from 1 in the file.
    const QString key = asList ? QStringLiteral("2\\password") : QStringLiteral("password");
    const TNVXSQLSettings server
        = Record(1, QStringLiteral("Office"), QStringLiteral("kvu"), QStringLiteral("Db-Secret"));
    const TNVXSQLSettings local = Record(0, QStringLiteral("Local"), QStringLiteral("l.db"));
    // Reads the stored text past the tested classes, so it is seen in its protected form and still
    // readable here when the key is not.
    auto storedPassword = [&] {
        return ReadWithConfigParser(path).value(section).toObject().value(key).toString();
    };
    // Index 1 is the server, which follows the local record. QList::value gives a default record
    // if the list is too short, so the test then fails on a comparison and does not crash.
    auto readServer = [&](QSettings &settings) {
        return asList ? TNVXSQLSettingsList::FromSettings(settings, section).value(1)
                      : TNVXSQLSettings::FromSettings(settings, section);
    };
    {
        QSettings settings(path, QSettings::IniFormat);
        QVERIFY(asList ? TNVXSQLSettingsList({local, server}).Save(settings, section)
                       : server.Save(settings, section));
    }
    const QString stored = storedPassword();
    QVERIFY(Kestrova::TProtectedValue::IsProtected(stored));
    // The first save has created the key file. Its content is kept in memory to make the shortened
    // key and to restore the good one at the end.
    QFile keyBackup(keyFile);
    QVERIFY(keyBackup.open(QIODevice::ReadOnly));
    const QByteArray goodKey = keyBackup.readAll();
    keyBackup.close();
    if (fault == QLatin1String("lost"))
        QVERIFY(QFile::remove(keyFile));
    if (fault == QLatin1String("damaged"))
        WriteText(keyFile, goodKey.left(16));
    if (fault == QLatin1String("changed")) {
        // Flips the lowest bit of one byte behind the mark, so the value still looks protected but
        // can no longer be opened. The body must be longer than 30 bytes for this. The key written
        // below fits a single record, which is what the "changed" row uses.
        QByteArray body = QByteArray::fromBase64(
            stored.mid(Kestrova::TProtectedValue::Mark().size()).toLatin1());
        body[30] = char(body[30] ^ 1);
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(section + QStringLiteral("/password"),
                          Kestrova::TProtectedValue::Mark() + QString::fromLatin1(body.toBase64()));
    }
    // Taken after the fault: in the "changed" row it differs from the text first stored, and it is
    // this altered text that the next save must keep.
    const QString unreadable = storedPassword();

    {
        QSettings settings(path, QSettings::IniFormat);
        TNVXSQLSettings read = readServer(settings);
        // A password that cannot be read comes back empty, with the reason in PasswordError; the
        // rest of the record loads as usual.
        QVERIFY(read.Password().isEmpty());
        QCOMPARE(read.PasswordError(),
                 QStringLiteral("The stored password of the database connection \"Office\" cannot "
                                "be read: ")
                     + reason.arg(keyFile));
        // Another field changes while the password is left alone. This save must succeed, unlike
        // one with a new password that cannot be protected.
        read.SetUserName(QStringLiteral("tech"));
        QString error;
        QVERIFY2(asList ? TNVXSQLSettingsList({local, read}).Save(settings, section, &error)
                        : read.Save(settings, section, &error),
                 qPrintable(error));
        QVERIFY(read != server);
        TNVXSQLSettings replaced = read;
        // Setting a password, even an empty one, is a decision to replace the unreadable one, so
        // the error goes away. Both passwords read as empty, yet the records differ, because the
        // unreadable state counts in the comparison.
        replaced.SetPassword(QString());
        QVERIFY(replaced.PasswordError().isEmpty());
        QVERIFY(replaced != read);
    }
    // The unreadable text is still in place, while the new user name below shows that the save did
    // write the record.
    QCOMPARE(storedPassword(), unreadable);
    QCOMPARE(ReadWithConfigParser(path)
                 .value(section)
                 .toObject()
                 .value(asList ? "2\\userName" : "userName")
                 .toString(),
             QStringLiteral("tech"));

    // With the key back from a backup the password opens again.
    if (fault != QLatin1String("changed")) {
        // In the "changed" row the key was good throughout and the value itself is altered, so
        // only the lost and damaged keys can be put right this way.
        WriteText(keyFile, goodKey);
        QVERIFY(QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner));
        QSettings settings(path, QSettings::IniFormat);
        const TNVXSQLSettings restored = readServer(settings);
        QVERIFY(restored.PasswordError().isEmpty());
        QCOMPARE(restored.Password(), QStringLiteral("Db-Secret"));
    }
}

void TestNVXSQLSettings::replacesWholeListAndCountsEntries_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    // Entries 3 to 5 of the old list must disappear and not stay behind the two new ones.
    QTest::newRow("two over five") << 5 << 2;
    QTest::newRow("empty over three") << 3 << 0;
    QTest::newRow("four over one") << 1 << 4;
}

void TestNVXSQLSettings::replacesWholeListAndCountsEntries()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    // The stem is part of both the name and the database, so a leftover entry can be found in the
    // raw file by the word "old".
    auto listOf = [](int count, const QString &stem) {
        TNVXSQLSettingsList list;
        for (int i = 0; i < count; ++i)
            list << Record(0, stem + QString::number(i), stem + QStringLiteral(".db"));
        return list;
    };
    {
        QSettings settings(path, QSettings::IniFormat);
        listOf(before, QStringLiteral("old")).Save(settings, QStringLiteral("dbList"));
        // Writes over the first list through the same open QSettings, so the old entries must be
        // removed there before anything of the new list is stored.
        TNVXSQLSettingsList::WriteSettings(listOf(after, QStringLiteral("new")), settings,
                                           QStringLiteral("dbList"));
    }
    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(TNVXSQLSettingsList::FromSettings(settings, QStringLiteral("dbList")),
             listOf(after, QStringLiteral("new")));
    // The count is read on its own, since a list that loads correctly does not prove what "size"
    // says.
    QCOMPARE(settings.value(QStringLiteral("dbList/size")).toInt(), after);
    QVERIFY(!ReadText(path).contains("old"));
}

void TestNVXSQLSettings::ignoresListWithEmptyKey()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    // QSettings shows the keys of section General without a group, so with an empty key "size" and
    // "1/connectionName" could pass for a stored list.
    WriteText(path, "[General]\nsize=1\n1\\connectionName=Stray\n");
    QSettings settings(path, QSettings::IniFormat);
    QVERIFY(TNVXSQLSettingsList::FromSettings(settings, QString()).isEmpty());
    TNVXSQLSettingsList::WriteSettings({Record(0, QStringLiteral("A"), QStringLiteral("a.db"))},
                                       settings, QString());
    // Still only "size" and the stray name: writing under an empty key neither adds entries nor
    // clears what is there.
    QCOMPARE(settings.allKeys().size(), 2);
    QCOMPARE(settings.value(QStringLiteral("1/connectionName")).toString(),
             QStringLiteral("Stray"));
}

void TestNVXSQLSettings::findsConnectionByNameIgnoringCase()
{
    const TNVXSQLSettingsList list
        = {Record(0, QStringLiteral("Site"), QStringLiteral("s.db")),
           Record(0, QStringLiteral("Utility Default"), QStringLiteral("a.db")),
           Record(1, QStringLiteral("UTILITY DEFAULT"), QStringLiteral("b"))};
    // Two names match when case is ignored, and the first one, at index 1, is returned.
    QCOMPARE(list.IndexOf(QStringLiteral("utility default")), 1);
    QCOMPARE(list.IndexOf(QStringLiteral("SITE")), 0);
    // Only whole names match; the beginning of a name is not enough.
    QCOMPARE(list.IndexOf(QStringLiteral("Utility")), -1);
    QCOMPARE(TNVXSQLSettingsList().IndexOf(QStringLiteral("Site")), -1);
}

void TestNVXSQLSettings::sortsByNameCodeUnitByCodeUnit()
{
    TNVXSQLSettingsList list;
    for (const char *name : {"beta", "Zulu", "alpha", "Beta", "zeta"})
        list << Record(0, QString::fromLatin1(name), QStringLiteral("x.db"));
    // The lambda refers to the list itself, so each call shows the order at that moment.
    auto names = [&list]() {
        QStringList out;
        for (const TNVXSQLSettings &record : list)
            out << record.ConnectionName();
        return out;
    };
    list.SortByName(true);
    // Capitals come before small letters, as "Z" is 0x5A and "a" is 0x61, so "Zulu" stands before
    // "alpha". Sorting with false gives the exact reverse.
    QCOMPARE(names(), QStringList({"Beta", "Zulu", "alpha", "beta", "zeta"}));
    list.SortByName(false);
    QCOMPARE(names(), QStringList({"zeta", "beta", "alpha", "Zulu", "Beta"}));
}

QTEST_GUILESS_MAIN(TestNVXSQLSettings)
#include "tst_nvxsqlsettings.moc"
