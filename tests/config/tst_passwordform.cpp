/*
 * Checks the PIN digest by itself and then through the dialog, which is worked by clicks on
 * buttons found by object name and by key presses. The digest exists as a free function taking the
 * PIN and as a dialog method of the same name that covers the digits entered so far. Both are held
 * against SHA-1 values computed outside the program, and the dialog tests also check how it was
 * closed.
 */
#include "config/PasswordForm.h"

#include <QPushButton>
#include <QtTest>

using Kestrova::Utility::PasswordForm;
using Kestrova::Utility::PinHash;

namespace {

// Digests from Python's hashlib: sha1((pin + "X" * 40)[:40].encode()).hexdigest().
const char *const Digest4711 = "d59eea2aaa6b999a6d6d888d0442811c9d1693c7";

QPushButton *Button(PasswordForm &form, const QString &name)
{
    // qFatal ends the whole run on an unknown name, so callers use the pointer without a null
    // check.
    auto *button = form.findChild<QPushButton *>(name);
    if (!button)
        qFatal("no button %s", qPrintable(name));
    return button;
}

// Where a key press goes first: the focused button, which passes digits on to the dialog.
QWidget *KeyTarget(PasswordForm &form)
{
    // focusWidget() is null while nothing in the form has focus; the form itself then takes the
    // key.
    return form.focusWidget() ? form.focusWidget() : &form;
}

} // namespace

class TestPasswordForm : public QObject
{
    Q_OBJECT

private slots:
    void digestMatchesPython_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << ""
                               << "68e31a7bfcb006a760a22d0e9b05ad907fce6b59";
        QTest::newRow("4711") << "4711" << Digest4711;
        QTest::newRow("40 digits")
            << QString("1234567890").repeated(4) << "c61a2c245cb07a04482ce5b662ae67dbdbe010db";
        // The forty-first digit lies beyond the cut at 40 characters, so the digest equals that of
        // the row before.
        QTest::newRow("41 digits") << QString("1234567890").repeated(4) + "7"
                                   << "c61a2c245cb07a04482ce5b662ae67dbdbe010db";
    }

    void digestMatchesPython()
    {
        QFETCH(QString, pin);
        QFETCH(QString, digest);
        QCOMPARE(PinHash(pin), digest);
    }

    void acceptedUntouchedGivesTheDigestOfNoDigits()
    {
        PasswordForm form;
        form.show();
        QCOMPARE(form.focusWidget(), Button(form, "pbOK"));
        QTest::mouseClick(Button(form, "pbOK"), Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(form.PinHash(), PinHash(QString()));
    }

    void keysAndClicksGiveOneDigest_data()
    {
        QTest::addColumn<bool>("numericPad");
        QTest::newRow("main keys") << false;
        QTest::newRow("numeric pad") << true;
    }

    void keysAndClicksGiveOneDigest()
    {
        QFETCH(bool, numericPad);
        PasswordForm clicked;
        clicked.show();
        for (const char *name : {"pb4", "pb7", "pb1", "pb1"})
            QTest::mouseClick(Button(clicked, name), Qt::LeftButton);
        QCOMPARE(clicked.PinHash(), QString(Digest4711));

        PasswordForm typed;
        typed.show();
        const Qt::KeyboardModifiers modifiers = numericPad ? Qt::KeypadModifier : Qt::NoModifier;
        // Typed at once: the second "1" comes while the first still shows its button pressed.
        for (const Qt::Key key : {Qt::Key_4, Qt::Key_7, Qt::Key_1, Qt::Key_1})
            QTest::keyClick(KeyTarget(typed), key, modifiers);
        // Polls until all four digits have been counted, so that Return goes out only after the
        // last one is in.
        QTRY_COMPARE(typed.PinHash(), QString(Digest4711));
        QTest::keyClick(KeyTarget(typed), Qt::Key_Return);
        QTRY_VERIFY(!typed.isVisible());
        QCOMPARE(typed.result(), int(QDialog::Accepted));
        QCOMPARE(typed.PinHash(), QString(Digest4711));
    }

    void escapeRejectsAndKeepsTheDigits()
    {
        PasswordForm form;
        form.show();
        for (const char *name : {"pb4", "pb7", "pb1", "pb1"})
            QTest::mouseClick(Button(form, name), Qt::LeftButton);
        QTest::keyClick(KeyTarget(form), Qt::Key_Escape);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
        // Rejecting does not clear the entry, so a caller has to look at result() before it uses
        // the digest.
        QCOMPARE(form.PinHash(), QString(Digest4711));
    }
};

QTEST_MAIN(TestPasswordForm)
#include "tst_passwordform.moc"
