/*
 * Runs the location editor dialog against a test database and checks, mostly with SQL read back
 * afterwards, which rows a sequence of clicks leaves behind. Seed supplies two sites and one
 * configuration of each kind; TLocationEditor pairs the dialog with scripted answers for its
 * message boxes and collects their texts. The order is to prepare the database, build the editor
 * on it, queue any answers, run the dialog with a lambda and then compare boxes and rows. Covered
 * are the single default site, name checks, time zones and keys wider than 32 bits.
 */
#include "dbadmin/TDBLocationConfigForm.h"
#include "editorfixture.h"

#include <QTimeZone>

using namespace Kestrova;

namespace {

// 2147483651, beyond the 32-bit int maximum of 2147483647; the cast keeps the shift itself in 64
// bits.
const qint64 BigKey = (qint64(1) << 31) + 3;

// Two sites, Depot the default, and one configuration of each kind to refer to.
bool Seed(TEditorDatabase &db)
{
    // The configuration ids 4, 5 and 6 differ from each other and from the site ids, so a key
    // written to the wrong column shows up in the rows read back.
    return db.Create()
           && db.Run("DELETE FROM Location;"
                     "INSERT INTO Location (LocationID, name, Timezone, DefaultConfig) VALUES "
                     "(1, 'Depot', 'UTC', 1), (2, 'Annex', 'UTC', 0);"
                     "INSERT INTO EmailConfig (EmailConfigID, toAddresses, Name) VALUES (4, "
                     "'a@b.co', 'Mail');"
                     "INSERT INTO NotificationConfig (NotificationConfigID, name, url) VALUES "
                     "(5, 'Hook', 'http://h');"
                     "INSERT INTO UserLists (UserListsID, Name) VALUES (6, 'Staff');");
}

// Pairs one editor with the answerer for its boxes. The editor works on the given database, which
// has to be declared before this object so that it outlives it.
struct TLocationEditor
{
    TLocationEditor(TEditorDatabase &db, const QStringList &zones = {},
                    const QTimeZone &zone = QTimeZone("UTC"))
        : editor(nullptr, db.Database(), zones, zone)
    {
    }
    TDBLocationConfigForm editor;
    TScriptedDialogAnswerer answerer;

    // Runs the editor; `drive` works it.
    void Run(std::function<void(QDialog &)> drive)
    {
        // This answers boxes that have no queued answer. Since it is set here, a default chosen
        // before Run is replaced; answers queued with AnswerNextBox are used first.
        answerer.SetDefaultBoxAnswer(QMessageBox::Ok);
        RunModal(answerer, editor, std::move(drive));
    }
    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const auto &box : answerer.Boxes())
            texts << box.text;
        return texts;
    }
};

} // namespace

class TestLocationForm : public QObject
{
    Q_OBJECT

private slots:
    void firstLocationBecomesTheDefault();
    void savedFieldsReachTheTable();
    void newNamesAreChecked_data();
    void newNamesAreChecked();
    void onlyOneDefault_data();
    void onlyOneDefault();
    void emptyZoneListStoresTheSystemZone();
    void editedSiteKeepsItsZoneUnlessAnotherIsPicked_data();
    void editedSiteKeepsItsZoneUnlessAnotherIsPicked();
    void locationWithA64BitKey();
};

void TestLocationForm::firstLocationBecomesTheDefault()
{
    TEditorDatabase db;
    QVERIFY(db.Create());
    QVERIFY(db.Run("DELETE FROM Location;"));
    TLocationEditor run(db);
    run.Run([&](QDialog &) {
        QCOMPARE(run.editor.windowTitle(), QString("DB Location Config"));
        QCOMPARE(Items(&run.editor)->count(), 0);
        Click(&run.editor, "pbNew");
        Type(&run.editor, "leName", "Depot");
        // The flag is left clear, yet the saved row has DefaultConfig 1: with no other site, the
        // form makes the new one the default.
        QVERIFY(!Child<QCheckBox>(&run.editor, "cbDefault")->isChecked());
        Click(&run.editor, "pbSave");
        QVERIFY(!run.editor.IsEditing());
        QCOMPARE(ComboTexts(Items(&run.editor)), QStringList({"Depot (Default)"}));
        QVERIFY(Child<QCheckBox>(&run.editor, "cbDefault")->isChecked());
    });
    QVERIFY(run.answerer.Boxes().isEmpty());
    QCOMPARE(db.Read("SELECT name, DefaultConfig FROM Location;"), QString("Depot|1"));
}

void TestLocationForm::savedFieldsReachTheTable()
{
    TEditorDatabase db;
    QVERIFY(Seed(db));
    // The last argument is the zone a new site starts with; it is not the first in the list, so
    // merely showing the first entry would fail.
    TLocationEditor run(db, {"UTC", "Australia/Sydney", "Europe/London"},
                        QTimeZone("Australia/Sydney"));
    run.Run([&](QDialog &) {
        QCOMPARE(ComboTexts(Child<QComboBox>(&run.editor, "cbEmail")),
                 QStringList({"None", "Mail"}));
        QCOMPARE(ComboTexts(Child<QComboBox>(&run.editor, "cbHTTP")),
                 QStringList({"None", "Hook"}));
        QCOMPARE(ComboTexts(Child<QComboBox>(&run.editor, "cbUserList")),
                 QStringList({"None", "Staff"}));
        Click(&run.editor, "pbNew");
        // A new site shows the default zone and no configurations.
        QCOMPARE(Child<QComboBox>(&run.editor, "cbTimeZone")->currentText(),
                 QString("Australia/Sydney"));
        QCOMPARE(Child<QComboBox>(&run.editor, "cbEmail")->currentText(), QString("None"));
        Type(&run.editor, "leName", "Yard");
        Child<QComboBox>(&run.editor, "cbEmail")->setCurrentText("Mail");
        Child<QComboBox>(&run.editor, "cbHTTP")->setCurrentText("Hook");
        Child<QComboBox>(&run.editor, "cbUserList")->setCurrentText("Staff");
        Child<QComboBox>(&run.editor, "cbTimeZone")->setCurrentText("Europe/London");
        Click(&run.editor, "pbSave");
        // A site saved without the default flag is shown again.
        QCOMPARE(Items(&run.editor)->currentText(), QString("Yard"));

        // The copy starts from Yard's values, so after HTTP is set to None the e-mail, user list
        // and zone must still match the original.
        Click(&run.editor, "pbDuplicate");
        QCOMPARE(Text(&run.editor, "leName"), QString("Yard_Copy"));
        Child<QComboBox>(&run.editor, "cbHTTP")->setCurrentText("None");
        Click(&run.editor, "pbSave");
    });
    QVERIFY(run.BoxTexts().isEmpty());
    // Columns are joined with a bar and rows with a line break. The copy's empty third column is
    // the None choice read back as no value: Yard_Copy|4||6.
    QCOMPARE(db.Read("SELECT name, EmailConfigID, NotificationConfigID, UserListsID, Timezone, "
                     "DefaultConfig "
                     "FROM Location WHERE name LIKE 'Yard%' ORDER BY name;"),
             QString("Yard|4|5|6|Europe/London|0\nYard_Copy|4||6|Europe/London|0"));
}

void TestLocationForm::newNamesAreChecked_data()
{
    QTest::addColumn<QString>("entry"); // empty: a new site
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("stored"); // rows with the name afterwards
    // The count of 1 is Depot from the seed: the refused save adds no row.
    QTest::newRow("new, taken") << QString() << QString("Depot")
                                << QString("A location with this name already exists") << 1;
    // Names are compared exactly, so depot and Depot are different sites, and the count, also
    // exact, finds just the new one.
    QTest::newRow("new, other case") << QString() << QString("depot") << QString() << 1;
    QTest::newRow("new, leading space") << QString() << QString(" Depot") << QString() << 1;
    QTest::newRow("new, empty") << QString() << QString()
                                << QString("Location name cannot be empty") << 0;
    // The check for a taken name applies to new sites; a rename to Depot is stored, which leaves
    // two rows with that name.
    QTest::newRow("rename to a taken name")
        << QString("Annex") << QString("Depot") << QString() << 2;
}

void TestLocationForm::newNamesAreChecked()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(int, stored);
    TEditorDatabase db;
    QVERIFY(Seed(db));
    TLocationEditor run(db);
    run.Run([&](QDialog &) {
        if (entry.isEmpty()) {
            Click(&run.editor, "pbNew");
        } else {
            SelectEntry(&run.editor, entry);
            Click(&run.editor, "pbSave"); // Edit
        }
        Type(&run.editor, "leName", name);
        Click(&run.editor, "pbSave");
        // A refused save keeps the editor in edit mode, so the mode alone tells whether the save
        // went through.
        QCOMPARE(run.editor.IsEditing(), !error.isEmpty());
    });
    QCOMPARE(run.BoxTexts(),
             error.isEmpty() ? QStringList() : QStringList({"Failed to save.\n" + error}));
    QCOMPARE(db.Read("SELECT count(*) FROM Location WHERE name = '" + name + "';"),
             QString("%1").arg(stored));
}

void TestLocationForm::onlyOneDefault_data()
{
    QTest::addColumn<QString>("entry"); // empty: a new site
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    // The entry is picked by its listed text, which carries the suffix, while the name field takes
    // Depot without it.
    QTest::newRow("the default itself")
        << QString("Depot (Default)") << QString("Depot") << QString();
    QTest::newRow("another site") << QString("Annex") << QString("Annex")
                                  << QString("Depot is already set as default.");
    QTest::newRow("new site") << QString() << QString("Yard")
                              << QString("Depot is already set as default.");
    // Annex is taken as well, but just the default is reported: that check comes before the one
    // for the name.
    QTest::newRow("taken name too")
        << QString() << QString("Annex") << QString("Depot is already set as default.");
}

void TestLocationForm::onlyOneDefault()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QFETCH(QString, error);
    TEditorDatabase db;
    QVERIFY(Seed(db));
    TLocationEditor run(db);
    run.Run([&](QDialog &) {
        if (entry.isEmpty()) {
            Click(&run.editor, "pbNew");
        } else {
            SelectEntry(&run.editor, entry);
            Click(&run.editor, "pbSave"); // Edit
        }
        Type(&run.editor, "leName", name);
        // For Depot the flag is already set and the save must succeed, so the form may not count
        // the edited site as a rival default.
        Child<QCheckBox>(&run.editor, "cbDefault")->setChecked(true);
        Click(&run.editor, "pbSave");
        QCOMPARE(run.editor.IsEditing(), !error.isEmpty());
        // The saved default is listed with " (Default)", so the first entry is shown.
        if (error.isEmpty())
            QCOMPARE(Items(&run.editor)->currentText(), QString("Annex"));
    });
    QCOMPARE(run.BoxTexts(),
             error.isEmpty() ? QStringList() : QStringList({"Failed to save.\n" + error}));
    QCOMPARE(db.Read("SELECT name FROM Location WHERE DefaultConfig = 1;"), QString("Depot"));
}

void TestLocationForm::emptyZoneListStoresTheSystemZone()
{
    TEditorDatabase db;
    QVERIFY(Seed(db));
    // The default zone passed here is not what gets stored: with no zones to list, the combo box
    // stays empty and the system's zone id is written.
    TLocationEditor run(db, {}, QTimeZone("Australia/Sydney"));
    run.Run([&](QDialog &) {
        QCOMPARE(Child<QComboBox>(&run.editor, "cbTimeZone")->count(), 0);
        Click(&run.editor, "pbNew");
        Type(&run.editor, "leName", "Yard");
        Click(&run.editor, "pbSave");
    });
    QCOMPARE(db.Read("SELECT Timezone FROM Location WHERE name = 'Yard';"),
             QString::fromUtf8(QTimeZone::systemTimeZoneId()) + "");
}

void TestLocationForm::editedSiteKeepsItsZoneUnlessAnotherIsPicked_data()
{
    QTest::addColumn<QStringList>("zones");
    QTest::addColumn<QString>("picked"); // empty: none picked
    QTest::addColumn<QString>("stored");
    QTest::newRow("no zones offered") << QStringList() << QString() << QString("Australia/Perth");
    QTest::newRow("its zone offered")
        << QStringList({"UTC", "Australia/Perth"}) << QString() << QString("Australia/Perth");
    QTest::newRow("its zone not offered")
        << QStringList({"UTC", "Europe/London"}) << QString() << QString("Australia/Perth");
    QTest::newRow("another picked") << QStringList({"UTC", "Europe/London"})
                                    << QString("Europe/London") << QString("Europe/London");
}

// Renaming a site leaves its zone as stored; only a zone the technician picks replaces it.
void TestLocationForm::editedSiteKeepsItsZoneUnlessAnotherIsPicked()
{
    QFETCH(QStringList, zones);
    QFETCH(QString, picked);
    QFETCH(QString, stored);
    TEditorDatabase db;
    QVERIFY(Seed(db));
    QVERIFY(db.Run("UPDATE Location SET Timezone = 'Australia/Perth' WHERE name = 'Annex';"));
    // London as the default would expose a fallback: where Perth is not offered, storing the
    // default or the first listed zone would give London or UTC instead of Perth.
    TLocationEditor run(db, zones, QTimeZone("Europe/London"));
    run.Run([&](QDialog &) {
        SelectEntry(&run.editor, "Annex");
        Click(&run.editor, "pbSave"); // Edit
        Type(&run.editor, "leName", "Annex West");
        // The combo box is touched in the last row of the table alone; the others save with the
        // zone left as the form loaded it.
        if (!picked.isEmpty())
            Child<QComboBox>(&run.editor, "cbTimeZone")->setCurrentText(picked);
        Click(&run.editor, "pbSave");
    });
    QVERIFY(run.BoxTexts().isEmpty());
    QCOMPARE(db.Read("SELECT name, Timezone FROM Location WHERE LocationID = 2;"),
             "Annex West|" + stored);
}

void TestLocationForm::locationWithA64BitKey()
{
    TEditorDatabase db;
    QVERIFY(Seed(db));
    const QString key = QString::number(BigKey);
    // Far uses the key beyond 32 bits and refers to mail configuration 4. The device placed at
    // site 2 is what later keeps Annex from being deleted.
    QVERIFY(db.Run(
        "INSERT INTO Location (LocationID, name, Timezone, DefaultConfig, EmailConfigID) VALUES ("
        + key
        + ", 'Far', 'UTC', 0, 4);"
          "INSERT INTO Devices (DevicesID, serial, connected) VALUES (1, '10000001', 0);"
          "INSERT INTO DeviceConfigs (DevicesID, LocationID) VALUES (1, 2);"));
    TLocationEditor run(db);
    // One Yes for each deletion question. The third box, reporting the failed deletion of Annex,
    // gets the default Ok set by Run.
    run.answerer.AnswerNextBox(QMessageBox::Yes);
    run.answerer.AnswerNextBox(QMessageBox::Yes);
    run.Run([&](QDialog &) {
        SelectEntry(&run.editor, "Far");
        QCOMPARE(Child<QComboBox>(&run.editor, "cbEmail")->currentText(), QString("Mail"));
        Click(&run.editor, "pbSave"); // Edit
        Type(&run.editor, "leName", "Farther");
        Click(&run.editor, "pbSave");
        QCOMPARE(Items(&run.editor)->currentText(), QString("Farther"));
        Click(&run.editor, "pbDelete");
        // A site that a kiosk still stands at is kept by the database.
        SelectEntry(&run.editor, "Annex");
        Click(&run.editor, "pbDelete");
    });
    QStringList texts = run.BoxTexts();
    // Two questions and one error; saving Farther raised no box.
    QCOMPARE(texts.size(), 3);
    QVERIFY2(texts.at(2).startsWith("Failed to delete.") && texts.at(2).contains("FOREIGN KEY"),
             qPrintable(texts.at(2)));
    // Far is gone under its new name too, so its deletion found the row by the wide key, and Annex
    // is still there. The inner query sorts the names before they are joined.
    QCOMPARE(
        db.Read("SELECT group_concat(name, ',') FROM (SELECT name FROM Location ORDER BY name);"),
        QString("Annex,Depot"));
}

QTEST_MAIN(TestLocationForm)
#include "tst_locationform.moc"
