/*
 * Runs the connection editor modally on a settings list held by the test, presses its buttons by
 * object name and compares both the widgets and the list with what is expected. A test makes the
 * list, gives its address to the form, queues answers for the boxes or file choosers it expects,
 * and works the widgets in the function passed to RunModal. The form writes into that same list,
 * so the result is read from it once the dialog has returned. Two buttons change their role:
 * pbSave starts an edit when none is running and saves a running one, and pbDelete cancels a
 * running edit but otherwise deletes the record.
 */
#include "dbadmin/TDBConnectionForm.h"
#include "editorfixture.h"
#include "sql/TNVXSQLMS.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "foundation/TProtectedValue.h"

using namespace Kestrova;

namespace {

// An empty path gives the record that the form takes as invalid; one of the application connection
// rows relies on that.
TNVXSQLSettings Sqlite(const QString &name, const QString &path)
{
    TNVXSQLSettings connection;
    connection.SetType(TNVXSQLSettings::TypeSQLite);
    connection.SetConnectionName(name);
    connection.SetDatabaseName(path);
    return connection;
}

// Fills the server-only fields as well, so a copy or an edit that loses one of them can be
// noticed. The password contains a semicolon, which is the separator between attributes in an ODBC
// connection string.
TNVXSQLSettings Server(const QString &name)
{
    TNVXSQLSettings connection;
    connection.SetType(TNVXSQLSettings::TypeMSSqlServer);
    connection.SetConnectionName(name);
    connection.SetDatabaseName("kestrova");
    connection.SetAddress("127.0.0.1");
    connection.SetPort(1);
    connection.SetUserName("sa");
    connection.SetPassword("Pa55word;");
    return connection;
}

// Keeps the order of the list itself, not of the combo, so comparing the result also checks where
// a record was sorted in.
QStringList Names(const TNVXSQLSettingsList &list)
{
    QStringList names;
    for (const TNVXSQLSettings &connection : list)
        names << connection.ConnectionName();
    return names;
}

// The store is reached through a function because a Qt message handler is a plain function pointer
// and can carry no state of its own. It lives as long as the program, so a test has to clear it
// before recording.
QStringList &Logged()
{
    static QStringList messages;
    return messages;
}

// While this handler is installed, messages are only collected and not passed on, so warnings from
// helpers such as Child do not reach the console either.
void RecordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    Logged() << message;
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which then runs once per
// row with a new list and a new form. A QCOMPARE or QVERIFY that fails inside a drive function
// leaves only that function; the checks after RunModal still run.
class TestConnectionForm : public QObject
{
    Q_OBJECT

private slots:
    void newShowsAnSQLiteRecordWithEditableName();
    void applicationConnectionIsAddedAndShownFirst_data();
    void applicationConnectionIsAddedAndShownFirst();
    void saveChecksNames_data();
    void saveChecksNames();
    void duplicateAddsACopy();
    void typeChangeChangesTheListedText();
    void serverEncryptionAndCertificateTrustAreShownAndSaved();
    void encryptionNoteFollowsTheDriver_data();
    void encryptionNoteFollowsTheDriver();
    void serverConnectionKeepsItsPasswordOutOfSightAndLog();
    void unreadablePasswordSurvivesAnEditUnlessRetyped_data();
    void unreadablePasswordSurvivesAnEditUnlessRetyped();
    void deletingEveryConnectionLeavesAnEmptyList();
    void sqlitePathIsStoredAsTyped_data();
    void sqlitePathIsStoredAsTyped();
    void fileChooserStartsAtFieldOrDefaultFolder_data();
    void fileChooserStartsAtFieldOrDefaultFolder();
};

// Starts from a server record so that pressing New has to switch the label, the type and the
// enabled fields over to SQLite, and Cancel has to switch them back.
void TestConnectionForm::newShowsAnSQLiteRecordWithEditableName()
{
    TNVXSQLSettingsList list{Server("Main")};
    TDBConnectionForm editor(nullptr, &list, QString());
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        QCOMPARE(editor.windowTitle(), QString("DB Connection Config"));
        QCOMPARE(Child<QLabel>(&editor, "lDatabase")->text(), QString("DB Name"));
        Click(&editor, "pbNew");
        QCOMPARE(Child<QComboBox>(&editor, "cbType")->currentText(), QString("SQLite"));
        QCOMPARE(Child<QLabel>(&editor, "lDatabase")->text(), QString("DB Path"));
        QVERIFY(Child<QPushButton>(&editor, "pbSelect")->isEnabled());
        // The field name is given as the failure message, since the line alone would not tell
        // which of the three was still enabled.
        for (const char *field : {"leAddress", "leUserName", "lePassword"})
            QVERIFY2(!Child<QWidget>(&editor, field)->isEnabled(), field);
        QVERIFY(!Child<QSpinBox>(&editor, "sbPort")->isEnabled());
        QVERIFY(Child<QLineEdit>(&editor, "leName")->isEnabled());
        QCOMPARE(Text(&editor, "leName"), QString());

        // Cancelling brings back the server record Main, so the next press of pbSave edits an
        // existing record: its name is locked, the address is open, and there is no file to
        // choose.
        Click(&editor, "pbDelete"); // Cancel
        Click(&editor, "pbSave");   // Edit
        QVERIFY(!Child<QLineEdit>(&editor, "leName")->isEnabled());
        QVERIFY(Child<QLineEdit>(&editor, "leAddress")->isEnabled());
        QVERIFY(!Child<QPushButton>(&editor, "pbSelect")->isEnabled());
    });
}

// The list starts as Zeta, Main, so the expected names also show the sorting. In the second row
// "main" matches the listed "Main" regardless of case; the text still says SQL Server, which
// proves that the listed record was kept and not replaced by the SQLite one.
void TestConnectionForm::applicationConnectionIsAddedAndShownFirst_data()
{
    QTest::addColumn<TNVXSQLSettings>("application");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("shown");
    QTest::newRow("missing, added")
        << Sqlite("Local", "/tmp/kv.db") << QStringList({"Local", "Main", "Zeta"})
        << QString("Local (SQLite)");
    QTest::newRow("listed in other case")
        << Sqlite("main", "/tmp/kv.db") << QStringList({"Main", "Zeta"})
        << QString("Main (Microsoft SQL Server)");
    QTest::newRow("invalid, not added") << Sqlite("Local", "") << QStringList({"Main", "Zeta"})
                                        << QString("Main (Microsoft SQL Server)");
}

void TestConnectionForm::applicationConnectionIsAddedAndShownFirst()
{
    QFETCH(TNVXSQLSettings, application);
    QFETCH(QStringList, names);
    QFETCH(QString, shown);
    TNVXSQLSettingsList list{Server("Zeta"), Server("Main")};
    TDBConnectionForm editor(nullptr, &list, QString());
    editor.SetApplicationConnection(application);
    // Compared before the dialog runs: the record must be added and the list sorted by the time
    // SetApplicationConnection returns.
    QCOMPARE(Names(list), names);
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) { QCOMPARE(Items(&editor)->currentText(), shown); });
}

// An empty error means that the save succeeds. The names are the whole list afterwards, so a
// refused save must leave just the two records from the start, now in sorted order.
void TestConnectionForm::saveChecksNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("other case of a taken name")
        << QString("main") << QString("Connection name already exists")
        << QStringList({"Main", "Zeta"});
    QTest::newRow("empty") << QString() << QString("Connection requires a name")
                           << QStringList({"Main", "Zeta"});
    QTest::newRow("new name sorted in")
        << QString("Main2") << QString() << QStringList({"Main", "Main2", "Zeta"});
    // The name is not trimmed: a single blank passes the check for an empty name and sorts before
    // the letters.
    QTest::newRow("spaces are a name")
        << QString(" ") << QString() << QStringList({" ", "Main", "Zeta"});
}

void TestConnectionForm::saveChecksNames()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(QStringList, names);
    TNVXSQLSettingsList list{Sqlite("Zeta", "/tmp/z.db"), Sqlite("Main", "/tmp/m.db")};
    TDBConnectionForm editor(nullptr, &list, QString());
    TScriptedDialogAnswerer answerer;
    // Queued for each row, though only a refused save opens a box to use it.
    answerer.AnswerNextBox(QMessageBox::Ok);
    RunModal(answerer, editor, [&](QDialog &) {
        Click(&editor, "pbNew");
        Type(&editor, "leName", name);
        Type(&editor, "leDatabase", "/tmp/new.db");
        Click(&editor, "pbSave");
        // A refused save must leave the edit open, so that the name can be corrected without
        // typing the rest again.
        QCOMPARE(editor.IsEditing(), !error.isEmpty());
        if (error.isEmpty())
            QCOMPARE(Items(&editor)->currentText(), name + " (SQLite)");
    });
    // LastBoxText is empty when no box was opened, so this one comparison checks the message of a
    // refused save and the silence of a successful one.
    QCOMPARE(LastBoxText(answerer), error.isEmpty() ? QString() : "Failed to save.\n" + error);
    QCOMPARE(Names(list), names);
}

// Duplicate opens an edit on a copy with "_Copy" added to the name, and the name can be changed as
// for a new record. The copy reaches the list only through the save.
void TestConnectionForm::duplicateAddsACopy()
{
    TNVXSQLSettingsList list{Server("Main")};
    TDBConnectionForm editor(nullptr, &list, QString());
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        Click(&editor, "pbDuplicate");
        QCOMPARE(Text(&editor, "leName"), QString("Main_Copy"));
        QVERIFY(Child<QLineEdit>(&editor, "leName")->isEnabled());
        QCOMPARE(Child<QComboBox>(&editor, "cbType")->currentText(),
                 QString("Microsoft SQL Server"));
        Click(&editor, "pbSave");
        QCOMPARE(Items(&editor)->currentText(), QString("Main_Copy (Microsoft SQL Server)"));
    });
    QCOMPARE(list.size(), 2);
    TNVXSQLSettings expected = Server("Main_Copy");
    // Main sorts before Main_Copy, so the copy is at index 1. The comparison is of whole records,
    // so fields that the test never touches have to be carried over too.
    QVERIFY(list.at(1) == expected);
}

// An entry's text consists of the name and the type, so changing the type of a record replaces its
// text in the combo. After the save the form cannot find the old text "Main (SQLite)" and falls
// back to the first entry, Alpha.
void TestConnectionForm::typeChangeChangesTheListedText()
{
    TNVXSQLSettingsList list{Sqlite("Main", "/tmp/m.db"), Sqlite("Alpha", "/tmp/a.db")};
    TDBConnectionForm editor(nullptr, &list, QString());
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        SelectEntry(&editor, "Main (SQLite)");
        Click(&editor, "pbSave"); // Edit
        // Index 1 is the server type, as the changed label and the stored type confirm.
        Child<QComboBox>(&editor, "cbType")->setCurrentIndex(1);
        QCOMPARE(Child<QLabel>(&editor, "lDatabase")->text(), QString("DB Name"));
        Type(&editor, "leDatabase", "kestrova");
        Type(&editor, "leAddress", "db.example");
        Click(&editor, "pbSave");
        QCOMPARE(ComboTexts(Items(&editor)),
                 QStringList({"Alpha (SQLite)", "Main (Microsoft SQL Server)"}));
        // The old text is gone, so the first entry is shown.
        QCOMPARE(Items(&editor)->currentText(), QString("Alpha (SQLite)"));
    });
    // The list was given as Main, Alpha but is sorted by name, which puts the changed record at
    // index 1.
    QCOMPARE(list.at(1).Type(), TNVXSQLSettings::TypeMSSqlServer);
    QCOMPARE(list.at(1).Address(), QString("db.example"));
}

// Driver 18 encrypts and verifies the server's certificate unless told otherwise; the two
// settings are the server's only.
void TestConnectionForm::serverEncryptionAndCertificateTrustAreShownAndSaved()
{
    // No address or user is set here, and the save further down goes through without them.
    TNVXSQLSettings office;
    office.SetType(TNVXSQLSettings::TypeMSSqlServer);
    office.SetConnectionName("Office");
    office.SetDatabaseName("kestrova");
    office.SetEncrypt("yes");
    office.SetTrustServerCertificate(true);
    TNVXSQLSettingsList list{office, Sqlite("Main", "/tmp/m.db")};
    TDBConnectionForm editor(nullptr, &list, QString());
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        auto *encrypt = Child<QComboBox>(&editor, "cbEncrypt");
        auto *trust = Child<QCheckBox>(&editor, "cbTrustCertificate");
        // "Driver default" is what the combo shows for a record whose Encrypt is empty, as Main's
        // is below; the other three entries are shown and stored under the same text.
        QCOMPARE(ComboTexts(encrypt), QStringList({"Driver default", "yes", "no", "strict"}));
        SelectEntry(&editor, "Office (Microsoft SQL Server)");
        QCOMPARE(encrypt->currentText(), QString("yes"));
        QVERIFY(trust->isChecked());
        Click(&editor, "pbSave"); // Edit
        QVERIFY(encrypt->isEnabled() && trust->isEnabled());
        encrypt->setCurrentText("strict");
        trust->setChecked(false);
        Click(&editor, "pbSave");

        // Both records share the same widgets, so showing Main has to clear what Office left in
        // them. Otherwise the SQLite record would appear with encryption settings it does not
        // have.
        SelectEntry(&editor, "Main (SQLite)");
        Click(&editor, "pbSave"); // Edit
        QVERIFY(!encrypt->isEnabled() && !trust->isEnabled());
        QCOMPARE(encrypt->currentText(), QString("Driver default"));
        QVERIFY(!trust->isChecked());
    });
    // Sorted by name, Office is now second although it was given first. Main was opened for
    // editing but not saved, so its Encrypt must still be empty.
    QCOMPARE(list.at(1).ConnectionName(), QString("Office"));
    QCOMPARE(list.at(1).Encrypt(), QString("strict"));
    QVERIFY(!list.at(1).TrustServerCertificate());
    QCOMPARE(list.at(0).Encrypt(), QString());
}

// Each row pairs a driver name with the exact text of the label, line breaks included. The last
// row also shows that the driver's name is quoted in the text.
void TestConnectionForm::encryptionNoteFollowsTheDriver_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("note");

    QTest::newRow("Driver 18") << "ODBC Driver 18 for SQL Server"
                               << "ODBC Driver 18 for SQL Server takes Encrypt and Trust Server "
                                  "Certificate.";
    QTest::newRow("Driver 17") << "ODBC Driver 17 for SQL Server"
                               << "ODBC Driver 17 for SQL Server takes Encrypt and Trust Server "
                                  "Certificate;\nit knows no \"strict\", which it refuses.";
    QTest::newRow("FreeTDS") << "FreeTDS"
                             << "FreeTDS encrypts for yes and strict alike. It checks the "
                                "server's\ncertificate only when freetds.conf names a CA file\n"
                                "(ca file = system), and has no Trust Server Certificate.";
    QTest::newRow("Windows' older driver")
        << "SQL SERVER"
        << "The driver \"SQL SERVER\" (odbc/driver) takes neither setting:\na connection set to "
           "encrypt is refused.";
}

// The editor says what the driver the connections are made with takes of the two settings.
void TestConnectionForm::encryptionNoteFollowsTheDriver()
{
    QFETCH(QString, driver);
    QFETCH(QString, note);
    TNVXSQLSettings office = Server("Office");
    TNVXSQLSettingsList list{office, Sqlite("Main", "/tmp/m.db")};
    TDBConnectionForm editor(nullptr, &list, QString());
    // Has to be set before the dialog runs, because the note is compared as soon as the dialog is
    // up and before an entry is picked.
    editor.SetOdbcDriver(driver);
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        auto *shown = Child<QLabel>(&editor, "lEncryptionNote");
        QCOMPARE(shown->text(), note);
        SelectEntry(&editor, "Office (Microsoft SQL Server)");
        Click(&editor, "pbSave"); // Edit
        QVERIFY(shown->isEnabled());
        SelectEntry(&editor, "Main (SQLite)");
        Click(&editor, "pbSave"); // Edit
        QVERIFY(!shown->isEnabled());
    });
}

// Follows a typed password from the field through the save to a connection attempt, with the
// message handler replaced, and then searches the recorded messages for it.
void TestConnectionForm::serverConnectionKeepsItsPasswordOutOfSightAndLog()
{
    const QString password = "Zq7-unseen;pw";
    Logged().clear();
    // Installed before the form is made, so messages from its construction and destruction are
    // recorded along with those from the edit.
    const QtMessageHandler previous = qInstallMessageHandler(RecordMessage);
    TNVXSQLSettingsList list;
    {
        TDBConnectionForm editor(nullptr, &list, QString());
        TScriptedDialogAnswerer answerer;
        RunModal(answerer, editor, [&](QDialog &) {
            Click(&editor, "pbNew");
            Type(&editor, "leName", "Main");
            Child<QComboBox>(&editor, "cbType")->setCurrentIndex(1);
            Type(&editor, "leDatabase", "kestrova");
            // Unquoted, the part after the semicolon would be read as an attribute of its own. The
            // connection string has to put the address and the port together in braces, where a
            // semicolon is an ordinary character: address and port 1 become one SERVER value
            // ending in ",1}".
            Type(&editor, "leAddress", "srv;Trusted_Connection=yes");
            Child<QSpinBox>(&editor, "sbPort")->setValue(1);
            Type(&editor, "leUserName", "sa");
            Type(&editor, "lePassword", password);
            auto *field = Child<QLineEdit>(&editor, "lePassword");
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            // In password mode displayText returns the mask characters, while text would return
            // the password itself. The check is repeated after the save, because saving shows the
            // record in the field again.
            QVERIFY(!field->displayText().contains(password));
            Click(&editor, "pbSave");
            QVERIFY(!field->displayText().contains(password));
            QCOMPARE(field->echoMode(), QLineEdit::Password);
        });
    }
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().Password(), password);
    // The address cannot add attributes to the connection string.
    QVERIFY2(TNVXSQLMS::ConnectionString(list.first())
                 .contains("SERVER={srv;Trusted_Connection=yes,1};"),
             qPrintable(TNVXSQLMS::ConnectionString(list.first())));
    // A connection attempt to the stored record logs nothing of its password either.
    Kestrova::Database::TKVDatabase database(std::make_shared<TTestSettings>(), list.first());
    // The attempt has to be made while the recording handler is still installed, since a failed
    // connection is where a driver message could quote the connection string.
    QVERIFY(!database.IsOpen());
    // The previous handler is put back before the recorded messages are searched.
    qInstallMessageHandler(previous);
    for (const QString &message : Logged())
        QVERIFY2(!message.contains(password), qPrintable(message));
}

// An empty value means that the password field is not touched.
void TestConnectionForm::unreadablePasswordSurvivesAnEditUnlessRetyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("address edited") << QString();
    QTest::newRow("password retyped") << QString("New-Secret");
}

// Saves a record with a protected password, removes the key, loads the record again and edits it.
// Without a new password the unreadable one has to be kept as it was stored; with a new one it is
// replaced and its error cleared.
void TestConnectionForm::unreadablePasswordSurvivesAnEditUnlessRetyped()
{
    QFETCH(QString, typed);
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    {
        // The block ends the life of this QSettings object, which writes its changes to the file
        // before the value is read back below.
        QSettings settings(path, QSettings::IniFormat);
        QVERIFY(TNVXSQLSettingsList({Server("Main")}).Save(settings, "dbList"));
    }
    // QSettings counts array elements from 1, so the first record of the list is under dbList/1.
    const QString stored
        = QSettings(path, QSettings::IniFormat).value("dbList/1/password").toString();
    // Makes sure that the stored text really depends on a key; if it were plain text, removing the
    // key would change nothing and the test would prove nothing. The key file is in a "keys"
    // folder beside the settings file.
    QVERIFY(TProtectedValue::IsProtected(stored));
    // The key is lost: the record reads without its password.
    QVERIFY(QFile::remove(dir.filePath("keys/" + TProtectedValue::KeyFileName())));
    TNVXSQLSettingsList list;
    {
        QSettings settings(path, QSettings::IniFormat);
        list = TNVXSQLSettingsList::FromSettings(settings, "dbList");
    }
    QCOMPARE(list.size(), 1);
    // A password that cannot be read does not drop the record: it is loaded with an error in place
    // of the password.
    QVERIFY(!list.first().PasswordError().isEmpty());

    TDBConnectionForm editor(nullptr, &list, QString());
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        SelectEntry(&editor, "Main (Microsoft SQL Server)");
        Click(&editor, "pbSave"); // Edit
        QVERIFY(!Child<QLineEdit>(&editor, "lePassword")->placeholderText().isEmpty());
        Type(&editor, "leAddress", "10.0.0.9");
        if (!typed.isEmpty())
            Type(&editor, "lePassword", typed);
        Click(&editor, "pbSave");
    });
    QCOMPARE(list.first().Address(), QString("10.0.0.9"));
    // With nothing typed the error stays and Password() is empty; with a new password the error is
    // gone and Password() returns what was typed.
    QCOMPARE(list.first().PasswordError().isEmpty(), !typed.isEmpty());
    QCOMPARE(list.first().Password(), typed);
    if (typed.isEmpty()) {
        QSettings settings(path, QSettings::IniFormat);
        QVERIFY(list.Save(settings, "dbList"));
        settings.sync();
        // Saving has to write the very text that was read. Storing the empty password instead
        // would destroy the protected one merely because the address was edited.
        QCOMPARE(settings.value("dbList/1/password").toString(), stored);
    }
}

// The application's own connection can be deleted like the others, and the last deletion must
// leave the form without a record: empty name and no type chosen.
void TestConnectionForm::deletingEveryConnectionLeavesAnEmptyList()
{
    TNVXSQLSettingsList list{Sqlite("B", "/tmp/b.db"), Server("A")};
    TDBConnectionForm editor(nullptr, &list, QString());
    editor.SetApplicationConnection(list.at(0));
    TScriptedDialogAnswerer answerer;
    // One answer for each of the two deletions, which both ask for confirmation.
    answerer.AnswerNextBox(QMessageBox::Yes);
    answerer.AnswerNextBox(QMessageBox::Yes);
    RunModal(answerer, editor, [&](QDialog &) {
        Click(&editor, "pbDelete");
        Click(&editor, "pbDelete");
        QCOMPARE(Items(&editor)->count(), 0);
        QCOMPARE(Text(&editor, "leName"), QString());
        QCOMPARE(Child<QComboBox>(&editor, "cbType")->currentIndex(), -1);
    });
    QVERIFY(list.isEmpty());
    QVERIFY(answerer.Unexpected().isEmpty());
}

// The path is compared in the field and in the list, so neither showing nor storing it may convert
// the separators. The second row holds a single backslash, written twice for C++.
void TestConnectionForm::sqlitePathIsStoredAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("forward slashes") << QString("/data/kv.db");
    // On Linux a backslash is a character of a file name, not a separator.
    QTest::newRow("backslash") << QString("/data/old\\kv.db");
}

void TestConnectionForm::sqlitePathIsStoredAsTyped()
{
    QFETCH(QString, typed);
    TNVXSQLSettingsList list{Sqlite("Main", "/tmp/m.db")};
    TDBConnectionForm editor(nullptr, &list, QString());
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        // The only record is shown when the dialog opens, so it can be edited without selecting it
        // first.
        Click(&editor, "pbSave"); // Edit
        Type(&editor, "leDatabase", typed);
        Click(&editor, "pbSave");
        QCOMPARE(Text(&editor, "leDatabase"), typed);
    });
    QCOMPARE(list.first().DatabaseName(), typed);
}

// The rows give the order of preference: the path in the field, then the default folder, then the
// user's documents folder. The last one is asked for at run time because it depends on the account
// running the test.
void TestConnectionForm::fileChooserStartsAtFieldOrDefaultFolder_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("defaultFolder");
    QTest::addColumn<QString>("start");
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QTest::newRow("field") << QString("/data/kv.db") << QString("/setup") << QString("/data/kv.db");
    QTest::newRow("default folder") << QString() << QString("/setup") << QString("/setup");
    QTest::newRow("neither: documents") << QString() << QString() << documents;
}

void TestConnectionForm::fileChooserStartsAtFieldOrDefaultFolder()
{
    QFETCH(QString, field);
    QFETCH(QString, defaultFolder);
    QFETCH(QString, start);
    TNVXSQLSettingsList list{Sqlite("Main", field)};
    TDBConnectionForm editor(nullptr, &list, defaultFolder);
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextFile("/chosen/new.db");
    // An empty file name stands for a cancelled chooser.
    answerer.AnswerNextFile(QString());
    RunModal(answerer, editor, [&](QDialog &) {
        Click(&editor, "pbSave"); // Edit
        Click(&editor, "pbSelect");
        QCOMPARE(Text(&editor, "leDatabase"), QString("/chosen/new.db"));
        // A cancelled chooser leaves the field alone.
        Click(&editor, "pbSelect");
        QCOMPARE(Text(&editor, "leDatabase"), QString("/chosen/new.db"));
    });
    QCOMPARE(answerer.FileDialogs().size(), 2);
    // Only the first request is compared with the expected start, since by the second one the
    // field already holds the chosen path.
    const auto &request = answerer.FileDialogs().first().request;
    // The caption says Open but the kind is SaveFile, the kind of chooser that can also name a
    // file that does not exist yet.
    QCOMPARE(request.kind, TFileDialogRequest::SaveFile);
    QCOMPARE(request.caption, QString("Open SQLite File"));
    QCOMPARE(request.filter, QString("SQLite Files (*.db)"));
    QCOMPARE(request.directory, start);
}

// Creates the QApplication that widgets need. The moc output is included below because the
// Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestConnectionForm)
#include "tst_connectionform.moc"
