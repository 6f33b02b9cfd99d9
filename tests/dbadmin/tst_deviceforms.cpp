/*
 * Works the device editor and the device configuration editor on a real SQLite file and checks
 * what they leave in its tables. A test seeds the file before it makes the editor, so the records
 * are there to be loaded, and then drives the widgets modally with the box answers queued in
 * advance. Rows are written and read back by the separate sqlite3 program, not through the
 * editor's connection, so the checks see what was really committed. As in other editors on this
 * base, pbSave starts an edit or saves the running one.
 */
#include "dbadmin/TDBDeviceConfigForm.h"
#include "dbadmin/TDBDeviceForm.h"
#include "editorfixture.h"

#include <QPushButton>

using namespace Kestrova;

namespace {

// 2147483653, too large for a signed 32-bit integer. Its low 31 bits are 5, the key of another
// device in the test that uses it, so a shortened key could hit the wrong row. The 1 is made 64
// bits wide before the shift, as shifting an int that far would not give the positive value.
const qint64 BigKey = (qint64(1) << 31) + 5;

// Two kiosks with a location; the first has a configuration, two logs with photos, and a
// neighbour's log that must survive its deletion.
bool Seed(TEditorDatabase &db)
{
    // The keys are written out because the tests refer to them. Locations that came with the
    // schema are removed first, so that Depot is the only one counted. Run turns foreign keys on,
    // so the rows go in parents first: location and devices, then configuration and logs, then the
    // photos of those logs.
    return db.Create()
           && db.Run(
               "DELETE FROM Location;"
               "INSERT INTO Location (LocationID, name, DefaultConfig) VALUES (7, 'Depot', 1);"
               "INSERT INTO Devices (DevicesID, serial, connected, State) VALUES (1, '10000001', "
               "0, 0);"
               "INSERT INTO Devices (DevicesID, serial, connected, State) VALUES (2, '10000002', "
               "0, 0);"
               "INSERT INTO DeviceConfigs (DevicesID, LocationID, DeviceName) VALUES (1, 7, "
               "'Front');"
               "INSERT INTO DeviceLogs (DeviceLogsID, DevicesID, date, time, serial, type) VALUES "
               "(10, 1, '2024-01-01', '10:00:00', '10000001', 'Test'),"
               "(11, 1, '2024-01-02', '10:00:00', '10000001', 'Test'),"
               "(12, 2, '2024-01-02', '10:00:00', '10000002', 'Test');"
               "INSERT INTO DeviceImages (DeviceLogsID, imageNo, filename, data) VALUES "
               "(10, 0, 'a.jpg', x'ffd8'), (11, 0, 'b.jpg', x'ffd8'), (12, 0, 'c.jpg', x'ffd8');");
}

// One line in the order devices, logs, photos, configurations, locations. Straight after Seed it
// reads "2 3 3 1 1".
QString Counts(TEditorDatabase &db)
{
    return db.Read("SELECT (SELECT count(*) FROM Devices) || ' ' || (SELECT count(*) FROM "
                   "DeviceLogs) || ' ' || "
                   "(SELECT count(*) FROM DeviceImages) || ' ' || (SELECT count(*) FROM "
                   "DeviceConfigs) || ' ' || "
                   "(SELECT count(*) FROM Location);");
}

} // namespace

// Each test has a database file of its own, so the counts and keys it expects do not depend on the
// tests that ran before it.
class TestDeviceForms : public QObject
{
    Q_OBJECT

private slots:
    void newDeviceNeedsAnEightDigitSerial_data();
    void newDeviceNeedsAnEightDigitSerial();
    void duplicateSerialFailsWithTheDatabaseError();
    void deleteTakesLogsPhotosAndConfigurationOnlyWhenConfirmed_data();
    void deleteTakesLogsPhotosAndConfigurationOnlyWhenConfirmed();
    void newConfigurationIsOfferedOnlyUnconfiguredDevices();
    void configurationOfADeviceWithA64BitKey();
    void configurationDeletedElsewhereIsNotFound();
    void nameOfAnotherDeviceIsRefusedKeepingTheEdits();
};

// An empty serial means that the offered zeros are saved unchanged. The rows with a sign or a
// blank are eight characters long and could pass for a number in a conversion, so checking only
// the length and the conversion would not be enough.
void TestDeviceForms::newDeviceNeedsAnEightDigitSerial_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("saved");
    QTest::newRow("offered zeros") << QString() << true;
    QTest::newRow("eight digits") << QString("12345678") << true;
    QTest::newRow("seven digits") << QString("1234567") << false;
    QTest::newRow("a letter") << QString("1234567a") << false;
    QTest::newRow("nine digits") << QString("123456789") << false;
    QTest::newRow("minus sign") << QString("-1234567") << false;
    QTest::newRow("plus sign") << QString("+1234567") << false;
    QTest::newRow("leading blank") << QString(" 1234567") << false;
    QTest::newRow("trailing blank") << QString("1234567 ") << false;
}

void TestDeviceForms::newDeviceNeedsAnEightDigitSerial()
{
    QFETCH(QString, serial);
    QFETCH(bool, saved);
    TEditorDatabase db;
    QVERIFY(Seed(db));
    TDBDeviceForm editor(nullptr, db.Database());
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextBox(QMessageBox::Ok);
    // The text expected in the field after the save, whether it was accepted or refused, and the
    // one looked for in the table: found once if saved, not at all if refused.
    const QString stored = serial.isEmpty() ? QString("00000000") : serial;
    RunModal(answerer, editor, [&](QDialog &) {
        QCOMPARE(editor.windowTitle(), QString("DB Device"));
        QVERIFY(Child<QPushButton>(&editor, "pbDuplicate")->isHidden());
        // A click on a disabled button does nothing, so the save further down also depends on New
        // having enabled this one.
        QVERIFY(!Child<QPushButton>(&editor, "pbSave")->isEnabled());
        Click(&editor, "pbNew");
        QCOMPARE(Text(&editor, "serialEdit"), QString("00000000"));
        if (!serial.isEmpty())
            Type(&editor, "serialEdit", serial);
        Click(&editor, "pbSave");
        // After a refusal the edit stays open with the typed text unchanged; the blanks in
        // particular are not trimmed away.
        QCOMPARE(editor.IsEditing(), !saved);
        QCOMPARE(Text(&editor, "serialEdit"), stored);
        if (saved)
            QCOMPARE(Items(&editor)->currentText(), stored);
    });
    QCOMPARE(LastBoxText(answerer),
             saved ? QString()
                   : QString("Failed to save.\nSerial number must be 8 digits long, numbers only"));
    QCOMPARE(db.Read("SELECT count(*) FROM Devices WHERE serial = '" + stored + "';"),
             saved ? "1" : "0");
}

// The serial has eight digits and passes the form's own check, so the refusal comes from the
// unique constraint in the database. Its error text is handed on to the message box, and the edit
// stays open.
void TestDeviceForms::duplicateSerialFailsWithTheDatabaseError()
{
    TEditorDatabase db;
    QVERIFY(Seed(db));
    TDBDeviceForm editor(nullptr, db.Database());
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextBox(QMessageBox::Ok);
    RunModal(answerer, editor, [&](QDialog &) {
        Click(&editor, "pbNew");
        Type(&editor, "serialEdit", "10000002");
        Click(&editor, "pbSave");
        QVERIFY(editor.IsEditing());
    });
    QVERIFY(LastBoxText(answerer).startsWith("Failed to save."));
    QVERIFY2(LastBoxText(answerer).contains("UNIQUE", Qt::CaseInsensitive),
             qPrintable(LastBoxText(answerer)));
    QCOMPARE(db.Read("SELECT count(*) FROM Devices WHERE serial = '10000002';"), QString("1"));
}

// The counts are in the order that Counts gives them. Yes takes device 1 with logs 10 and 11,
// their two photos and its configuration, which turns "2 3 3 1 1" into "1 1 1 0 1". The location
// stays, though the configuration referred to it.
void TestDeviceForms::deleteTakesLogsPhotosAndConfigurationOnlyWhenConfirmed_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("counts");
    QTest::newRow("no") << int(QMessageBox::No) << QString("2 3 3 1 1");
    QTest::newRow("yes") << int(QMessageBox::Yes) << QString("1 1 1 0 1");
}

void TestDeviceForms::deleteTakesLogsPhotosAndConfigurationOnlyWhenConfirmed()
{
    QFETCH(int, answer);
    QFETCH(QString, counts);
    TEditorDatabase db;
    QVERIFY(Seed(db));
    TDBDeviceForm editor(nullptr, db.Database());
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextBox(QMessageBox::StandardButton(answer));
    RunModal(answerer, editor, [&](QDialog &) {
        SelectEntry(&editor, "10000001");
        Click(&editor, "pbDelete");
        // After the deletion the remaining device is shown; after No the selection must not move.
        QCOMPARE(Items(&editor)->currentText(),
                 answer == QMessageBox::Yes ? QString("10000002") : QString("10000001"));
    });
    QCOMPARE(answerer.Boxes().size(), 1);
    QCOMPARE(answerer.Boxes().first().text,
             QString("Deleting a device will remove all associated database "
                     "items, including log records.\n\nConfirm Deletion?"));
    QCOMPARE(Counts(db), counts);
    // Log 12 of the other device has the highest key, so it is the row read here whichever answer
    // was given.
    QCOMPARE(db.Read("SELECT serial FROM DeviceLogs ORDER BY DeviceLogsID DESC LIMIT 1;"),
             QString("10000002"));
}

// Follows the list of offered serials through two new configurations: it starts with the devices
// that have none and gets shorter with each save.
void TestDeviceForms::newConfigurationIsOfferedOnlyUnconfiguredDevices()
{
    TEditorDatabase db;
    QVERIFY(Seed(db));
    // Device 3 is free to be configured, device 4 has a serial of only four digits, and Annex has
    // a higher key than Depot but an earlier name.
    QVERIFY(db.Run(
        "INSERT INTO Devices (DevicesID, serial, connected, State) VALUES (3, '10000003', 0, 0);"
        "INSERT INTO Devices (DevicesID, serial, connected, State) VALUES (4, '1234', 0, 0);"
        "INSERT INTO Location (LocationID, name) VALUES (8, 'Annex');"));
    TDBDeviceConfigForm editor(nullptr, db.Database());
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextBox(QMessageBox::Ok);
    RunModal(answerer, editor, [&](QDialog &) {
        QCOMPARE(editor.windowTitle(), QString("DB Device Config"));
        QCOMPARE(ComboTexts(Items(&editor)), QStringList({"10000001 - Front - Location: Depot"}));
        auto *serials = Child<QComboBox>(&editor, "cbSerial");
        QVERIFY(!serials->isEnabled());
        QCOMPARE(serials->currentText(), QString("10000001"));
        // Annex before Depot shows that locations are sorted by name and not by key, with None
        // ahead of both.
        QCOMPARE(ComboTexts(Child<QComboBox>(&editor, "cbLocation")),
                 QStringList({"None", "Annex", "Depot"}));

        Click(&editor, "pbNew");
        // The serial that is no kiosk serial is not offered.
        QCOMPARE(ComboTexts(serials), QStringList({"10000002", "10000003"}));
        // No serial is chosen in advance, so a configuration cannot end up on a device by
        // accident. The save that follows is refused and uses the one queued answer.
        QCOMPARE(serials->currentIndex(), -1);
        QVERIFY(serials->isEnabled());
        QVERIFY(Child<QCheckBox>(&editor, "cbEnabled")->isChecked());
        QCOMPARE(Child<QComboBox>(&editor, "cbLocation")->currentText(), QString("None"));
        Click(&editor, "pbSave");
        QVERIFY(editor.IsEditing());

        // Index 1 is 10000003, the second of the two serials offered.
        serials->setCurrentIndex(1);
        Type(&editor, "leName", "Back");
        Type(&editor, "leHostName", "kiosk-3");
        Child<QCheckBox>(&editor, "cbEnabled")->setChecked(false);
        Child<QComboBox>(&editor, "cbLocation")->setCurrentText("Annex");
        Click(&editor, "pbSave");
        QVERIFY(!editor.IsEditing());
        QCOMPARE(Items(&editor)->currentText(), QString("10000003 - Back - Location: Annex"));

        // Without name and location only the serial is listed.
        Click(&editor, "pbNew");
        // The device configured a moment ago is no longer offered.
        QCOMPARE(ComboTexts(serials), QStringList({"10000002"}));
        serials->setCurrentIndex(0);
        Click(&editor, "pbSave");
        QCOMPARE(Items(&editor)->currentText(), QString("10000002"));
    });
    QCOMPARE(answerer.Boxes().size(), 1);
    QCOMPARE(answerer.Boxes().first().text,
             QString("Failed to save.\nPlease select an existing device serial number."));
    // The check box says enabled but the column says Disabled, so the box cleared for device 3 is
    // stored as 1. Device 2 was saved with None and without names, which prints as empty fields
    // between the bars, and device 1 keeps its row as seeded.
    QCOMPARE(
        db.Read("SELECT DevicesID, LocationID, DeviceName, HostName, Disabled FROM DeviceConfigs "
                "ORDER BY DevicesID;"),
        QString("1|7|Front||0\n2||||0\n3|8|Back|kiosk-3|1"));
}

// Selects, renames and deletes a configuration whose device key does not fit into 32 bits, with a
// second configuration on key 5 to show up a shortened key.
void TestDeviceForms::configurationOfADeviceWithA64BitKey()
{
    TEditorDatabase db;
    QVERIFY(Seed(db));
    const QString key = QString::number(BigKey);
    QVERIFY(db.Run(
        "INSERT INTO Devices (DevicesID, serial, connected, State) VALUES (" + key
        + ", '20000001', 0, 0);"
          "INSERT INTO Devices (DevicesID, serial, connected, State) VALUES (5, '20000002', 0, 0);"
          "INSERT INTO DeviceConfigs (DevicesID, LocationID, DeviceName) VALUES ("
        + key
        + ", 7, 'Big');"
          "INSERT INTO DeviceConfigs (DevicesID, LocationID, DeviceName) VALUES (5, 7, 'Small');"));
    TDBDeviceConfigForm editor(nullptr, db.Database());
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextBox(QMessageBox::Yes);
    RunModal(answerer, editor, [&](QDialog &) {
        SelectEntry(&editor, "20000001 - Big - Location: Depot");
        QCOMPARE(Child<QComboBox>(&editor, "cbSerial")->currentText(), QString("20000001"));
        Click(&editor, "pbSave"); // Edit
        Type(&editor, "leName", "Bigger");
        Click(&editor, "pbSave");
        QCOMPARE(Items(&editor)->currentText(), QString("20000001 - Bigger - Location: Depot"));
        Click(&editor, "pbDelete");
    });
    QVERIFY(answerer.Unexpected().isEmpty());
    // Big was renamed and then deleted. Small must still have its name, which it would lose if the
    // rename or the deletion had reached key 5.
    QCOMPARE(
        db.Read("SELECT DevicesID || ':' || DeviceName FROM DeviceConfigs ORDER BY DevicesID;"),
        QString("1:Front\n5:Small"));
    // Deleting a configuration leaves its device in place.
    QCOMPARE(db.Read("SELECT count(*) FROM Devices WHERE DevicesID = " + key + ";"), QString("1"));
}

// The record disappears while it is being edited. The save has to report that and must not insert
// the record again, which is why the table is expected to stay empty.
void TestDeviceForms::configurationDeletedElsewhereIsNotFound()
{
    TEditorDatabase db;
    QVERIFY(Seed(db));
    TDBDeviceConfigForm editor(nullptr, db.Database());
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextBox(QMessageBox::Ok);
    RunModal(answerer, editor, [&](QDialog &) {
        Click(&editor, "pbSave"); // Edit
        // Done by another process while the edit is open, so it can succeed only if the editor
        // holds no lock on the database in the meantime.
        QVERIFY(db.Run("DELETE FROM DeviceConfigs;"));
        Type(&editor, "leName", "Gone");
        Click(&editor, "pbSave");
        QVERIFY(editor.IsEditing());
    });
    QCOMPARE(LastBoxText(answerer), QString("Failed to save.\nUnable to find this config."));
    QCOMPARE(db.Read("SELECT count(*) FROM DeviceConfigs;"), QString("0"));
}

// The check for a taken name must ignore the record being saved, and a refusal must leave the
// other fields as they were typed.
void TestDeviceForms::nameOfAnotherDeviceIsRefusedKeepingTheEdits()
{
    TEditorDatabase db;
    QVERIFY(Seed(db));
    TDBDeviceConfigForm editor(nullptr, db.Database());
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextBox(QMessageBox::Ok);
    RunModal(answerer, editor, [&](QDialog &) {
        // Its own name is no other device's.
        Click(&editor, "pbSave"); // Edit
        Click(&editor, "pbSave");
        QVERIFY(!editor.IsEditing());

        Click(&editor, "pbNew");
        // Only device 2 has no configuration, so index 0 is its serial.
        Child<QComboBox>(&editor, "cbSerial")->setCurrentIndex(0);
        Type(&editor, "leName", "Front");
        Type(&editor, "leHostName", "kiosk-2");
        Click(&editor, "pbSave");
        QVERIFY(editor.IsEditing());
        QCOMPARE(Child<QLineEdit>(&editor, "leHostName")->text(), QString("kiosk-2"));
        // The same edit goes on after the refusal: only the name is changed, and the host name
        // typed before is saved with it.
        Type(&editor, "leName", "Side");
        Click(&editor, "pbSave");
        QVERIFY(!editor.IsEditing());
    });
    // Three saves and one box: the unchanged record and the corrected name were both accepted
    // without a message.
    QCOMPARE(answerer.Boxes().size(), 1);
    QCOMPARE(LastBoxText(answerer),
             QString("Failed to save.\nAnother device is already named \"Front\". Please choose "
                     "another name."));
    // Joining with a NULL gives NULL in SQL, so without ifnull a missing host name would blank out
    // the whole line for device 1.
    QCOMPARE(db.Read("SELECT DevicesID || ':' || DeviceName || ':' || ifnull(HostName, '') "
                     "FROM DeviceConfigs ORDER BY DevicesID;"),
             QString("1:Front:\n2:Side:kiosk-2"));
}

QTEST_MAIN(TestDeviceForms)
#include "tst_deviceforms.moc"
