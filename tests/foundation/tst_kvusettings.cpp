/*
 * Checks the settings object of the utility against real INI files: what it writes on a first
 * start, how it corrects or keeps values edited by hand, what survives a restart and what it
 * reports when a write or a key fails. All but the last test build a Folders, often put an INI
 * text into it, call Start for a settings object on those paths, then ask the object or read the
 * file back. Two readers show the file: IniText takes the raw text of a line, StoredText and
 * ReadWithConfigParser the parsed value. A second Start on the same Folders plays the restart. The
 * program's clock, Qt's test mode and the current directory belong to the whole process, so a test
 * that changes one must put it back.
 */
#include "configparser.h"
#include "foundation/TKVUSettings.h"
#include "foundation/TProtectedValue.h"
#include "foundation/chunkcipher.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Kestrova::TKVUSettings;
using Kestrova::TProtectedValue;

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so a check that some
// text is absent says little unless the test also shows that the file was written.
QByteArray ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of a key as the text of the INI file holds it.
QString IniText(const QString &path, const QString &section, const QString &key)
{
    // Holds the name of the section the loop is in; lines before the first header belong to the
    // empty name.
    QString current;
    // Works on raw lines rather than through a parser, so quotes, escapes and forms such as
    // @ByteArray(...) are compared exactly as they stand in the file.
    for (const QString &line : QString::fromUtf8(ReadText(path)).split(QLatin1Char('\n'))) {
        // For "[misc]" the closing bracket is at index 5, so mid(1, 4) gives "misc". The key is
        // matched together with its "=", which keeps "logs" from matching a longer key that begins
        // the same way.
        if (line.startsWith(QLatin1Char('[')))
            current = line.mid(1, line.indexOf(QLatin1Char(']')) - 1);
        else if (current == section && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    // A text of its own for an absent key, since an empty result already means a key that is
    // present with no value.
    return QStringLiteral("(missing)");
}

// A setup folder and a documents folder in a temporary folder, never the user's own.
struct Folders
{
    // Must stay the first member: the three paths below are initialised from it in the order of
    // declaration. Its destructor removes the folder with its contents, so a Folders has to
    // outlive the settings started on it.
    QTemporaryDir dir;
    // Keeps its trailing slash because file names are appended to it directly, here and in the
    // tests.
    QString setup = dir.path() + QStringLiteral("/setup/");
    QString ini = setup + QStringLiteral("KestrovaUtility.ini");
    QString user = dir.path() + QStringLiteral("/docs/Kestrova Utility");

    // Writes the INI file as a technician would edit it; "%1" stands for the temporary folder.
    void WriteIni(const QString &text) const
    {
        // QFile creates a file but not the folders above it, and the text is written before a
        // settings object has had a chance to make them.
        QDir().mkpath(setup);
        QFile file(ini);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(Expand(text).toUtf8());
    }
    // Takes a copy because replace changes the string in place. A text without "%1" comes back
    // unchanged, so plain values can be passed through it as well.
    QString Expand(QString text) const { return text.replace(QStringLiteral("%1"), dir.path()); }
    std::unique_ptr<TKVUSettings> Start() const
    {
        // Builds a new object on the same three paths with each call, so what a second call
        // returns can have come only from the files or the defaults, not from the memory of the
        // first object.
        return std::make_unique<TKVUSettings>(ini, setup, user);
    }
};

// The settings with the time zone fixed, and the program's clock fixed while they live.
class FixedClockSettings : public TKVUSettings
{
public:
    // The base class is constructed before the clock is set and before the zone member exists, so
    // its constructor sees neither the fixed time nor the TimeZone override below.
    FixedClockSettings(const Folders &folders, const QTimeZone &zone, const QDateTime &now)
        : TKVUSettings(folders.ini, folders.setup, folders.user), zone(zone)
    {
        // The function keeps its own copy of the time, so it does not depend on the caller's
        // variable. SetClock works for the whole program, not for this object alone, hence two of
        // these objects must not live at once.
        SetClock([now] { return now; });
    }
    // Gives the program the computer's clock again; without this the tests that run later would
    // still read the fixed time.
    ~FixedClockSettings() override { SetClock(nullptr); }
    QTimeZone TimeZone() override { return zone; }

private:
    QTimeZone zone;
};

// The device access password, or -1 when it cannot be read.
int PasswordOf(const TKVUSettings &settings)
{
    // Passes on the value only when Password reports success, so an unreadable password cannot
    // pass for a real one: the passwords used in these tests are all positive.
    int password = 0;
    return settings.Password(password) ? password : -1;
}

// Gives the value as a parser sees it. A missing section or key ends as an empty string through
// the empty JSON object or value, with no error.
QString StoredText(const QString &ini, const QString &section, const QString &key)
{
    return ReadWithConfigParser(ini).value(section).toObject().value(key).toString();
}

// Sets just the type, the name and the database; the other fields keep what a new record holds,
// and comparisons with records read from a file rely on that.
TNVXSQLSettings Connection(int type, const QString &name, const QString &database)
{
    TNVXSQLSettings record;
    record.SetType(type);
    record.SetConnectionName(name);
    record.SetDatabaseName(database);
    return record;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot named with
// "_data" first to fill the rows of the test it belongs to. The test function then runs once per
// row, and QFETCH finds a column by its name, so the variable and the column must be spelled
// alike.
class TestKVUSettings : public QObject
{
    Q_OBJECT

private slots:
    void writesEveryKeyWithAStartUpValueOnFirstStart();
    void writesPresentValuesBackAtStart_data();
    void writesPresentValuesBackAtStart();
    void readsTheOdbcDriverName_data();
    void readsTheOdbcDriverName();
    void protectsPlainPasswordAtNextStart();
    void keepsStoredPasswordsThatCannotBeOpened();
    void setsUpConnectionRecordsOnlyWhereMissing_data();
    void setsUpConnectionRecordsOnlyWhereMissing();
    void createsWorkingFoldersIncludingRelativeOnes();
    void readsAddressListKeepingEmptyEntries_data();
    void readsAddressListKeepingEmptyEntries();
    void readsAcceptedAdapterSerials_data();
    void readsAcceptedAdapterSerials();
    void readsUnitAndTouchLayoutExactly_data();
    void readsUnitAndTouchLayoutExactly();
    void readsKioskConstantsFromTheFile();
    void keepsEverySetterValueAcrossRestarts();
    void writesThatDoNotReachTheFileAnswerFalse_data();
    void writesThatDoNotReachTheFileAnswerFalse();
    void convertsNowOnlyToAValidZone_data();
    void convertsNowOnlyToAValidZone();
    void readsNowFromTheProgramsClock();
    void placesStandardFoldersUnderTheUsersFolders();
};

// Starts with no INI file and compares the complete result, so a key that is added, dropped or
// given another default makes this test fail until the table is changed too.
void TestKVUSettings::writesEveryKeyWithAStartUpValueOnFirstStart()
{
    Folders folders;
    {
        // The inner block destroys the settings object before the file is read, so the comparison
        // sees what is left after a normal end of the program.
        const auto settings = folders.Start();
        QCOMPARE(PasswordOf(*settings), 46813);
    }
    QJsonObject ini = ReadWithConfigParser(folders.ini);

    // take removes the section from the parsed file and then the password from the section. The
    // password is checked on its own for being protected; the remaining keys can then be compared
    // exactly.
    QJsonObject misc = ini.take(QStringLiteral("misc")).toObject();
    QVERIFY(TProtectedValue::IsProtected(misc.take(QStringLiteral("password")).toString()));
    // Searches the whole raw file, so the plain digits would be found under another key or in a
    // comment too.
    QVERIFY(!ReadText(folders.ini).contains("46813"));

    const QString u = folders.user;
    const QString database = folders.setup + QStringLiteral("kvu.db");
    // Every value is text because the parser does not know types: "true" and "0" are strings here.
    // A key such as "1\\connectionName" is 1\connectionName in the file, the form QSettings gives
    // to the first entry of an array, with the number of entries under "size".
    const QJsonObject expected{
        {"paths", QJsonObject{{"setup", folders.setup},
                              {"user", u},
                              {"logs", u + "/Logs"},
                              {"messages", u + "/Messages"},
                              {"configs", u + "/Configs"},
                              {"firmware", u + "/Firmware"},
                              {"userLists", u + "/UserLists"},
                              {"emails", u + "/Emails"}}},
        {"comms", QJsonObject{{"connection", "USB"},
                              {"autoConnect", "true"},
                              {"accessLevel", "1"},
                              {"serialPort", "COM1"},
                              {"IPAddresses", "192.168.1.100"},
                              {"loginFactoryOffset", "0"},
                              {"loginFactoryMultiplier", "1"},
                              {"loginFactoryMask", "0"},
                              {"loginPinOffset", "0"},
                              {"loginKeyOffset", "0"},
                              {"linkKeyPhrase", "Quartz lanterns drift over amber hills."},
                              {"sharedKeyPhrase", "MarbleOtterSingsSoft"}}},
        {"GUI", QJsonObject{{"stylesheet", "normal"}}},
        {"logs",
         QJsonObject{{"filter", "Tests"}, {"clearSDAndInternal", "true"}, {"syncImages", "0"}}},
        {"db", QJsonObject{{"connectionName", "Utility Default"},
                           {"type", "SQLite"},
                           {"address", ""},
                           {"port", "0"},
                           {"databaseName", database},
                           {"userName", ""},
                           {"password", ""},
                           {"encrypt", ""},
                           {"trustServerCertificate", "false"}}},
        {"dbList", QJsonObject{{"1\\connectionName", "Utility Default"},
                               {"1\\type", "SQLite"},
                               {"1\\address", ""},
                               {"1\\port", "0"},
                               {"1\\databaseName", database},
                               {"1\\userName", ""},
                               {"1\\password", ""},
                               {"1\\encrypt", ""},
                               {"1\\trustServerCertificate", "false"},
                               {"size", "1"}}},
        {"odbc", QJsonObject{{"driver", "SQL SERVER"}}}};
    QCOMPARE(misc, (QJsonObject{{"unitsOfMeasure", "10"},
                                {"autoLogFolderDate", "false"},
                                {"UserListEncryption", "true"},
                                {"dbEnabled", "true"},
                                {"defaultEmailSender", "noreply@kestrova.com"},
                                {"mfcAdapterSerials", "FT4R5U78A"},
                                {"mfcLibraryFolder", ""}}));
    // Goes section by section so that a failure shows the section that differs instead of two
    // whole files.
    for (auto section = expected.begin(); section != expected.end(); ++section)
        QCOMPARE(ini.value(section.key()).toObject(), section.value().toObject());
    // Catches a section the loop would not look at because it is not in the table. QJsonObject
    // returns its keys sorted, so the order in the file does not matter, and "misc" is absent from
    // both sides after the take above.
    QCOMPARE(ini.keys(), expected.keys());
}

// Each row gives a file as found, one key in it, and the raw text that key must have after one
// start. "%1" in the expected text is replaced in the same way as in the file.
void TestKVUSettings::writesPresentValuesBackAtStart_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("written");
    // Booleans are accepted as numbers but written back as words, so 1 turns into "true" and, in
    // the next row, 0 into "false".
    QTest::newRow("boolean held as 1") << "[misc]\ndbEnabled=1\n"
                                       << "misc"
                                       << "dbEnabled"
                                       << "true";
    QTest::newRow("boolean held as 0") << "[comms]\nautoConnect=0\n"
                                       << "comms"
                                       << "autoConnect"
                                       << "false";
    // A text that is no number reads as 0, and that 0 replaces it in the file.
    QTest::newRow("integer held as text") << "[logs]\nsyncImages=often\n"
                                          << "logs"
                                          << "syncImages"
                                          << "0";
    // The stored number stays whole although the unit read from it uses only the low eight bits
    // (266 - 256 = 10); a start must not write the shortened value back.
    QTest::newRow("unit index kept as found") << "[misc]\nunitsOfMeasure=266\n"
                                              << "misc"
                                              << "unitsOfMeasure"
                                              << "266";
    QTest::newRow("connection method kept") << "[comms]\nconnection=Ethernet\n"
                                            << "comms"
                                            << "connection"
                                            << "Ethernet";
    QTest::newRow("logs folder set by hand") << "[paths]\nlogs=%1/mine\n"
                                             << "paths"
                                             << "logs"
                                             << "%1/mine";
    // The setup folder comes from the program, not from the file: a value set by hand is replaced
    // with the folder given to the constructor, while the logs folder in the row above is
    // respected.
    QTest::newRow("setup folder set by hand") << "[paths]\nsetup=%1/elsewhere/\n"
                                              << "paths"
                                              << "setup"
                                              << "%1/setup/";
    QTest::newRow("touch layout kept") << "[GUI]\nstylesheet=touch\n"
                                       << "GUI"
                                       << "stylesheet"
                                       << "touch";
    QTest::newRow("ODBC driver kept") << "[odbc]\ndriver=FreeTDS\n"
                                      << "odbc"
                                      << "driver"
                                      << "FreeTDS";
    QTest::newRow("login constant held as text") << "[comms]\nloginKeyOffset=x\n"
                                                 << "comms"
                                                 << "loginKeyOffset"
                                                 << "0";
    QTest::newRow("link phrase kept") << "[comms]\nlinkKeyPhrase=Another phrase of ours\n"
                                      << "comms"
                                      << "linkKeyPhrase"
                                      << "Another phrase of ours";
    // Geometry is not among the keys a first start writes, so its text has to pass through a start
    // untouched, including its @ByteArray form.
    QTest::newRow("geometry left alone") << "[GUI]\ngeometry=@ByteArray(abc)\n"
                                         << "GUI"
                                         << "geometry"
                                         << "@ByteArray(abc)";
}

void TestKVUSettings::writesPresentValuesBackAtStart()
{
    QFETCH(QString, ini);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, written);
    Folders folders;
    folders.WriteIni(ini);
    // The returned object is not kept, so it is built and destroyed within this statement and the
    // file is complete when the next line reads it.
    folders.Start();
    QCOMPARE(IniText(folders.ini, section, key), folders.Expand(written));
    // The rows give no user folder, so finding it here proves that the start really wrote the
    // file. Without this check, the rows whose value stays the same would also pass if nothing had
    // been written.
    QCOMPARE(IniText(folders.ini, QStringLiteral("paths"), QStringLiteral("user")), folders.user);
}

// Covers the change from a password typed into the file as plain digits to a protected one: the
// first start must read it and replace it, and later starts must read the protected text.
void TestKVUSettings::protectsPlainPasswordAtNextStart()
{
    Folders folders;
    folders.WriteIni(QStringLiteral("[misc]\npassword=1234\n"));
    {
        const auto settings = folders.Start();
        QCOMPARE(PasswordOf(*settings), 1234);
    }
    const QString stored
        = StoredText(folders.ini, QStringLiteral("misc"), QStringLiteral("password"));
    QVERIFY(TProtectedValue::IsProtected(stored));
    QVERIFY(!stored.contains(QStringLiteral("1234")));
    QCOMPARE(PasswordOf(*folders.Start()), 1234);
    // A text that is already protected is left exactly as it is; protecting it again at each start
    // would change the file for no reason.
    QCOMPARE(StoredText(folders.ini, QStringLiteral("misc"), QStringLiteral("password")), stored);
}

// With the key lost, the passwords are reported unreadable, and neither a restart nor saving the
// connections again changes their stored text, so a key restored from a backup opens them again.
void TestKVUSettings::keepsStoredPasswordsThatCannotBeOpened()
{
    Folders folders;
    TNVXSQLSettings office = Connection(TNVXSQLSettings::TypeMSSqlServer, QStringLiteral("Office"),
                                        QStringLiteral("kvu"));
    office.SetPassword(QStringLiteral("Db-Secret"));
    {
        // Saves one password of each kind while the key exists: the device access password, the
        // one of the current connection and the one in the saved list.
        const auto settings = folders.Start();
        QVERIFY(settings->SetPassword(2468));
        settings->SetDatabase(office);
        settings->SetDatabaseList({office});
    }
    // Taken after the object is gone and before the key is moved, so the later comparison covers
    // the restart without the key as well as the saving.
    const QJsonObject before = ReadWithConfigParser(folders.ini);
    const QString keyFile
        = folders.setup + QStringLiteral("keys/") + TProtectedValue::KeyFileName();
    // Moves the key instead of deleting it, because the last part of the test puts the same key
    // back. The new place is outside the setup folder.
    QVERIFY(QFile::rename(keyFile, folders.dir.filePath(QStringLiteral("backup.key"))));

    {
        const auto settings = folders.Start();
        // Starts at -1 so that the 0 expected below shows that a failed call does set the number
        // and does not leave the caller's old value in it.
        int password = -1;
        QString error;
        QVERIFY(!settings->Password(password, &error));
        QCOMPARE(password, 0);
        QCOMPARE(error,
                 QStringLiteral(
                     "The device access password cannot be read: The key file \"%1\" is missing")
                     .arg(keyFile));
        // A record with an unreadable password still comes back, with an empty password and the
        // reason beside it. That pair is what tells "cannot be read" from "no password set".
        const TNVXSQLSettings db = settings->Database();
        QVERIFY(db.PasswordError().contains(QStringLiteral("is missing")));
        QVERIFY(db.Password().isEmpty());
        QVERIFY(!settings->DatabaseList().value(0).PasswordError().isEmpty());
        // Writes back the very records that were just read with an empty password, as a user does
        // who saves the connections unchanged. The stored passwords must not be replaced by empty
        // ones.
        settings->SetDatabase(db);
        settings->SetDatabaseList(settings->DatabaseList());
    }
    const QJsonObject after = ReadWithConfigParser(folders.ini);
    QCOMPARE(after.value(QStringLiteral("misc")).toObject().value(QStringLiteral("password")),
             before.value(QStringLiteral("misc")).toObject().value(QStringLiteral("password")));
    QCOMPARE(after.value(QStringLiteral("db")), before.value(QStringLiteral("db")));
    QCOMPARE(after.value(QStringLiteral("dbList")), before.value(QStringLiteral("dbList")));

    // Nothing made a new key meanwhile.
    QVERIFY(!QFile::exists(keyFile));
    // QFile::rename does not overwrite an existing file, so this step also depends on no new key
    // having been made at the old path.
    QVERIFY(QFile::rename(folders.dir.filePath(QStringLiteral("backup.key")), keyFile));
    // A third start, now with the key back, shows that the untouched texts still open with it.
    const auto settings = folders.Start();
    QCOMPARE(PasswordOf(*settings), 2468);
    QCOMPARE(settings->Database(), office);
}

// The rows pair a file with the name and database expected for the current connection and with the
// names expected in the saved list. An empty text means that no file is written at all.
void TestKVUSettings::setsUpConnectionRecordsOnlyWhereMissing_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("dbName");
    QTest::addColumn<QString>("dbFile");
    QTest::addColumn<QStringList>("listNames");
    QTest::newRow("no file") << ""
                             << "Utility Default"
                             << "%1/setup/kvu.db" << QStringList{"Utility Default"};
    // The type decides whether a record counts as present: without it the name, the database and
    // the port given here are dropped and the default connection takes their place.
    QTest::newRow("name without type")
        << "[db]\nconnectionName=Mine\ndatabaseName=mine.db\nport=99\n"
        << "Utility Default"
        << "%1/setup/kvu.db" << QStringList{"Utility Default"};
    // The saved list is not brought into line with the current connection: it has an entry of its
    // own, so "Current" is not added to it.
    QTest::newRow("saved list kept though db differs")
        << "[db]\ntype=SQLite\nconnectionName=Current\ndatabaseName=c.db\n"
           "[dbList]\n1\\connectionName=Saved\n1\\type=MSSqlServer\n1\\databaseName=kvu\nsize=1\n"
        << "Current"
        << "c.db" << QStringList{"Saved"};
    // A list of size 0 is filled from the connection found in the file, not from the default one.
    QTest::newRow("empty saved list gets db")
        << "[db]\ntype=MSSqlServer\nconnectionName=Office\ndatabaseName=kvu\n"
           "[dbList]\nsize=0\n"
        << "Office"
        << "kvu" << QStringList{"Office"};
}

void TestKVUSettings::setsUpConnectionRecordsOnlyWhereMissing()
{
    QFETCH(QString, ini);
    QFETCH(QString, dbName);
    QFETCH(QString, dbFile);
    QFETCH(QStringList, listNames);
    Folders folders;
    if (!ini.isEmpty())
        folders.WriteIni(ini);
    const auto settings = folders.Start();
    const TNVXSQLSettings db = settings->Database();
    QCOMPARE(db.ConnectionName(), dbName);
    QCOMPARE(db.DatabaseName(), folders.Expand(dbFile));
    // In the rows that end with the default connection, the whole record is compared with a fresh
    // one, not just its name, and the list must hold exactly that record.
    if (dbName == QLatin1String("Utility Default")) {
        QCOMPARE(db, Connection(TNVXSQLSettings::TypeSQLite, dbName, folders.Expand(dbFile)));
        QCOMPARE(settings->DatabaseList(), TNVXSQLSettingsList({db}));
    }
    QStringList names;
    for (const TNVXSQLSettings &record : settings->DatabaseList())
        names << record.ConnectionName();
    QCOMPARE(names, listNames);
}

void TestKVUSettings::createsWorkingFoldersIncludingRelativeOnes()
{
    Folders folders;
    // The process number keeps two runs in the same current directory from using the same folder.
    const QString relative
        = QStringLiteral("relative-logs-%1").arg(QCoreApplication::applicationPid());
    // This "%1" is filled in by arg before WriteIni sees the text, so the temporary folder is not
    // put into it and the path stays relative.
    folders.WriteIni(QStringLiteral("[paths]\nlogs=%1\n").arg(relative));
    const auto settings = folders.Start();
    // The logs folder is left out of this list because it is the relative one and does not lie
    // under the temporary folder. It is checked by itself below.
    for (const QString &folder :
         {settings->SetupPath(), settings->MessagesPath(), settings->ConfigsPath(),
          settings->FirmwarePath(), settings->UserListsPath(), settings->EmailsPath()}) {
        QVERIFY2(folder.startsWith(folders.dir.path()), qPrintable(folder));
        QVERIFY2(QDir(folder).exists(), qPrintable(folder));
    }
    // The path is returned as it was typed, not turned into an absolute one, so where it points
    // depends on the current directory of the process.
    QCOMPARE(settings->LogsPath(), relative);
    QVERIFY(QDir::current().exists(relative));
    // This folder lies outside the temporary one and is not removed with it. rmdir removes only an
    // empty folder, so the check also shows that the start put nothing there.
    QVERIFY(QDir::current().rmdir(relative));
}

void TestKVUSettings::readsAddressListKeepingEmptyEntries_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("addresses");
    // An empty value gives a list with one empty address, not an empty list, and an empty entry
    // between two commas keeps its place.
    QTest::newRow("empty") << "[comms]\nIPAddresses=\n" << QStringList{""};
    QTest::newRow("two commas in a row") << "[comms]\nIPAddresses=\"10.0.0.5,,10.0.0.7\"\n"
                                         << QStringList{"10.0.0.5", "", "10.0.0.7"};
    // QSettings reads unquoted commas as a list of strings and a quoted value as one string; both
    // forms have to give the same addresses.
    QTest::newRow("unquoted list edited by hand") << "[comms]\nIPAddresses=10.0.0.5,10.0.0.6\n"
                                                  << QStringList{"10.0.0.5", "10.0.0.6"};
}

void TestKVUSettings::readsAddressListKeepingEmptyEntries()
{
    QFETCH(QString, ini);
    QFETCH(QStringList, addresses);
    Folders folders;
    folders.WriteIni(ini);
    // The first start also writes the value back in the program's own form. The second line reads
    // that form, so a list that lost or gained an entry on the way would show up there.
    QCOMPARE(folders.Start()->IPAddresses(), addresses);
    QCOMPARE(folders.Start()->IPAddresses(), addresses);
}

void TestKVUSettings::readsAcceptedAdapterSerials_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("serials");
    // WriteIni runs for this row as well and leaves an empty file, so the default comes from the
    // missing key and not from a missing file.
    QTest::newRow("default") << "" << QStringList{"FT4R5U78A"};
    // The blank after the comma is removed, but the lower-case "b2" keeps its case.
    QTest::newRow("two") << "[misc]\nmfcAdapterSerials=A1, b2\n" << QStringList{"A1", "b2"};
    // An empty entry would accept every adapter that reports no serial number.
    QTest::newRow("empty entries dropped") << "[misc]\nmfcAdapterSerials=A1,,B2\n"
                                           << QStringList{"A1", "B2"};
    // A key that is present with no value means no serials at all; only a missing key brings the
    // default.
    QTest::newRow("none") << "[misc]\nmfcAdapterSerials=\n" << QStringList{};
}

void TestKVUSettings::readsAcceptedAdapterSerials()
{
    QFETCH(QString, ini);
    QFETCH(QStringList, serials);
    Folders folders;
    folders.WriteIni(ini);
    // Two starts in a row, so both the text edited by hand and the text written back after it are
    // read.
    QCOMPARE(folders.Start()->MFCAdapterSerials(), serials);
    QCOMPARE(folders.Start()->MFCAdapterSerials(), serials);
}

void TestKVUSettings::readsUnitAndTouchLayoutExactly_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("unitName");
    QTest::addColumn<bool>("touch");
    // 266 is 256 + 10, so the low eight bits give unit 10.
    QTest::newRow("low eight bits of 266")
        << "[misc]\nunitsOfMeasure=266\n[GUI]\nstylesheet=touch\n"
        << 10 << "g/210L" << true;
    // Unit 12 keeps its number although it has only the fallback name. The layout is compared with
    // exact case: "Touch" and "TOUCH" do not switch the touch layout on, "touch" does.
    QTest::newRow("fallback unit") << "[misc]\nunitsOfMeasure=12\n[GUI]\nstylesheet=Touch\n"
                                   << 12 << "UUM" << false;
    // A text that is no number gives unit 0, which has a real name of its own and is not the
    // fallback unit.
    QTest::newRow("not a number") << "[misc]\nunitsOfMeasure=mg\n[GUI]\nstylesheet=TOUCH\n"
                                  << 0 << "g/100ml" << false;
}

void TestKVUSettings::readsUnitAndTouchLayoutExactly()
{
    QFETCH(QString, ini);
    QFETCH(int, unit);
    QFETCH(QString, unitName);
    QFETCH(bool, touch);
    Folders folders;
    folders.WriteIni(ini);
    const auto settings = folders.Start();
    QCOMPARE(settings->UnitsOfMeasure().ToInt(), unit);
    QCOMPARE(settings->UnitsOfMeasure().Name(), unitName);
    QCOMPARE(settings->TouchStyle(), touch);
}

void TestKVUSettings::readsKioskConstantsFromTheFile()
{
    Folders folders;
    // The multiplier is chosen too large for sixteen bits and the mask is the largest value that
    // fits, so both sides of the limit are covered.
    folders.WriteIni(QStringLiteral(
        "[comms]\nloginFactoryOffset=17\nloginFactoryMultiplier=70000\nloginFactoryMask=65535\n"
        "loginPinOffset=2\nloginKeyOffset=3\nsharedKeyPhrase=Seventeen letters\n"));
    const auto settings = folders.Start();
    const Kestrova::TLoginConstants login = settings->LoginConstants();
    QCOMPARE(int(login.factoryOffset), 17);
    // Only the low sixteen bits remain: 70000 - 65536 = 4464. There is no error and no limiting to
    // 65535.
    QCOMPARE(int(login.factoryMultiplier), 4464);
    QCOMPARE(int(login.factoryMask), 65535);
    QCOMPARE(int(login.pinOffset), 2);
    QCOMPARE(int(login.keyOffset), 3);
    QCOMPARE(settings->SharedKeyPhrase(), QStringLiteral("Seventeen letters"));
    // The file above does not name the link phrase, so its default must appear next to the shared
    // phrase that was set.
    QCOMPARE(settings->LinkKeyPhrase(), Kestrova::DefaultLinkKeyPhrase());
}

// Sets values through one object, destroys it and reads them through a second one, so a setter
// that only changed memory would fail here. A new setter needs a line in both halves.
void TestKVUSettings::keepsEverySetterValueAcrossRestarts()
{
    Folders folders;
    TNVXSQLSettings office = Connection(TNVXSQLSettings::TypeMSSqlServer, QStringLiteral("Office"),
                                        QStringLiteral("kvu"));
    office.SetPassword(QStringLiteral("Db-Secret"));
    const TNVXSQLSettingsList saved
        = {office, Connection(0, QStringLiteral("Local"), QStringLiteral("l.db"))};
    {
        const auto settings = folders.Start();
        settings->SetConnectionMethod(QStringLiteral("COM Port"));
        settings->SetSerialPort(QStringLiteral("/dev/ttyUSB3"));
        settings->SetIPAddresses({QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.2")});
        settings->SetTouchStyle(true);
        settings->SetOnScreenKeyboard(true);
        // The length is given because the bytes are not meant as text. They include two control
        // bytes and the characters "=", "," and ";", which have a meaning in an INI file and must
        // come back unchanged.
        settings->SetGeometry(QByteArray("\x01\x02=,;", 5));
        // The comma must not turn the filter into a list of two strings when the file is read
        // again.
        settings->SetLogFilter(QStringLiteral("All, incl. service"));
        settings->SetSyncImages(2);
        settings->SetPassword(97531);
        settings->SetUnitsOfMeasure(TUnitsOfMeasure(3));
        settings->SetAutoLogFolderDate(true);
        settings->SetUserListEncryption(false);
        settings->SetDatabaseEnabled(false);
        settings->SetDatabase(office);
        settings->SetDatabaseList(saved);
        // The entries are texts, not numbers: "00000042" would lose its leading zeros if it were
        // stored as a number.
        settings->SetUncheckedFirmwareImages(
            {QStringLiteral("12345678"), QStringLiteral("00000042")});
    }
    // Searches the raw bytes for both plain passwords before a second start has a chance to write
    // the file again.
    const QByteArray file = ReadText(folders.ini);
    QVERIFY(!file.contains("97531"));
    QVERIFY(!file.contains("Db-Secret"));

    const auto settings = folders.Start();
    QCOMPARE(settings->ConnectionMethod(), QStringLiteral("COM Port"));
    QCOMPARE(settings->SerialPort(), QStringLiteral("/dev/ttyUSB3"));
    QCOMPARE(settings->IPAddresses(), QStringList({"10.1.1.1", "10.1.1.2"}));
    QVERIFY(settings->TouchStyle());
    QVERIFY(settings->OnScreenKeyboard());
    QCOMPARE(settings->Geometry(), QByteArray("\x01\x02=,;", 5));
    QCOMPARE(settings->LogFilter(), QStringLiteral("All, incl. service"));
    QCOMPARE(settings->SyncImages(), 2);
    QCOMPARE(PasswordOf(*settings), 97531);
    QCOMPARE(settings->UnitsOfMeasure().ToInt(), 3);
    QVERIFY(settings->AutoLogFolderDate());
    QVERIFY(!settings->UserListEncryption());
    QVERIFY(!settings->DatabaseEnabled());
    QCOMPARE(settings->Database(), office);
    QCOMPARE(settings->DatabaseList(), saved);
    QCOMPARE(settings->UncheckedFirmwareImages(), QStringList({"12345678", "00000042"}));
    // Not set above, so this is the value the first start wrote, now read by the second.
    QVERIFY(settings->AutoConnect());
    QVERIFY(settings->TimeZoneNames().isEmpty());
}

void TestKVUSettings::writesThatDoNotReachTheFileAnswerFalse_data()
{
    // Ways that stop root's writes too.
    QTest::addColumn<bool>("folderInPlaceOfFile");
    QTest::newRow("a folder in the file's place") << true;
    QTest::newRow("a file in the setup folder's place") << false;
}

void TestKVUSettings::writesThatDoNotReachTheFileAnswerFalse()
{
    QFETCH(bool, folderInPlaceOfFile);
    Folders folders;
    // The object starts while the folder is still in order, and the writes below succeed. The
    // failures later can thus come only from what is done to the folder in between.
    const auto settings = folders.Start();
    QVERIFY(settings->SetConnectionMethod(QStringLiteral("COM Port")));
    QVERIFY(settings->SetPassword(97531));
    QCOMPARE(settings->WriteError(), QString());

    // Without the trailing slash, ".moved" is added to the folder's name; with it, the new path
    // would lie inside the folder that is being moved.
    const QString setup = QDir::cleanPath(folders.setup);
    if (folderInPlaceOfFile) {
        QVERIFY(QFile::remove(folders.ini));
        // A folder now has the name of the INI file, so the path cannot be opened for writing
        // whatever the permissions are.
        QVERIFY(QDir().mkdir(folders.ini));
    } else {
        QVERIFY(QDir().rename(setup, setup + QStringLiteral(".moved")));
        // Opening the file for writing creates it, and it stays on disk when the object closes it
        // at the end of the block. With a plain file in the setup folder's place, nothing can be
        // created below that path.
        QFile stand(setup);
        QVERIFY(stand.open(QIODevice::WriteOnly));
    }
    const QString error
        = QStringLiteral("The settings could not be saved to \"%1\": the file cannot be written")
              .arg(folders.ini);

    // Checks the message directly after the first failure, then goes through setters for different
    // kinds of values, since each has to return the failure itself.
    QVERIFY(!settings->SetConnectionMethod(QStringLiteral("Ethernet")));
    QCOMPARE(settings->WriteError(), error);
    QVERIFY(!settings->SetGeometry(QByteArray("\x01\x02", 2)));
    QVERIFY(!settings->SetUnitsOfMeasure(TUnitsOfMeasure(3)));
    QVERIFY(!settings->SetDatabase(Connection(0, QStringLiteral("Local"), QStringLiteral("l.db"))));
    QVERIFY(
        !settings->SetDatabaseList({Connection(0, QStringLiteral("L"), QStringLiteral("l.db"))}));
    QVERIFY(!settings->SetUncheckedFirmwareImages({QStringLiteral("12345678")}));
    // The password setter hands its reason to the caller with an introduction of its own. Only the
    // start is compared, as the rest may depend on which step failed.
    QString reason;
    QVERIFY(!settings->SetPassword(12345, &reason));
    QVERIFY2(reason.startsWith(QStringLiteral("The device access password cannot be saved: ")),
             qPrintable(reason));
    QCOMPARE(settings->WriteError(), error);
}

void TestKVUSettings::readsTheOdbcDriverName_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("driver");
    QTest::newRow("first start") << ""
                                 << "SQL SERVER";
    QTest::newRow("FreeTDS") << "[odbc]\ndriver=FreeTDS\n"
                             << "FreeTDS";
    QTest::newRow("name with blanks") << "[odbc]\ndriver=ODBC Driver 18 for SQL Server\n"
                                      << "ODBC Driver 18 for SQL Server";
    // An empty driver name falls back to the default, unlike the adapter serials, where an empty
    // value is kept as "none".
    QTest::newRow("emptied by hand") << "[odbc]\ndriver=\n"
                                     << "SQL SERVER";
}

void TestKVUSettings::readsTheOdbcDriverName()
{
    QFETCH(QString, ini);
    QFETCH(QString, driver);
    Folders folders;
    // Skips writing for the first row, so that it is a true first start without a file.
    if (!ini.isEmpty())
        folders.WriteIni(ini);
    QCOMPARE(folders.Start()->OdbcDriver(), driver);
}

void TestKVUSettings::convertsNowOnlyToAValidZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("expected");
    // An unknown zone leaves the time as the clock gave it, in UTC, which the ending "Z" shows.
    QTest::newRow("invalid zone") << QByteArray("Nowhere/Atlantis") << "2024-01-31T23:30:00Z";
    // Sydney is eleven hours ahead in January, so 23:30 on 31 January becomes 10:30 on 1 February;
    // the date and the month change with the hour.
    QTest::newRow("Sydney in summer")
        << QByteArray("Australia/Sydney") << "2024-02-01T10:30:00+11:00";
    // The hour is the same as without a conversion, but the ending "+00:00" instead of "Z" shows
    // that the zone was applied.
    QTest::newRow("UTC") << QByteArray("UTC") << "2024-01-31T23:30:00+00:00";
}

void TestKVUSettings::convertsNowOnlyToAValidZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, expected);
    Folders folders;
    const QDateTime now(QDate(2024, 1, 31), QTime(23, 30), Qt::UTC);
    FixedClockSettings settings(folders, QTimeZone(zone), now);
    const QDateTime local = settings.LocalNow();
    // Comparing two QDateTime values compares the moment, whatever their zones, so this line
    // proves that the moment did not move. The next line checks how it is shown.
    QCOMPARE(local, now);
    QCOMPARE(local.toString(Qt::ISODate), expected);
}

void TestKVUSettings::readsNowFromTheProgramsClock()
{
    Folders folders;
    const auto settings = folders.Start();
    const QDateTime fixed(QDate(2031, 7, 4), QTime(8, 15), Qt::LocalTime);
    // Set after the settings object was made, to show that an existing object asks the clock at
    // each call and does not keep a time from its start.
    Kestrova::TKVSettingsBase::SetClock([fixed] { return fixed; });
    QCOMPARE(settings->CurrentDateTime(), fixed);
    QCOMPARE(Kestrova::TKVSettingsBase::ClockNow(), fixed);
    // No time zone is set in this file, so the local time must equal the clock's time unchanged.
    QCOMPARE(settings->LocalNow(), fixed);

    // An empty clock is the computer's.
    Kestrova::TKVSettingsBase::SetClock(nullptr);
    // The computer's time cannot be known in advance, so the answer is held between one reading
    // before the call and one after it. This also shows that the fixed time in 2031 is gone.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = settings->CurrentDateTime();
    QVERIFY(before <= now && now <= QDateTime::currentDateTime());
}

void TestKVUSettings::placesStandardFoldersUnderTheUsersFolders()
{
    // Test mode makes QStandardPaths give separate test locations in place of the user's real
    // ones. The test only asks for paths and starts no settings object on them.
    QStandardPaths::setTestModeEnabled(true);
    const QString home = QDir::homePath();
    const QString setup = TKVUSettings::StandardSetupPath();
    // The trailing slash matters because the name of the INI file is appended directly to this
    // path.
    QVERIFY2(setup.startsWith(home) && setup.endsWith(QLatin1Char('/')), qPrintable(setup));
    QCOMPARE(TKVUSettings::StandardIniFile(), setup + QStringLiteral("KestrovaUtility.ini"));
    QVERIFY(TKVUSettings::StandardUserPath().startsWith(home));
    QVERIFY(TKVUSettings::StandardUserPath().endsWith(QStringLiteral("/Kestrova Utility")));
    QStandardPaths::setTestModeEnabled(false);
}

// Builds the main function with a QCoreApplication only, so the test runs without a display. The
// moc file has to be included below because the class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestKVUSettings)
#include "tst_kvusettings.moc"
