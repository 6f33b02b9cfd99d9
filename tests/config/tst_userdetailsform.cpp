/*
 * Checks a user details dialog from the outside, finding its widgets by object name: it shows
 * given users, types past the field limits and closes the dialog with either button. Two tests
 * build the dialog directly and read or fill its fields. The third runs it modally, so its input
 * is scripted beforehand with TScriptedDialogAnswerer, and the user is read back once the run has
 * returned.
 */
#include "config/TUserDetailsForm.h"
#include "foundation/dialogs.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using Kestrova::TUser;
using Kestrova::Utility::TUserDetailsForm;

namespace {

// findChild searches the whole tree below the dialog. A missing name stops the test program at
// qFatal, so callers use the result without a null check.
template <typename T>
T *Field(QWidget &dialog, const char *name)
{
    T *widget = dialog.findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no field %s", name);
    return widget;
}

} // namespace

class TestUserDetailsForm : public QObject
{
    Q_OBJECT

private slots:
    void showsTheGivenUser_data()
    {
        QTest::addColumn<TUser>("user");
        QTest::addColumn<QStringList>("fields"); // first name, last name, ID
        QTest::addColumn<bool>("operatorChecked");
        QTest::newRow("empty user") << TUser() << QStringList{"", "", ""} << false;
        QTest::newRow("operator") << TUser("77", "Ann", "Lee", TUser::Operator)
                                  << QStringList{"Ann", "Lee", "77"} << true;
        // Type 7 matches neither button; rbSubject is then the one checked.
        QTest::newRow("unknown type")
            << TUser("5", "", "Ray", 7) << QStringList{"", "Ray", "5"} << false;
        // An ID and a type without any name do not make a valid user: neither the "5" nor the
        // operator type is taken over.
        QTest::newRow("invalid user keeps fields empty")
            << TUser("5", "", "", TUser::Operator) << QStringList{"", "", ""} << false;
    }

    void showsTheGivenUser()
    {
        QFETCH(TUser, user);
        QFETCH(QStringList, fields);
        QFETCH(bool, operatorChecked);
        TUserDetailsForm dialog(user);
        QCOMPARE(dialog.objectName(), QString("UserDetailsForm"));
        QCOMPARE(Field<QLineEdit>(dialog, "lFirstName")->text(), fields.at(0));
        QCOMPARE(Field<QLineEdit>(dialog, "lLastName")->text(), fields.at(1));
        QCOMPARE(Field<QLineEdit>(dialog, "lPIN")->text(), fields.at(2));
        QCOMPARE(Field<QRadioButton>(dialog, "rbOperator")->isChecked(), operatorChecked);
        QCOMPARE(Field<QRadioButton>(dialog, "rbSubject")->isChecked(), !operatorChecked);
    }

    void typingStopsAtTheFieldLimits()
    {
        // Braces are needed: with round ones, TUser() would turn the line into a function
        // declaration.
        TUserDetailsForm dialog{TUser()};
        dialog.show();
        // One key more than the limit goes into each field, 21 for the ID and 51 for the names, so
        // the last one must be dropped.
        QTest::keyClicks(Field<QLineEdit>(dialog, "lPIN"), QString(21, 'I'));
        QTest::keyClicks(Field<QLineEdit>(dialog, "lFirstName"), QString(51, 'F'));
        QTest::keyClicks(Field<QLineEdit>(dialog, "lLastName"), QString(51, 'L'));
        QCOMPARE(Field<QLineEdit>(dialog, "lPIN")->text(), QString(20, 'I'));
        QCOMPARE(Field<QLineEdit>(dialog, "lFirstName")->text(), QString(50, 'F'));
        QCOMPARE(Field<QLineEdit>(dialog, "lLastName")->text(), QString(50, 'L'));
    }

    // Every run hands back the fields' user, trimmed; only the result tells OK from Cancel.
    void everyRunBuildsTheUser_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        // 1 and 0 are the values of QDialog::Accepted and QDialog::Rejected.
        QTest::newRow("OK") << "pbOK" << 1;
        QTest::newRow("Cancel") << "pbCancel" << 0;
    }

    void everyRunBuildsTheUser()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        TScriptedDialogAnswerer answerer;
        answerer.RunNextDialog([&](QDialog &dialog) {
            // Only the ID is cleared. "Ray" is typed behind the "Name" already there, hence
            // "NameRay" below, while " 42 " is trimmed to "42".
            Field<QLineEdit>(dialog, "lPIN")->clear();
            QTest::keyClicks(Field<QLineEdit>(dialog, "lPIN"), " 42 ");
            QTest::keyClicks(Field<QLineEdit>(dialog, "lLastName"), "Ray");
            // On the indicator: a radio button takes clicks on its circle and text only.
            QRadioButton *radio = Field<QRadioButton>(dialog, "rbOperator");
            QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(5, radio->height() / 2));
            QTest::mouseClick(Field<QPushButton>(dialog, qPrintable(button)), Qt::LeftButton);
        });
        TUserDetailsForm dialog(TUser("9", "Old", "Name", TUser::Subject));
        QCOMPARE(Kestrova::ExecDialog(dialog), result);
        QCOMPARE(dialog.User().ID(), QString("42"));
        QCOMPARE(dialog.User().FirstName(), QString("Old"));
        QCOMPARE(dialog.User().LastName(), QString("NameRay"));
        QCOMPARE(dialog.User().Type(), int(TUser::Operator));
        QVERIFY(answerer.Unexpected().isEmpty());
    }
};

QTEST_MAIN(TestUserDetailsForm)
#include "tst_userdetailsform.moc"
