/*
 * Exercises the record editor base dialog through a small subclass whose records are strings in a
 * list owned by the test. The editor tests fill that list, build the editor on it and run it
 * modally with a lambda that clicks buttons and inspects widgets. The base form calls the
 * subclass's overrides to list, load, save and delete; these work on the shared list, so results
 * show both in the dialog and in the list afterwards. The last test leaves the dialog out and
 * checks the combo box helpers on a bare combo box.
 */
#include "dbadmin/TEditorBaseForm.h"
#include "dbadmin/combodata.h"
#include "editorfixture.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

using namespace Kestrova;

namespace {

// A record editor over a list of names made by the test; an item's id is its index.
class TNameEditor : public TEditorBaseForm
{
public:
    // The list is borrowed and edited in place, so it must outlive the editor; the tests declare
    // it first.
    TNameEditor(QStringList *names) : TEditorBaseForm(nullptr), names(names) {}

    QLineEdit *edit = nullptr;
    // Every item handed to LoadItem, in call order, so a test can tell a real load from a combo
    // box that merely shows the right text.
    QList<TEditorItem> loaded;
    TEditorItem initial;
    // Whether a save reports the saved record's new list text.
    bool reportName = true;
    QString saveError;
    QString deleteError;
    // Counts refused deletions too, because it is raised before deleteError is looked at.
    int deletes = 0;

protected:
    void BuildFields(QGridLayout *layout) override
    {
        edit = new QLineEdit(this);
        edit->setObjectName("leName");
        layout->addWidget(new QLabel("Name", this), 0, 0);
        layout->addWidget(edit, 0, 1);
    }
    // Ids are positions at the time of loading. Sorting after a save or removing a name shifts
    // them, so items from an earlier load must not be used as indexes once the list has changed.
    QList<TEditorItem> LoadItems() override
    {
        QList<TEditorItem> items;
        for (int i = 0; i < names->size(); ++i)
            items.append({names->at(i), QVariant(i)});
        return items;
    }
    void LoadItem(const TEditorItem &item) override
    {
        loaded.append(item);
        // An invalid id would convert to 0 and load the first name; mapping it to -1 makes the
        // range check below clear the field instead.
        const int i = item.id.isValid() ? item.id.toInt() : -1;
        edit->setText(i >= 0 && i < names->size() ? names->at(i) : QString());
    }
    void NewItem() override { edit->setText("fresh"); }
    void DuplicateItem(const TEditorItem &item) override { edit->setText(item.name + "_Copy"); }
    // An empty result means success. The item is changed in place to tell the base form which list
    // text to look for after it reloads the list.
    QString SaveItem(TEditorItem &item) override
    {
        if (!saveError.isEmpty())
            return saveError;
        if (IsNewItem()) {
            names->append(edit->text());
            // The id -1 matches no entry from LoadItems, whose ids start at 0, so the new record
            // can be found again by its text alone. With reportName off the text is empty and
            // there is nothing to find it by.
            item = TEditorItem{reportName ? edit->text() : QString(), QVariant(-1)};
        } else {
            (*names)[item.id.toInt()] = edit->text();
            // Unreported, the item keeps its old name: after gamma is renamed to delta it still
            // says gamma, which the reloaded list no longer holds.
            if (reportName)
                item.name = edit->text();
        }
        names->sort();
        return QString();
    }
    QString DeleteItem(const TEditorItem &item) override
    {
        ++deletes;
        if (!deleteError.isEmpty())
            return deleteError;
        // Relies on the id coming from the latest load; an older one could remove the wrong name
        // or run past the end.
        names->removeAt(item.id.toInt());
        return QString();
    }
    QString WindowTitle() const override { return "Names"; }
    TEditorItem InitialItem() const override { return initial; }

private:
    QStringList *names;
};

QString ButtonText(QObject *editor, const QString &name)
{
    return Child<QPushButton>(editor, name)->text();
}

} // namespace

class TestEditorBase : public QObject
{
    Q_OBJECT

private slots:
    void emptyListLoadsTheEmptyItemOnlyWithoutInitialName_data();
    void emptyListLoadsTheEmptyItemOnlyWithoutInitialName();
    void initialItemIsShownFirstWhenListed_data();
    void initialItemIsShownFirstWhenListed();
    void newThenCancelShowsThePreviousEntryAgain();
    void savedRecordIsSelectedOnlyWhenItsTextIsReported_data();
    void savedRecordIsSelectedOnlyWhenItsTextIsReported();
    void failedSaveStaysInEditModeWithInput();
    void deleteAsksAndReportsFailure_data();
    void deleteAsksAndReportsFailure();
    void selectComboData_data();
    void selectComboData();
};

void TestEditorBase::emptyListLoadsTheEmptyItemOnlyWithoutInitialName_data()
{
    QTest::addColumn<QString>("initialName");
    QTest::addColumn<int>("loads");
    // With no initial name the form loads an empty item once; with a name that an empty list
    // cannot hold it loads nothing.
    QTest::newRow("no initial name") << QString() << 1;
    QTest::newRow("initial name") << QString("Main") << 0;
}

void TestEditorBase::emptyListLoadsTheEmptyItemOnlyWithoutInitialName()
{
    QFETCH(QString, initialName);
    QFETCH(int, loads);
    QStringList names;
    TNameEditor editor(&names);
    editor.initial = TEditorItem{initialName, QVariant()};
    TScriptedDialogAnswerer answerer;
    // A failed check inside the lambda returns from the lambda, not from the test, so the checks
    // after RunModal still run.
    RunModal(answerer, editor, [&](QDialog &) {
        QCOMPARE(Items(&editor)->count(), 0);
        QCOMPARE(editor.loaded.size(), loads);
        if (loads)
            QVERIFY(editor.loaded.first().IsEmpty());
        QCOMPARE(editor.windowTitle(), QString("Names"));
        QCOMPARE(ButtonText(&editor, "pbSave"), QString("Edit"));
        QVERIFY(Child<QPushButton>(&editor, "pbSave")->isEnabled());
        QVERIFY(Child<QPushButton>(&editor, "pbDelete")->isEnabled());
        QVERIFY(!Child<QFrame>(&editor, "fFields")->isEnabled());
        // Nobody adds extra fields: that area and its line are hidden.
        QVERIFY(Child<QFrame>(&editor, "fHLineActive")->isHidden());
        QVERIFY(!Child<QFrame>(&editor, "fHLineCustom")->isHidden());
    });
    QVERIFY(answerer.Unexpected().isEmpty());
}

void TestEditorBase::initialItemIsShownFirstWhenListed_data()
{
    QTest::addColumn<QString>("initialName");
    QTest::addColumn<QString>("shown");
    QTest::newRow("listed") << QString("beta") << QString("beta");
    // omega is not among the names, so the form falls back to the first entry, as it does without
    // an initial name.
    QTest::newRow("not listed") << QString("omega") << QString("alpha");
    QTest::newRow("none") << QString() << QString("alpha");
}

void TestEditorBase::initialItemIsShownFirstWhenListed()
{
    QFETCH(QString, initialName);
    QFETCH(QString, shown);
    QStringList names{"alpha", "beta", "gamma"};
    TNameEditor editor(&names);
    editor.initial = TEditorItem{initialName, QVariant()};
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        QCOMPARE(Items(&editor)->currentText(), shown);
        QCOMPARE(editor.edit->text(), shown);
    });
}

void TestEditorBase::newThenCancelShowsThePreviousEntryAgain()
{
    QStringList names{"alpha", "beta", "gamma"};
    TNameEditor editor(&names);
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        // beta is not the first entry, so seeing it again after the cancel cannot be the fallback
        // to the first one.
        SelectEntry(&editor, "beta");
        Click(&editor, "pbNew");
        QCOMPARE(Items(&editor)->currentIndex(), -1);
        QVERIFY(!Items(&editor)->isEnabled());
        QVERIFY(Child<QFrame>(&editor, "fFields")->isEnabled());
        QVERIFY(!Child<QPushButton>(&editor, "pbNew")->isEnabled());
        QCOMPARE(ButtonText(&editor, "pbSave"), QString("Save"));
        QCOMPARE(ButtonText(&editor, "pbDelete"), QString("Cancel"));
        QCOMPARE(editor.edit->text(), QString("fresh"));

        // Forget the loads made so far, so that what is found below was loaded by the cancel.
        editor.loaded.clear();
        Click(&editor, "pbDelete");
        QCOMPARE(Items(&editor)->currentText(), QString("beta"));
        QCOMPARE(editor.edit->text(), QString("beta"));
        QVERIFY(!editor.loaded.isEmpty());
        QCOMPARE(editor.loaded.last().name, QString("beta"));
        QCOMPARE(ButtonText(&editor, "pbSave"), QString("Edit"));
        QVERIFY(Items(&editor)->isEnabled());
    });
    QCOMPARE(names, QStringList({"alpha", "beta", "gamma"}));
}

void TestEditorBase::savedRecordIsSelectedOnlyWhenItsTextIsReported_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("reportName");
    QTest::addColumn<QString>("shown");
    QTest::newRow("new, reported") << QString("pbNew") << true << QString("delta");
    // The saved item comes back with an empty text, so the first entry, alpha, is shown even
    // though delta was stored.
    QTest::newRow("new, not reported") << QString("pbNew") << false << QString("alpha");
    // At rest pbSave reads Edit, so clicking it opens gamma for editing; the second click in the
    // test saves.
    QTest::newRow("rename, reported") << QString("pbSave") << true << QString("delta");
    QTest::newRow("rename, not reported") << QString("pbSave") << false << QString("alpha");
    QTest::newRow("duplicate, reported") << QString("pbDuplicate") << true << QString("delta");
}

void TestEditorBase::savedRecordIsSelectedOnlyWhenItsTextIsReported()
{
    QFETCH(QString, button);
    QFETCH(bool, reportName);
    QFETCH(QString, shown);
    QStringList names{"alpha", "beta", "gamma"};
    TNameEditor editor(&names);
    editor.reportName = reportName;
    TScriptedDialogAnswerer answerer;
    RunModal(answerer, editor, [&](QDialog &) {
        SelectEntry(&editor, "gamma");
        Click(&editor, button);
        if (button == "pbDuplicate")
            QCOMPARE(editor.edit->text(), QString("gamma_Copy"));
        editor.edit->setText("delta");
        Click(&editor, "pbSave");
        QVERIFY(!editor.IsEditing());
        QCOMPARE(Items(&editor)->currentText(), shown);
        QCOMPARE(editor.edit->text(), shown);
    });
    // The record is stored in every row of the table; reportName affects just which entry is shown
    // afterwards.
    QVERIFY(names.contains("delta"));
    QVERIFY(answerer.Boxes().isEmpty());
}

void TestEditorBase::failedSaveStaysInEditModeWithInput()
{
    QStringList names{"alpha"};
    TNameEditor editor(&names);
    editor.saveError = "Name taken";
    TScriptedDialogAnswerer answerer;
    // The box opens inside the click that saves, so its answer has to be queued before the dialog
    // runs.
    answerer.AnswerNextBox(QMessageBox::Ok);
    RunModal(answerer, editor, [&](QDialog &) {
        Click(&editor, "pbSave"); // Edit
        editor.edit->setText("typed");
        Click(&editor, "pbSave");
        QVERIFY(editor.IsEditing());
        QCOMPARE(editor.edit->text(), QString("typed"));
        QCOMPARE(ButtonText(&editor, "pbSave"), QString("Save"));
    });
    QCOMPARE(answerer.Boxes().size(), 1);
    QCOMPARE(answerer.Boxes().first().title, QString("Error Saving"));
    QCOMPARE(answerer.Boxes().first().text, QString("Failed to save.\nName taken"));
    QCOMPARE(answerer.Boxes().first().icon, QMessageBox::Warning);
    QCOMPARE(names, QStringList({"alpha"}));
}

void TestEditorBase::deleteAsksAndReportsFailure_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("deletes");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("boxTitles");
    QTest::newRow("no") << int(QMessageBox::No) << QString() << 0 << QStringList({"alpha", "beta"})
                        << QStringList({"Deletion"});
    QTest::newRow("yes") << int(QMessageBox::Yes) << QString() << 1 << QStringList({"alpha"})
                         << QStringList({"Deletion"});
    // The refusal comes from DeleteItem itself, so the call is counted although beta stays, and a
    // second box reports the error.
    QTest::newRow("yes, refused") << int(QMessageBox::Yes) << QString("in use") << 1
                                  << QStringList({"alpha", "beta"})
                                  << QStringList({"Deletion", "Error Deleting"});
}

void TestEditorBase::deleteAsksAndReportsFailure()
{
    QFETCH(int, answer);
    QFETCH(QString, error);
    QFETCH(int, deletes);
    QFETCH(QStringList, left);
    QFETCH(QStringList, boxTitles);
    QStringList names{"alpha", "beta"};
    TNameEditor editor(&names);
    editor.deleteError = error;
    TScriptedDialogAnswerer answerer;
    answerer.AnswerNextBox(QMessageBox::StandardButton(answer));
    // Meant for the error box; in the rows without one this answer is left over.
    answerer.AnswerNextBox(QMessageBox::Ok);
    RunModal(answerer, editor, [&](QDialog &) {
        SelectEntry(&editor, "beta");
        Click(&editor, "pbDelete");
        QCOMPARE(ComboTexts(Items(&editor)), left);
        // A refused delete reloads too, showing the first entry.
        QCOMPARE(Items(&editor)->currentText(),
                 answer == QMessageBox::No ? QString("beta") : QString("alpha"));
    });
    QCOMPARE(editor.deletes, deletes);
    QCOMPARE(names, left);
    QStringList titles;
    for (const auto &box : answerer.Boxes())
        titles << box.title;
    QCOMPARE(titles, boxTitles);
    const auto &question = answerer.Boxes().first();
    QCOMPARE(question.text, QString("Confirm Deletion?"));
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    if (!error.isEmpty())
        QCOMPARE(answerer.Boxes().last().text, QString("Failed to delete.\nin use"));
}

void TestEditorBase::selectComboData_data()
{
    QTest::addColumn<bool>("noneFirst");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<qint64>("current");
    // 2^31 + 7 is 2147483655, past the largest 32-bit int, 2147483647, so a key cut to int would
    // not match. The cast comes before the shift because 1 << 31 does not fit an int.
    const qint64 big = (qint64(1) << 31) + 7;
    // Entries: ["None"], 5, big, 5 again, "x".
    QTest::newRow("match, last of two") << true << QVariant(qint64(5)) << 3 << qint64(5);
    QTest::newRow("64-bit key") << true << QVariant(big) << 2 << big;
    QTest::newRow("-1 selects None") << true << QVariant(qint64(-1)) << 0 << qint64(-1);
    QTest::newRow("invalid selects None") << true << QVariant() << 0 << qint64(-1);
    QTest::newRow("unknown selects None") << true << QVariant(qint64(9)) << 0 << qint64(-1);
    // Text is matched as it is, at index 4, but it is not a number, so the integer read back is
    // -1.
    QTest::newRow("text searched") << true << QVariant("x") << 4 << qint64(-1);
    // With no entry that stands for no value, the selection is cleared to index -1.
    QTest::newRow("-1 without None") << false << QVariant(qint64(-1)) << -1 << qint64(-1);
    QTest::newRow("invalid without None") << false << QVariant() << -1 << qint64(-1);
    QTest::newRow("match without None") << false << QVariant(big) << 1 << big;
}

void TestEditorBase::selectComboData()
{
    QFETCH(bool, noneFirst);
    QFETCH(QVariant, value);
    QFETCH(int, index);
    QFETCH(qint64, current);
    QComboBox combo;
    if (noneFirst)
        combo.addItem("None");
    combo.addItem("five", QVariant(qint64(5)));
    combo.addItem("big", QVariant((qint64(1) << 31) + 7));
    combo.addItem("five again", QVariant(qint64(5)));
    combo.addItem("text", QVariant("x"));
    SelectComboData(&combo, value);
    QCOMPARE(combo.currentIndex(), index);
    QCOMPARE(ComboCurrentInt(&combo), current);
    // Valid data is expected for a selected entry other than None: index 2 with None gives true,
    // while index 0 with None and index -1 give false.
    QCOMPARE(ComboCurrentData(&combo).isValid(), index >= 0 && (index > 0 || !noneFirst));
}

// QTEST_MAIN creates the QApplication that widgets need; the moc file is included because the
// class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestEditorBase)
#include "tst_editorbase.moc"
