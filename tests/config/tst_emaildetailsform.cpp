/*
 * Drives one e-mail details form through its real widgets and checks three things: what a user's
 * clicks and keys do, what is written to an ini file, and what is read back. The form receives a
 * source label and appends a star to its text on an edit, so the tests watch that label to learn
 * whether a change was noticed. SaveToSettings and LoadFromSettings work on a TKioskIniFile in
 * memory, and its Save puts the result on disk. Widgets are reached by object name, which makes
 * those names part of what is tested.
 */
#include "config/TEmailDetailsForm.h"
#include "records/TKioskIniFile.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using Kestrova::TKioskIniFile;
using Kestrova::Utility::TEmailDetailsForm;

// QtTest runs init and cleanup around each slot, and around each row of a data-driven one, so a
// row starts with a new form and an unmarked label. Only the temporary folder outlives a row.
class TestEmailDetailsForm : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run, so tests that write files need file names of their own, or one
    // would load what another left.
    QTemporaryDir dir;
    // Declared before form, so that even without cleanup the label would be destroyed after the
    // form that points to it.
    std::unique_ptr<QLabel> source;
    std::unique_ptr<TEmailDetailsForm> form;

    template <typename T>
    T *Child(const char *name) const
    {
        // findChild gives null when the name or the widget type does not match, and the callers
        // use the result unchecked. A renamed widget therefore shows up as a crash and not as a
        // failed comparison.
        return form->findChild<T *>(QLatin1String(name));
    }
    QListWidget *List() const { return Child<QListWidget>("lwTo"); }
    QStringList Addresses() const
    {
        // Texts are taken by row from the top, so comparing the result checks the order of the
        // addressees as well as which ones are there.
        QStringList texts;
        for (int row = 0; row < List()->count(); ++row)
            texts << List()->item(row)->text();
        return texts;
    }
    QString FilePath(const char *name) const { return dir.filePath(QLatin1String(name)); }
    QByteArray RawFile(const QString &path) const
    {
        QFile file(path);
        // A file that cannot be opened gives the same empty bytes as an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void AddAddress(const QString &address)
    {
        // Replaces whatever a refused address left in the field, so calls do not build on one
        // another.
        Child<QLineEdit>("leAddToAddress")->setText(address);
        QTest::mouseClick(Child<QPushButton>("pbAddToAddress"), Qt::LeftButton);
    }

private slots:
    void init()
    {
        source = std::make_unique<QLabel>(QStringLiteral("Source"));
        // The form gets a plain pointer and does not own the label, which stays with the test.
        form = std::make_unique<TEmailDetailsForm>(source.get());
    }
    void cleanup()
    {
        // The form goes first because it still holds the pointer to the label.
        form.reset();
        source.reset();
    }

    void formHasItsFieldsInOrder()
    {
        QCOMPARE(form->objectName(), QStringLiteral("emaildetailsform"));
        for (const char *name : {"leSubject", "leFrom", "leAddToAddress"})
            QCOMPARE(Child<QLineEdit>(name)->maxLength(), 255);
        QCOMPARE(List()->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(List()->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(Child<QPushButton>("pbSendSampleEmail")->text(),
                 QStringLiteral("Send Sample Email"));
        QWidget *widget = Child<QWidget>("leSubject");
        // Walks the tab order from leSubject and notes eight stops. The chain also holds labels,
        // unnamed widgets and Qt's own inner ones, such as a scroll area's viewport, whose names
        // start with "qt_"; these are stepped over because they are no stops a user would know.
        QStringList order;
        for (int i = 0; i < 8; ++i, widget = widget->nextInFocusChain()) {
            while (widget->focusPolicy() == Qt::NoFocus || widget->objectName().isEmpty()
                   || widget->objectName().startsWith(QLatin1String("qt_")))
                widget = widget->nextInFocusChain();
            order << widget->objectName();
        }
        QCOMPARE(order,
                 (QStringList{"leSubject", "leFrom", "lwTo", "leAddToAddress", "pbAddToAddress",
                              "pbRemoveToAddress", "teMessage", "pbSendSampleEmail"}));
    }

    void addsOnlyValidAddressesUpToTen_data()
    {
        QTest::addColumn<int>("present");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("added");
        QTest::newRow("valid") << 0 << "ann.lee+alerts@mail.example.org" << true;
        // Nine present plus this one makes ten, the last that fits; the next row starts with ten
        // and is refused.
        QTest::newRow("tenth") << 9 << "ten@example.com" << true;
        QTest::newRow("eleventh") << 10 << "eleven@example.com" << false;
        QTest::newRow("no at sign") << 0 << "ann.example.com" << false;
        // This row and the two after it pin the length of the last part of the domain: one letter
        // is refused, five are refused, four are accepted.
        QTest::newRow("one-letter top level") << 0 << "ann@example.c" << false;
        QTest::newRow("five-letter top level") << 0 << "ann@example.comma" << false;
        QTest::newRow("four-letter top level") << 0 << "ann@example.info" << true;
        QTest::newRow("empty") << 0 << "" << false;
        QTest::newRow("space inside") << 0 << "ann lee@example.com" << false;
    }

    void addsOnlyValidAddressesUpToTen()
    {
        QFETCH(int, present);
        QFETCH(QString, address);
        QFETCH(bool, added);
        for (int i = 0; i < present; ++i)
            AddAddress(QStringLiteral("user%1@example.com").arg(i));
        // Shows that the filling itself worked; otherwise a refusal below could come from the
        // wrong count.
        QCOMPARE(List()->count(), present);
        // Filling the list marked the label, so it is set back to tell whether the address under
        // test marks it.
        source->setText(QStringLiteral("Source"));

        AddAddress(address);
        QCOMPARE(List()->count(), added ? present + 1 : present);
        // An accepted address empties the field, while a refused one stays there as typed.
        QCOMPARE(Child<QLineEdit>("leAddToAddress")->text(), added ? QString() : address);
        QCOMPARE(source->text(), added ? QStringLiteral("Source*") : QStringLiteral("Source"));
        if (added)
            QCOMPARE(Addresses().constLast(), address);
    }

    void removesSelectedAddressesMarkingOnce()
    {
        for (const char *address :
             {"a@example.com", "b@example.com", "c@example.com", "d@example.com", "e@example.com"})
            AddAddress(QLatin1String(address));
        source->setText(QStringLiteral("Source"));
        // With nothing selected the button removes no row and leaves the label unmarked.
        QTest::mouseClick(Child<QPushButton>("pbRemoveToAddress"), Qt::LeftButton);
        QCOMPARE(List()->count(), 5);
        QCOMPARE(source->text(), QStringLiteral("Source"));

        // The gaps catch a removal that goes by stale row numbers: once row 0 is gone, "c" has
        // moved from row 2 to row 1, and removing row 2 would take "d".
        for (int row : {0, 2, 4})
            List()->item(row)->setSelected(true);
        QTest::mouseClick(Child<QPushButton>("pbRemoveToAddress"), Qt::LeftButton);
        QCOMPARE(Addresses(), (QStringList{"b@example.com", "d@example.com"}));
        // Three rows went in one click, yet there is one star.
        QCOMPARE(source->text(), QStringLiteral("Source*"));
    }

    void editsMarkTheLabelUnlessItIsEmpty()
    {
        QTest::keyClicks(Child<QLineEdit>("leSubject"), QStringLiteral("Hi"));
        QCOMPARE(source->text(), QStringLiteral("Source*"));
        QTest::keyClicks(Child<QLineEdit>("leFrom"), QStringLiteral("x"));
        QCOMPARE(source->text(), QStringLiteral("Source*"));
        // An empty label names no source, so the edit that follows must not turn it into a lone
        // star.
        source->clear();
        QTest::keyClicks(Child<QTextEdit>("teMessage"), QStringLiteral("x"));
        QCOMPARE(source->text(), QString());

        // A form without a label must take edits too; this passes by not crashing.
        TEmailDetailsForm unmarked(nullptr);
        QTest::keyClicks(unmarked.findChild<QLineEdit *>(QStringLiteral("leSubject")),
                         QStringLiteral("y"));
    }

    // The message goes as one line of upper-case percent-encoded UTF-8 and reads back the same.
    void messageRoundTrip_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored");
        QTest::newRow("two lines with an accent") << QStringLiteral("Caf\u00e9 closed\nAt 5 p.m.")
                                                  << "Caf%C3%A9%20closed%0AAt%205%20p.m.";
        QTest::newRow("markup stays as typed") << "<b>100%</b> & more"
                                               << "%3Cb%3E100%25%3C%2Fb%3E%20%26%20more";
        QTest::newRow("unreserved kept") << "a-Z_0.9~"
                                         << "a-Z_0.9~";
        QTest::newRow("equals, comma and semicolon") << "k=v, x;y"
                                                     << "k%3Dv%2C%20x%3By";
        QTest::newRow("empty") << ""
                               << "";
    }

    void messageRoundTrip()
    {
        QFETCH(QString, message);
        QFETCH(QString, stored);
        const QString path = FilePath("mail.ini");
        Child<QTextEdit>("teMessage")->setPlainText(message);
        {
            // SaveToSettings only fills the object; Save writes it out. The inner block ends the
            // object, so the later one has to read from disk.
            TKioskIniFile file(path);
            form->SaveToSettings(&file);
            QVERIFY(file.Save());
        }
        // The line breaks on both sides make this match the whole line: no blanks around the
        // equals sign, nothing after the value.
        QVERIFY(RawFile(path).contains("\nmessage=" + stored.toLatin1() + "\n"));

        TEmailDetailsForm reloaded(nullptr);
        TKioskIniFile file(path);
        reloaded.LoadFromSettings(&file);
        QCOMPARE(reloaded.findChild<QTextEdit *>(QStringLiteral("teMessage"))->toPlainText(),
                 message);
        // Saving what was loaded must give the same text again. Encoding it twice would turn "%20"
        // into "%2520".
        reloaded.SaveToSettings(&file);
        QCOMPARE(file.Value(QStringLiteral("message")), stored);
    }

    // Addressees load by the number after "to" (to2 before to10), all of them, other keys
    // naming one after those, and save renumbered in the order shown.
    void addresseesLoadByTheirNumberAndSaveRenumbered_data()
    {
        QTest::addColumn<QStringList>("keys"); // in file order; each holds "<key>@x.com"
        QTest::addColumn<QStringList>("shown");
        QStringList ten;
        QStringList tenShown;
        for (int i = 1; i <= 10; ++i) {
            ten << QStringLiteral("to%1").arg(i);
            tenShown << QStringLiteral("to%1@x.com").arg(i);
        }
        QTest::newRow("ten") << ten << tenShown;
        QTest::newRow("twelve, written out of order")
            << QStringList{"to12", "to3", "to1", "to11", "to2", "to10",
                           "to4",  "to5", "to6", "to7",  "to8", "to9"}
            << QStringList{"to1@x.com", "to2@x.com",  "to3@x.com",  "to4@x.com",
                           "to5@x.com", "to6@x.com",  "to7@x.com",  "to8@x.com",
                           "to9@x.com", "to10@x.com", "to11@x.com", "to12@x.com"};
        QTest::newRow("keys naming one otherwise")
            << QStringList{"to10", "cc_to", "to2", "to", "toX"}
            << QStringList{"to2@x.com", "to10@x.com", "cc_to@x.com", "to@x.com", "toX@x.com"};
        QTest::newRow("none") << QStringList() << QStringList();
    }

    void addresseesLoadByTheirNumberAndSaveRenumbered()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, shown);
        // The rows have 10, 12, 5 and 0 keys, so the count gives each its own file. Another row
        // with one of these counts would reuse a file and could find old keys in it.
        const QString path = dir.filePath(QStringLiteral("to-%1.ini").arg(keys.size()));
        {
            TKioskIniFile file(path);
            file.SetValue(QStringLiteral("subject"), QStringLiteral("Alert"));
            file.SetValue(QStringLiteral("from"), QStringLiteral("kiosk@x.com"));
            file.SetBool(QStringLiteral("enabled"), true);
            for (const QString &key : keys)
                file.SetValue(key, key + QStringLiteral("@x.com"));
            QVERIFY(file.Save());
        }
        TKioskIniFile file(path);
        form->LoadFromSettings(&file);
        QCOMPARE(Addresses(), shown);
        QCOMPARE(Child<QLineEdit>("leSubject")->text(), QStringLiteral("Alert"));
        QCOMPARE(Child<QLineEdit>("leFrom")->text(), QStringLiteral("kiosk@x.com"));

        form->SaveToSettings(&file);
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(file.Value(QStringLiteral("to%1").arg(i + 1)), shown.at(i));
        // With five addressees shown, to6 must be absent: the numbering ends at the last one,
        // without gaps or leftovers.
        QVERIFY(!file.Contains(QStringLiteral("to%1").arg(shown.size() + 1)));
        // The form does not show this key, so a save has to leave it alone. The default is false,
        // which makes a lost key fail.
        QVERIFY(file.BoolValue(QStringLiteral("enabled"), false));
        // Read back, they come in the same order.
        form->LoadFromSettings(&file);
        QCOMPARE(Addresses(), shown);
    }

    void savingAnEmptyListLeavesNoAddresseeKey()
    {
        const QString path = FilePath("empty.ini");
        TKioskIniFile file(path);
        file.SetValue(QStringLiteral("to1"), QStringLiteral("a@x.com"));
        file.SetValue(QStringLiteral("to2"), QStringLiteral("b@x.com"));
        file.SetValue(QStringLiteral("bcc_to"), QStringLiteral("c@x.com"));
        // Looks much like an addressee key apart from its capital, and must be neither listed nor
        // removed.
        file.SetValue(QStringLiteral("Total"), QStringLiteral("kept"));
        form->LoadFromSettings(&file);
        QCOMPARE(Addresses().size(), 3);
        List()->selectAll();
        QTest::mouseClick(Child<QPushButton>("pbRemoveToAddress"), Qt::LeftButton);
        form->SaveToSettings(&file);
        // Both numbered keys and bcc_to are gone. The three fields are written although they are
        // empty and were not in the file before.
        QCOMPARE(file.Keys(), (QStringList{"Total", "from", "message", "subject"}));
    }

    void missingKeysLoadEmpty()
    {
        Child<QLineEdit>("leSubject")->setText(QStringLiteral("old"));
        Child<QTextEdit>("teMessage")->setPlainText(QStringLiteral("old"));
        AddAddress(QStringLiteral("old@x.com"));
        // No such file exists, so each key is absent and loading has to empty the fields instead
        // of leaving the old text.
        TKioskIniFile file(FilePath("blank.ini"));
        form->LoadFromSettings(&file);
        QCOMPARE(Child<QLineEdit>("leSubject")->text(), QString());
        QCOMPARE(Child<QLineEdit>("leFrom")->text(), QString());
        QCOMPARE(Child<QTextEdit>("teMessage")->toPlainText(), QString());
        QCOMPARE(List()->count(), 0);
    }
};

// Creates the QApplication that widgets need before running the slots.
QTEST_MAIN(TestEmailDetailsForm)
#include "tst_emaildetailsform.moc"
