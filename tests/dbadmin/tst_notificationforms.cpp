/*
 * Drives the email, HTTP notification and user list configuration editors through their widgets
 * and checks what ends up in the database. A test typically creates its own database, often seeds
 * it with SQL, builds a form on it and hands RunModal a lambda that types and clicks while the
 * form is open. Message boxes go to a scripted answerer, whose record of them is compared once the
 * form has closed. The stored rows are then read back with plain SQL, so a form that shows the
 * right thing but saves another still fails. Tests with several cases take them from a matching
 * _data function.
 */
#include "database/TDeviceEmailConfigTable.h"
#include "database/TNotificationConfig.h"
#include "database/TNotificationConfigTable.h"
#include "dbadmin/TDBEmailConfigForm.h"
#include "dbadmin/TDBHTTPConfigForm.h"
#include "dbadmin/TDBUserListConfigForm.h"
#include "editorfixture.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QTextEdit>

using namespace Kestrova;
using Kestrova::Database::TNotificationConfig;

namespace {

// Passed to TUnitsOfMeasure as the unit index by the tests that do not vary the unit. The limit
// test looks its index up by name with UnitIndex instead.
const uint8_t GramsPer210L = 10;

// Searches the unit table for an exact name. A name that is not there gives UnitTableRows, one
// past the last valid index, so a caller must check the result before using it.
uint8_t UnitIndex(const QString &name)
{
    for (int index = 0; index < UnitTableRows; ++index)
        if (UnitName(uint8_t(index)) == name)
            return uint8_t(index);
    return UnitTableRows;
}

// Collects the box texts in the order they were recorded, so comparing with a list checks number,
// order and wording together. An empty list means that no box was shown.
QStringList BoxTexts(const TScriptedDialogAnswerer &answerer)
{
    QStringList texts;
    for (const auto &box : answerer.Boxes())
        texts << box.text;
    return texts;
}

// Reads the rows from top to bottom, so a comparison also checks the order in which the editor
// lists them.
QStringList ListTexts(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

// Qt Test runs the private slots as tests. A slot named like another with _data added is not a
// test itself: it supplies the rows for which the other is run. The two names must therefore match
// exactly, or the QFETCH calls find no data.
class TestNotificationForms : public QObject
{
    Q_OBJECT

private slots:
    void emailAddressesAreChecked_data();
    void emailAddressesAreChecked();
    void emailLimitIsShownAndSavedInTheEditorsUnit_data();
    void emailLimitIsShownAndSavedInTheEditorsUnit();
    void emailNamesAreChecked_data();
    void emailNamesAreChecked();
    void emailRowWithoutAddressIsEditedInPlace();
    void httpHeadersAreReplacedByNameAndChecked_data();
    void httpHeadersAreReplacedByNameAndChecked();
    void httpConfigurationRoundTrips();
    void httpTextLongerThanItsColumnIsRefusedKeepingTheEdits_data();
    void httpTextLongerThanItsColumnIsRefusedKeepingTheEdits();
    void userListRenameKeepsItsState();
    void userListNamesAreChecked_data();
    void userListNamesAreChecked();
};

void TestNotificationForms::emailAddressesAreChecked_data()
{
    // Holds the object name of the button to click. The test also derives from it the line edit,
    // the database column and the wording of the error.
    QTest::addColumn<QString>("entry"); // "pbAddAddress" or "pbAddSMSAddress"
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("to, plain") << QString("pbAddAddress") << QString("ops@depot.com.au") << true;
    QTest::newRow("to, plus and dots")
        << QString("pbAddAddress") << QString("a.b+c@mail.example.org") << true;
    // The address is not trimmed before the check: the space alone makes it invalid. Header names
    // and values in the HTTP editor are treated differently and do get trimmed.
    QTest::newRow("to, leading space")
        << QString("pbAddAddress") << QString(" ops@depot.com") << false;
    QTest::newRow("to, empty") << QString("pbAddAddress") << QString() << false;
    QTest::newRow("to, no domain dot") << QString("pbAddAddress") << QString("ops@depot") << false;
    QTest::newRow("sms, gateway") << QString("pbAddSMSAddress")
                                  << QString("0412345678@sms.example.net") << true;
    // Has the same shape as an accepted gateway address but ends in a six-letter top-level domain,
    // which the SMS check refuses.
    QTest::newRow("sms, long top-level")
        << QString("pbAddSMSAddress") << QString("x@sms.example.museum") << false;
}

// Adds one address twice, through either the "To" or the "SMS" entry, and saves. A refused address
// must stay in its line for correction and must not reach the record, yet it does not stop the
// record from being saved.
void TestNotificationForms::emailAddressesAreChecked()
{
    QFETCH(QString, entry);
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    const bool sms = entry == "pbAddSMSAddress";
    // Declared before the form so that it is destroyed after it, since the form is built on this
    // database.
    TEditorDatabase db;
    QVERIFY(db.Create());
    TDBEmailConfigForm editor(nullptr, db.Database(), TUnitsOfMeasure(GramsPer210L));
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    // A failing QCOMPARE or QVERIFY in the lambda returns from the lambda alone. The checks after
    // RunModal still run, so one fault in the editor can be reported more than once.
    RunModal(answerer, editor, [&](QDialog &) {
        QCOMPARE(editor.windowTitle(), QString("DB Email Config"));
        Click(&editor, "pbNew");
        Type(&editor, "leName", "Alerts");
        const QString line = sms ? "leSMSAddress" : "leToAddress";
        // The same address twice is listed twice.
        for (int i = 0; i < 2; ++i) {
            Type(&editor, line, address);
            Click(&editor, entry);
            // An accepted address moves to the list and leaves the line empty, while a refused one
            // stays as typed. For the empty address both outcomes look alike here, and it is the
            // boxes compared below that tell them apart.
            QCOMPARE(Text(&editor, line), accepted ? QString() : address);
        }
        Click(&editor, "pbSave");
        QVERIFY(!editor.IsEditing());
    });
    const QString invalid = sms ? "Invalid \"SMS\" Address" : "Invalid \"To\" Address";
    // Two boxes are expected for a refused address because the loop clicks the button twice, and
    // the save adds none of its own.
    QCOMPARE(BoxTexts(answerer), accepted ? QStringList() : QStringList({invalid, invalid}));
    if (!accepted) {
        QCOMPARE(answerer.Boxes().first().title, QString("Error"));
        // The record exists under its name with neither kind of address. ifnull lets the check
        // pass whether the column holds NULL or an empty text.
        QCOMPARE(db.Read("SELECT count(*) FROM EmailConfig WHERE Name = 'Alerts' AND "
                         "ifnull(toAddresses, '') = '' "
                         "AND ifnull(SMSAddress, '') = '';"),
                 QString("1"));
        return;
    }
    const QString column = sms ? "SMSAddress" : "toAddresses";
    QCOMPARE(db.Read("SELECT " + column + " FROM EmailConfig WHERE Name = 'Alerts';"),
             address + "," + address + "");
}

void TestNotificationForms::emailLimitIsShownAndSavedInTheEditorsUnit_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("shown"); // the stored 0.080 g/210L
    QTest::addColumn<double>("entered");
    // Both rows describe the same stored limit and the same maximum. The figures differ by a
    // factor of 4400: 0.080 becomes 352 and 0.300 becomes 1320.
    QTest::newRow("g/210L") << QString("g/210L") << 3 << 0.300 << 0.080 << 0.105;
    // With 0 decimals the spin box steps by whole units. The entered 500 equals about 0.1136
    // g/210L, which three decimals could not hold, so saving it in the other unit would risk
    // changing the value.
    QTest::newRow("ug/L") << QString("ug/L") << 0 << 1320.0 << 352.0 << 500.0;
}

// Opens a limit stored in g/210L in an editor set to either unit, checks how the spin box is set
// up, then saves a new value and reads it back through the table class.
void TestNotificationForms::emailLimitIsShownAndSavedInTheEditorsUnit()
{
    QFETCH(QString, unit);
    QFETCH(int, decimals);
    QFETCH(double, maximum);
    QFETCH(double, shown);
    QFETCH(double, entered);
    const uint8_t index = UnitIndex(unit);
    // Stops the test before an index past the end of the table reaches the form, which would
    // happen if the name in the data row were misspelt.
    QVERIFY(index < UnitTableRows);
    TEditorDatabase db;
    QVERIFY(db.Create());
    QVERIFY(db.Run("INSERT INTO EmailConfig (toAddresses, resultLimit, Name) VALUES ('a@b.co', "
                   "'0.080 g/210L', "
                   "'Alerts');"));
    TDBEmailConfigForm editor(nullptr, db.Database(), TUnitsOfMeasure(index));
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        auto *limit = Child<QDoubleSpinBox>(&editor, "dsbResultLimit");
        QCOMPARE(Child<QLabel>(&editor, "lResultLimit")->text(), "Result Limit (" + unit + ") >=");
        QCOMPARE(limit->decimals(), decimals);
        QCOMPARE(limit->minimum(), 0.0);
        QCOMPARE(limit->maximum(), maximum);
        QCOMPARE(limit->singleStep(), decimals == 3 ? 0.001 : 1.0);
        QCOMPARE(limit->value(), shown);
        // The same button starts editing and saves: this first click opens the stored record for
        // editing, and the one after setValue stores it. After pbNew or pbDuplicate the editor is
        // already editing, so there a single click saves.
        Click(&editor, "pbSave"); // Edit
        // QDoubleSpinBox clamps to its range and rounds to its decimals, so the entered values are
        // chosen within both: 0.105 is below 0.300 and 500 is below 1320.
        limit->setValue(entered);
        Click(&editor, "pbSave");
    });
    // Stored in the editor's unit as displayed; the record reads back the same quantity.
    Kestrova::Database::TDeviceEmailConfig stored;
    QVERIFY(db.Database()->DeviceEmailConfigTable().GetById(stored, 1));
    QCOMPARE(stored.ResultLimit().Unit().Get(), index);
    QCOMPARE(stored.ResultLimit().ValueIn(index), entered);
    // Still one row: the edit changed the seeded record and did not add another.
    QCOMPARE(db.Read("SELECT count(*) FROM EmailConfig;"), QString("1"));
}

void TestNotificationForms::emailNamesAreChecked_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("name");
    // An empty error means that the name is accepted.
    QTest::addColumn<QString>("error");
    QTest::newRow("new, taken") << true << QString("Alerts")
                                << QString("An email configuration with this name already exists");
    // Names are compared exactly, so another case or a leading space makes a different name, and
    // neither is changed on saving.
    QTest::newRow("new, other case") << true << QString("alerts") << QString();
    QTest::newRow("new, leading space") << true << QString(" Alerts") << QString();
    QTest::newRow("new, empty") << true << QString()
                                << QString("Email Config name cannot be empty");
    // Saving a record under the name it already has must not count as a clash with itself.
    QTest::newRow("stored one keeps its name") << false << QString("Alerts") << QString();
}

// Tries a name on a duplicate of the seeded record or on that record itself. A refusal must show
// one box, leave the editor in editing mode and store nothing.
void TestNotificationForms::emailNamesAreChecked()
{
    QFETCH(bool, isNew);
    QFETCH(QString, name);
    QFETCH(QString, error);
    TEditorDatabase db;
    QVERIFY(db.Create());
    QVERIFY(db.Run(
        "INSERT INTO EmailConfig (toAddresses, resultLimit, Name) VALUES ('a@b.co', '0 g/210L', "
        "'Alerts');"));
    TDBEmailConfigForm editor(nullptr, db.Database(), TUnitsOfMeasure(GramsPer210L));
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    RunModal(answerer, editor, [&](QDialog &) {
        // Both branches lead to editing mode: pbDuplicate starts a copy, and pbSave acts as Edit
        // on the stored record.
        Click(&editor, isNew ? "pbDuplicate" : "pbSave");
        if (isNew)
            QCOMPARE(Text(&editor, "leName"), QString("Alerts_Copy"));
        Type(&editor, "leName", name);
        Click(&editor, "pbSave");
        QCOMPARE(editor.IsEditing(), !error.isEmpty());
        // After a successful save the list stands on the saved entry, with its name exactly as
        // typed, including a leading space.
        if (error.isEmpty())
            QCOMPARE(Items(&editor)->currentText(), name);
    });
    QCOMPARE(BoxTexts(answerer),
             error.isEmpty() ? QStringList() : QStringList({"Failed to save.\n" + error}));
    // An accepted duplicate joins the seeded row and makes two. A refused one, or an edit of the
    // stored record, leaves one.
    QCOMPARE(db.Read("SELECT count(*) FROM EmailConfig;"), isNew && error.isEmpty() ? "2" : "1");
}

// A record with neither kind of address must still load and be editable. The seeded ID 3 and the
// untouched subject come back in a single line, which shows that the same row was updated and no
// second one was added.
void TestNotificationForms::emailRowWithoutAddressIsEditedInPlace()
{
    TEditorDatabase db;
    QVERIFY(db.Create());
    QVERIFY(db.Run("INSERT INTO EmailConfig (EmailConfigID, toAddresses, SMSAddress, subject, "
                   "resultLimit, Name) "
                   "VALUES (3, '', '', 'Over limit', '0 g/210L', 'Alerts');"));
    TDBEmailConfigForm editor(nullptr, db.Database(), TUnitsOfMeasure(GramsPer210L));
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        QCOMPARE(Text(&editor, "leSubject"), QString("Over limit"));
        Click(&editor, "pbSave"); // Edit
        Type(&editor, "leToAddress", "ops@depot.com");
        Click(&editor, "pbAddAddress");
        Click(&editor, "pbSave");
    });
    QCOMPARE(db.Read("SELECT EmailConfigID, toAddresses, subject FROM EmailConfig;"),
             QString("3|ops@depot.com|Over limit"));
}

void TestNotificationForms::httpHeadersAreReplacedByNameAndChecked_data()
{
    // A flat list in which name and value alternate, so {"X-Key", "k1"} is one header. The test
    // walks it two entries at a time.
    QTest::addColumn<QStringList>("added"); // name, value pairs in turn
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("boxes");
    const QString both = "Must provide both a header \"Name\" and a header \"Value\"";
    // Headers are stored as one text, with a colon after the name and a comma between headers. A
    // value such as "a/b, c/d" would put a second comma in that text and blur where one header
    // ends.
    const QString separator = "Header names and values cannot contain \":\" or \",\"";
    // Header names match regardless of case, and the later entry wins with its own spelling. Three
    // additions therefore leave two headers, with CONTENT-TYPE in place of Content-Type.
    QTest::newRow("same name in other case replaces")
        << QStringList(
               {"Content-Type", "text/plain", "X-Key", "k1", "CONTENT-TYPE", "application/json"})
        << QStringList({"CONTENT-TYPE: application/json", "X-Key: k1"}) << QStringList();
    QTest::newRow("trimmed") << QStringList({"  X-Key ", " k1  "}) << QStringList({"X-Key: k1"})
                             << QStringList();
    // Whitespace alone counts as missing, in the name here and in the value in the next row.
    QTest::newRow("blank name") << QStringList({"   ", "v"}) << QStringList()
                                << QStringList({both});
    QTest::newRow("blank value") << QStringList({"X-Key", "  "}) << QStringList()
                                 << QStringList({both});
    QTest::newRow("colon in value")
        << QStringList({"Authorization", "Basic a:b"}) << QStringList() << QStringList({separator});
    QTest::newRow("comma in value")
        << QStringList({"Accept", "a/b, c/d"}) << QStringList() << QStringList({separator});
    QTest::newRow("colon in name")
        << QStringList({"X:Key", "v"}) << QStringList() << QStringList({separator});
    QTest::newRow("comma in name")
        << QStringList({"X,Key", "v"}) << QStringList() << QStringList({separator});
}

// Adds the headers one by one, then follows them from the list widget to the stored text and back
// through the table class. All three must agree.
void TestNotificationForms::httpHeadersAreReplacedByNameAndChecked()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, boxes);
    TEditorDatabase db;
    QVERIFY(db.Create());
    TDBHTTPConfigForm editor(nullptr, db.Database(), TUnitsOfMeasure(GramsPer210L));
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    RunModal(answerer, editor, [&](QDialog &) {
        Click(&editor, "pbNew");
        Type(&editor, "leName", "Hook");
        Type(&editor, "leUrl", "https://hooks.example/kv");
        for (int i = 0; i + 1 < added.size(); i += 2) {
            Type(&editor, "leHeaderName", added.at(i));
            Type(&editor, "leHeaderValue", added.at(i + 1));
            Click(&editor, "pbAddHeader");
        }
        QCOMPARE(ListTexts(Child<QListWidget>(&editor, "lwHeaders")), listed);
        // A refused header does not block the save: the row "Hook" is stored with just the headers
        // that were listed.
        Click(&editor, "pbSave");
    });
    QCOMPARE(BoxTexts(answerer), boxes);
    // The stored text, and the headers the table class reads back from it.
    QCOMPARE(db.Read("SELECT headers FROM NotificationConfig WHERE name = 'Hook';"),
             listed.join(",") + "");
    TNotificationConfig stored;
    // The table starts without rows in this test, and the check relies on the saved record getting
    // ID 1.
    QVERIFY(db.Database()->NotificationConfigTable().GetById(stored, 1));
    QStringList readBack;
    for (const auto &header : stored.Headers())
        readBack << TNotificationConfig::HeaderText(header);
    QCOMPARE(readBack, listed);
}

// Loads a fully filled record, changes a duplicate of it, then edits a nearly empty record, and
// finally compares the whole table. This shows both that the changes arrive and that they stay out
// of the original.
void TestNotificationForms::httpConfigurationRoundTrips()
{
    TEditorDatabase db;
    QVERIFY(db.Create());
    // The headers are seeded out of alphabetical order to show that the list sorts them. "Bare"
    // gives no more than ID, name and an empty URL, so its other columns start from whatever is
    // filled in for them.
    QVERIFY(db.Run("INSERT INTO NotificationConfig (NotificationConfigID, name, url, method, "
                   "headers, message, "
                   "resultLimit, alwaysSend) VALUES (2, 'Hook', "
                   "'https://hooks.example/a/very/long/path', 'PUT', "
                   "'X-Key: k1,Accept: text/plain', '<b>Result</b> {result}', '0.080 g/210L', 1);"
                   "INSERT INTO NotificationConfig (NotificationConfigID, name, url) VALUES (3, "
                   "'Bare', '');"));
    TDBHTTPConfigForm editor(nullptr, db.Database(), TUnitsOfMeasure(GramsPer210L));
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Yes);
    RunModal(answerer, editor, [&](QDialog &) {
        QCOMPARE(editor.windowTitle(), QString("DB HTTP Notification Config"));
        SelectEntry(&editor, "Hook");
        QCOMPARE(Child<QComboBox>(&editor, "cbMethod")->currentText(), QString("PUT"));
        QCOMPARE(ComboTexts(Child<QComboBox>(&editor, "cbMethod")),
                 QStringList({"POST", "PUT", "GET"}));
        // Always shown sorted, whatever order the row holds.
        QCOMPARE(ListTexts(Child<QListWidget>(&editor, "lwHeaders")),
                 QStringList({"Accept: text/plain", "X-Key: k1"}));
        // With the cursor at the start, a long URL shows its beginning and not its tail.
        QCOMPARE(Child<QLineEdit>(&editor, "leUrl")->cursorPosition(), 0);
        // The tags must come back as literal text. Had the message been loaded as HTML,
        // toPlainText would return it without them.
        QCOMPARE(Child<QTextEdit>(&editor, "teMessage")->toPlainText(),
                 QString("<b>Result</b> {result}"));
        QVERIFY(Child<QCheckBox>(&editor, "cbAlwaysSend")->isChecked());

        // Double-clicking a header puts it back for changing.
        auto *headers = Child<QListWidget>(&editor, "lwHeaders");
        // The changes from here on go to the copy, so the row "Hook" must come out of the final
        // comparison as it was seeded.
        Click(&editor, "pbDuplicate");
        // The signal is emitted directly, without simulating mouse events. Item 1 is X-Key,
        // because the list is sorted and Accept comes first.
        emit headers->itemDoubleClicked(headers->item(1));
        QCOMPARE(Text(&editor, "leHeaderName"), QString("X-Key"));
        QCOMPARE(Text(&editor, "leHeaderValue"), QString("k1"));
        Type(&editor, "leHeaderValue", "k2");
        // The name is unchanged, so adding replaces "X-Key: k1" with "X-Key: k2" and the list
        // keeps two rows.
        Click(&editor, "pbAddHeader");
        // Row 0 is Accept. Removing it leaves X-Key: k2 as the one header of the copy.
        headers->setCurrentRow(0);
        Click(&editor, "pbRemoveHeader");
        Child<QComboBox>(&editor, "cbMethod")->setCurrentText("GET");
        Child<QCheckBox>(&editor, "cbAlwaysSend")->setChecked(false);
        Click(&editor, "pbSave");

        // A row without a URL is still edited in place.
        SelectEntry(&editor, "Bare");
        Click(&editor, "pbSave"); // Edit
        Type(&editor, "leUrl", "http://bare");
        Click(&editor, "pbSave");
    });
    // No step here should raise a box. If one does, its text is printed with the failure.
    QVERIFY2(answerer.Boxes().isEmpty(), qPrintable(BoxTexts(answerer).join('\n')));
    // Columns are joined by "|" and rows by a line break. Row 2 keeps its headers in the seeded
    // order, since sorting is for display and that record was never saved, while the copy gets the
    // next ID, 4.
    QCOMPARE(
        db.Read("SELECT NotificationConfigID, name, url, method, headers, message, resultLimit, "
                "alwaysSend "
                "FROM NotificationConfig ORDER BY NotificationConfigID;"),
        QString("2|Hook|https://hooks.example/a/very/long/path|PUT|X-Key: k1,Accept: text/plain|"
                "<b>Result</b> {result}|0.080 g/210L|1\n"
                "3|Bare|http://bare|POST|||0.050 g/210L|0\n"
                "4|Hook_Copy|https://hooks.example/a/very/long/path|GET|X-Key: k2|<b>Result</b> "
                "{result}|"
                "0.080 g/210L|0"));
}

void TestNotificationForms::httpTextLongerThanItsColumnIsRefusedKeepingTheEdits_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    // One character over the limit, so that dropping a single character gives exactly the longest
    // name allowed.
    QTest::newRow("name") << "leName" << QString(101, 'n')
                          << "Name is longer than its limit of 100 characters";
    // The prefix has 22 characters, and 22 + 2027 = 2049, one more than the limit.
    QTest::newRow("address") << "leUrl"
                             << "https://hooks.example/" + QString(2027, 'p')
                             << "URL is longer than its limit of 2048 characters";
}

// Cut to its column, a name or an address would be another's: refused with the field named,
// the edits left as typed, nothing stored.
void TestNotificationForms::httpTextLongerThanItsColumnIsRefusedKeepingTheEdits()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, error);
    TEditorDatabase db;
    QVERIFY(db.Create());
    TDBHTTPConfigForm editor(nullptr, db.Database(), TUnitsOfMeasure(GramsPer210L));
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    RunModal(answerer, editor, [&](QDialog &) {
        Click(&editor, "pbNew");
        Type(&editor, "leName", "Hook");
        Type(&editor, "leUrl", "https://hooks.example/a");
        // Overwrites one of the two valid values typed above, so the field under test is the one
        // thing that can cause the refusal.
        Type(&editor, field, text);
        Click(&editor, "pbSave");
        QVERIFY(editor.IsEditing());
        QCOMPARE(Text(&editor, field), text);
        // One character less fits.
        Type(&editor, field, text.chopped(1));
        Click(&editor, "pbSave");
        QVERIFY(!editor.IsEditing());
    });
    // One box for two saves: the first was refused, and the second, at exactly the limit, went
    // through silently.
    QCOMPARE(BoxTexts(answerer), QStringList{"Failed to save.\n" + error});
    // Adding both lengths shows in one number that neither text was cut: 100 + 23 = 123 for the
    // name case and 2048 + 4 = 2052 for the address case. A second stored row would add a line and
    // fail the comparison.
    QCOMPARE(db.Read("SELECT length(name) + length(url) FROM NotificationConfig;"),
             QString::number(text.size() - 1
                             + (field == "leName" ? QString("https://hooks.example/a").size()
                                                  : QString("Hook").size())));
}

// Renaming a list must leave its ID, update time, modified flag and version alone. A duplicate
// copies the name with "_Copy" added but not that state: it gets a new time, and its flag and
// version start at 0.
void TestNotificationForms::userListRenameKeepsItsState()
{
    TEditorDatabase db;
    QVERIFY(db.Create());
    QVERIFY(
        db.Run("INSERT INTO UserLists (UserListsID, Name, LastUpdated, Modified, Version) VALUES "
               "(4, 'Staff', '2023-05-06T07:08:09', 1, 42);"));
    TDBUserListConfigForm editor(nullptr, db.Database());
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        QCOMPARE(editor.windowTitle(), QString("DB User List Config"));
        Click(&editor, "pbSave"); // Edit
        Type(&editor, "leName", "Crew");
        Click(&editor, "pbSave");
        QCOMPARE(Items(&editor)->currentText(), QString("Crew"));
        Click(&editor, "pbDuplicate");
        QCOMPARE(Text(&editor, "leName"), QString("Crew_Copy"));
        Click(&editor, "pbSave");
    });
    // The new list is made at the settings' "now" (10:30 in Sydney, as the fixture sets it).
    QCOMPARE(db.Read("SELECT UserListsID, Name, LastUpdated, Modified, Version FROM UserLists "
                     "ORDER BY UserListsID;"),
             QString("4|Crew|2023-05-06T07:08:09|1|42\n5|Crew_Copy|2024-01-15T10:30:00+11:00|0|0"));
}

// The messages differ from those of the email editor, although the rules tested are alike: a taken
// or empty name is refused, and surrounding spaces make a different name.
void TestNotificationForms::userListNamesAreChecked_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("taken") << QString("Staff")
                           << QString("A configuration with this name already exists");
    QTest::newRow("empty") << QString() << QString("Config name cannot be empty");
    QTest::newRow("surrounding spaces") << QString(" Staff ") << QString();
}

// Tries each name on a new list beside the seeded "Staff". A refused name leaves the editor in
// editing mode.
void TestNotificationForms::userListNamesAreChecked()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    TEditorDatabase db;
    QVERIFY(db.Create());
    QVERIFY(db.Run("INSERT INTO UserLists (Name) VALUES ('Staff');"));
    TDBUserListConfigForm editor(nullptr, db.Database());
    TScriptedDialogAnswerer answerer;
    answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
    RunModal(answerer, editor, [&](QDialog &) {
        Click(&editor, "pbNew");
        Type(&editor, "leName", name);
        Click(&editor, "pbSave");
        QCOMPARE(editor.IsEditing(), !error.isEmpty());
    });
    QCOMPARE(BoxTexts(answerer),
             error.isEmpty() ? QStringList() : QStringList({"Failed to save.\n" + error}));
    // Counts the rows with exactly the typed name. "Staff" gives 1, the seeded row alone, so the
    // refused list was not stored. " Staff " gives 1, the new row with its spaces kept, and the
    // empty name gives 0.
    QCOMPARE(db.Read("SELECT count(*) FROM UserLists WHERE Name = '" + name + "';"),
             QString(error.isEmpty() || !name.isEmpty() ? "1" : "0"));
}

// Supplies main with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestNotificationForms)
#include "tst_notificationforms.moc"
