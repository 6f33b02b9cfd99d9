/*
 * Tests the e-mail settings page from both of its sides, the widgets and the temporary INI files
 * behind them. A typical test writes a file, calls UpdateFromTempFiles() to fill the widgets and
 * UpdateToTempFiles() to write them back, then compares keys and widgets. File 0 holds the account
 * and files 1 to 3 the three mails; the detail panels count from 0, so file n goes with panel n -
 * 1. Much of the checking is about values the page cannot show exactly, which must survive a load
 * and a store unedited. The tests share one fixture, built anew for each test and data row, so
 * they need no order among themselves.
 */
#include "emailformfixture.h"
#include "foundation/sharedfunctions.h"

#include <QFileInfo>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

// Compared for equality with Mode(), so a missing owner bit fails a test just as an extra group or
// other bit does.
const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// QFile::permissions() can also report the User flags, which describe the rights of the running
// process. They are masked out here, as otherwise a file with mode 0600 would not compare equal to
// OwnerOnly.
QFileDevice::Permissions Mode(const QString &path)
{
    return QFile(path).permissions()
           & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
              | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// The tests depend on the exact spelling: one replaces "usedefault=false" as text, others search
// for "password=s3cret" and "username". The stored ip is a fixed value, so a test can see whether
// storing left it alone.
const QByteArray Account
    = "[General]\nusedefault=false\nhostname=mail.example.com\nip=10.0.0.7\nport=587\n"
      "username=kiosk\npassword=s3cret\nauthenticate=true\nsecurity=2\n";

// What a widget shows, in the form its key is written in.
QString Shown(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (const auto *box = qobject_cast<const QCheckBox *>(widget))
        return box->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    // The text is what the list displays, which need not be the key's value: a stored "Inline"
    // shows as "HTML Table".
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentText();
    if (const auto *time = qobject_cast<const QTimeEdit *>(widget))
        return time->time().toString(QStringLiteral("hhmm"));
    // Reached for a null pointer too, as qobject_cast passes null through. A misspelt widget name
    // thus ends in a failed comparison with readable text and not in a crash.
    return QStringLiteral("(no widget)");
}

} // namespace

// QtTest runs the private slots as tests. A slot named like another plus "_data" supplies the rows
// for that one, and init() and cleanup() run around each row.
class TestEmailConfigForm : public QObject
{
    Q_OBJECT

private:
    // Owns the page, its settings and the recorded answers. Tests may drop or rebuild the page
    // inside it through f->form and MakeForm().
    std::unique_ptr<EmailFormFixture> f;

private slots:
    void init() { f = std::make_unique<EmailFormFixture>(); }
    void cleanup()
    {
        // Read before the fixture is released, since the answers belong to it. A non-empty list
        // fails the test that has just run, even if its own checks passed.
        QCOMPARE(f->answers->Unexpected(), QStringList());
        f.reset();
    }

    void startsEmptyWithOwnerOnlyTemporaryFiles()
    {
        QCOMPARE(f->form->objectName(), QStringLiteral("emailConfigForm"));
        QCOMPARE(f->Source(), QString());
        QCOMPARE(f->Child<QLabel>("lDNSResult")->text(), QString());
        QCOMPARE(f->Child<QTabWidget>("twEmails")->currentIndex(), 0);
        QVERIFY(f->Child<QLineEdit>("lePort")->validator());
        QCOMPARE(f->Child<QLineEdit>("lePassword")->echoMode(), QLineEdit::Password);
        QVERIFY(f->Child<QWidget>("mainSettingsFrame")->isEnabled());
        // isHidden() tells whether the widget itself was hidden. isVisible() would also be false
        // while the window around it is not shown, and so would prove nothing here.
        QVERIFY(f->Child<QLabel>("lOnDay")->isHidden());
        QVERIFY(f->Child<QSpinBox>("sbLogDownloadDay")->isHidden());
        for (int mail = 0; mail < 3; ++mail)
            QVERIFY(f->Details(mail));
        QVERIFY(!f->form->IsSynced());

        // The position in this list is the file index used throughout these tests: 0 for the
        // account, 1 for the over-limit mail, 2 for the log mail, 3 for the formal test mail.
        // Reordering the page's files breaks the tests that write by number.
        const QStringList names = {"tempEmailGlobal", "tempEmailOverLimit", "tempEmailDownloadLog",
                                   "tempEmailFormalTest", "tempEmailTest"};
        for (int index = 0; index < names.size(); ++index) {
            const QString path = f->form->TemporaryFilePath(index);
            // The name is appended with no separator between, so SetupPath() has to end in one.
            QCOMPARE(path, f->settings->settings->SetupPath() + names.at(index));
            // Checked before the size, because QFileInfo::size() is 0 for a missing file as well.
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
            QCOMPARE(QFileInfo(path).size(), 0);
            QCOMPARE(Mode(path), OwnerOnly);
        }
    }

    // The files hold the SMTP password: owner-only while the page lives, emptied when it goes,
    // also when an earlier run left them readable to others.
    void temporaryFilesAreEmptiedWhenThePageGoes()
    {
        // The page goes first, so that the file it leaves behind can be loosened as if by an
        // earlier run. MakeForm() then has to tighten a file that already exists, not just create
        // one with the right mode.
        f->form.reset();
        const QString global
            = f->settings->settings->SetupPath() + QStringLiteral("tempEmailGlobal");
        QFile::setPermissions(global, OwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        f->MakeForm();
        QCOMPARE(Mode(global), OwnerOnly);

        // The password travels from file to widget and back to the file. This makes sure there is
        // something to empty when the page goes.
        f->WriteTemporary(0, Account);
        f->form->UpdateFromTempFiles();
        QCOMPARE(f->Child<QLineEdit>("lePassword")->text(), QStringLiteral("s3cret"));
        f->form->UpdateToTempFiles();
        QVERIFY(f->Temporary(0).contains("password=s3cret"));
        // Checked again after storing, since a store that replaced a file could bring back the
        // default permissions.
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
            QCOMPARE(Mode(f->form->TemporaryFilePath(index)), OwnerOnly);

        // The paths come from the page, so they are collected while it still exists.
        QStringList paths;
        for (int index = 0; index < EmailFormFixture::TForm::FileCount; ++index)
            paths << f->form->TemporaryFilePath(index);
        f->form.reset();
        for (const QString &path : paths) {
            // The size alone would also be 0 for a deleted file. The mode check below settles that
            // the file is still there, as a missing one has no permissions to report.
            QCOMPARE(QFileInfo(path).size(), 0);
            QCOMPARE(Mode(path), OwnerOnly);
        }
    }

    void loadsTheAccount_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("authenticate");
        QTest::addColumn<int>("security");
        QTest::newRow("host name shown") << Account << "mail.example.com"
                                         << "587" << true << 2;
        // With an empty hostname the host field falls back to the ip. The missing authenticate and
        // security keys read as off and as index 0.
        QTest::newRow("address without a host name")
            << QByteArray("[General]\nhostname=\nip=10.0.0.7\nport=25\n") << "10.0.0.7"
            << "25" << false << 0;
        // A stored 5 has no entry in the box, so nothing is selected and the index is -1. This
        // differs from a missing key, which selects entry 0.
        QTest::newRow("encryption outside the box")
            << QByteArray("[General]\nhostname=h\nsecurity=5\n") << "h"
            << "" << false << -1;
        QTest::newRow("nothing stored") << QByteArray() << ""
                                        << "" << false << 0;
    }

    void loadsTheAccount()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(bool, authenticate);
        QFETCH(int, security);
        // Loading has to replace what was in the field before, even where the file has no username
        // key. Without this text, a load that skipped missing keys would pass unnoticed.
        f->Child<QLineEdit>("leUserName")->setText(QStringLiteral("left over"));
        f->WriteTemporary(0, file);
        f->form->UpdateFromTempFiles();
        QCOMPARE(f->Child<QLineEdit>("leHostname")->text(), host);
        QCOMPARE(f->Child<QLineEdit>("lePort")->text(), port);
        QCOMPARE(f->Child<QCheckBox>("cbAuthenticate")->isChecked(), authenticate);
        QCOMPARE(f->Child<QComboBox>("cbSecurity")->currentIndex(), security);
        // Among the rows, just the one using Account has a username, so the expected text is
        // derived from the file and needs no column.
        QCOMPARE(f->Child<QLineEdit>("leUserName")->text(),
                 file.contains("username") ? "kiosk" : QString());
        QVERIFY(!f->Child<QCheckBox>("cbUseDefault")->isChecked());
        QVERIFY(f->Child<QWidget>("mainSettingsFrame")->isEnabled());
    }

    // As the settings library reads them, and as the kiosk means them: a flag reads as what it
    // says, a number and a name without the blanks.
    void blanksAroundTheEqualsAreNotPartOfKeyOrValue_data()
    {
        QTest::addColumn<int>("file");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("mail"); // whose details show it; -1 for the page itself
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("shown");
        QTest::newRow("port") << 0 << QByteArray("port = 587") << -1 << "lePort"
                              << "587";
        QTest::newRow("user name") << 0 << QByteArray("username = desk") << -1 << "leUserName"
                                   << "desk";
        // A tab before the value and a blank after it are dropped for display. The host is a
        // numeric address, so storing it needs no name lookup.
        QTest::newRow("host") << 0 << QByteArray("hostname =\t127.0.0.1 ") << -1 << "leHostname"
                              << "127.0.0.1";
        QTest::newRow("authenticate off")
            << 0 << QByteArray("authenticate = false") << -1 << "cbAuthenticate"
            << "false";
        QTest::newRow("own account")
            << 0 << QByteArray("usedefault = false") << -1 << "cbUseDefault"
            << "false";
        // The key has to be read for this to pass: without htmlBody the box is checked, as the
        // over-limit tests show, so a flag lost to the blanks would show "true".
        QTest::newRow("no HTML report")
            << 1 << QByteArray("htmlBody = false") << -1 << "cbOverLimitHTMLReport"
            << "false";
        // Here file 1 goes with panel 0, and in the next row file 2 with panel 1. The sender and
        // subject fields exist once per panel, so the row must say which panel to search.
        QTest::newRow("sender") << 1 << QByteArray("from = kiosk@example.com") << 0 << "leFrom"
                                << "kiosk@example.com";
        // Quotes and the comma inside the value belong to the subject; just the outer blanks go.
        QTest::newRow("subject") << 2 << QByteArray("subject = Daily log, \"all\" ") << 1
                                 << "leSubject"
                                 << "Daily log, \"all\"";
        QTest::newRow("period") << 2 << QByteArray("period = monthly") << -1
                                << "cbLogDownloadFrequency"
                                << "monthly";
        QTest::newRow("time of day")
            << 2 << QByteArray("timeOfDay = 0730") << -1 << "teLogDownloadTime"
            << "0730";
        // The box displays its own wording for the stored "Inline", so the expected text differs
        // from the value in the line.
        QTest::newRow("format") << 2 << QByteArray("format = Inline") << -1 << "cbLogFormat"
                                << "HTML Table";
        QTest::newRow("no signatures")
            << 3 << QByteArray("signatures = false") << -1 << "cbFormalSignature"
            << "false";
    }

    void blanksAroundTheEqualsAreNotPartOfKeyOrValue()
    {
        QFETCH(int, file);
        QFETCH(QByteArray, line);
        QFETCH(int, mail);
        QFETCH(QString, widget);
        QFETCH(QString, shown);
        f->WriteTemporary(file, "[General]\n" + line + "\n");
        f->form->UpdateFromTempFiles();
        // The detail fields share their object names between the panels. Searching the whole page
        // for "leFrom" could return the field of another mail.
        const QWidget *page = mail < 0 ? static_cast<QWidget *>(f->form.get()) : f->Details(mail);
        QCOMPARE(Shown(page->findChild<QWidget *>(widget)), shown);

        // Stored back unedited, the line stays as the technician wrote it.
        f->form->UpdateToTempFiles();
        // The line breaks on both sides make this a match of the whole line, including a trailing
        // blank such as the one in the host row.
        QVERIFY2(f->Temporary(file).contains("\n" + line + "\n"), f->Temporary(file).constData());
    }

    // Storing resolves the host; what does not resolve is stored as an empty address.
    void storesTheAccountWithTheResolvedAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("result");
        QTest::newRow("dotted") << "127.0.0.1"
                                << "127.0.0.1"
                                << "Resolved to IP 127.0.0.1";
        QTest::newRow("dotted with zeros") << "127.000.0.01"
                                           << "127.0.0.1"
                                           << "Resolved to IP 127.0.0.1";
        QTest::newRow("empty") << ""
                               << ""
                               << "Unable to resolve, stored without an IP";
    }

    void storesTheAccountWithTheResolvedAddress()
    {
        QFETCH(QString, host);
        QFETCH(QString, ip);
        QFETCH(QString, result);
        f->Child<QLineEdit>("leHostname")->setText(host);
        f->Child<QLineEdit>("lePort")->setText(QStringLiteral("2525"));
        f->Child<QLineEdit>("leUserName")->setText(QStringLiteral("kiosk"));
        // These characters can act as separators or comment signs in INI files, so the password
        // shows whether a value is stored and read back whole.
        f->Child<QLineEdit>("lePassword")->setText(QStringLiteral("p=w;d,x"));
        f->Child<QComboBox>("cbSecurity")->setCurrentIndex(1);
        // The signal must come once per store, also in the row with an empty host.
        QSignalSpy started(f->form.get(), &EmailFormFixture::TForm::CommsStarted);
        f->form->UpdateToTempFiles();
        QCOMPARE(started.count(), 1);
        QCOMPARE(f->Child<QLabel>("lDNSResult")->text(), result);
        // The whole object is compared, so a key too many fails as well as a wrong one. Encryption
        // is stored as the index in the box, here 1, and the untouched boxes are stored as
        // "false".
        QCOMPARE(f->TemporaryKeys(0), (QJsonObject{{"hostname", host},
                                                   {"ip", ip},
                                                   {"port", "2525"},
                                                   {"username", "kiosk"},
                                                   {"password", "p=w;d,x"},
                                                   {"authenticate", "false"},
                                                   {"security", "1"},
                                                   {"usedefault", "false"}}));
    }

    void localhostResolves()
    {
        f->Child<QLineEdit>("leHostname")->setText(QStringLiteral("localhost"));
        f->form->UpdateToTempFiles();
        const QString ip = f->TemporaryKeys(0).value(QStringLiteral("ip")).toString();
        QVERIFY2(QHostAddress(ip).isLoopback(), qPrintable(ip));
        QCOMPARE(f->Child<QLabel>("lDNSResult")->text(), QStringLiteral("Resolved to IP ") + ip);
    }

    // The box has no entry for 5 and stands at -1. Storing that index would overwrite a value the
    // page merely cannot show, so the original has to be written back.
    void encryptionOutsideTheBoxKeepsItsStoredValue()
    {
        f->WriteTemporary(0, "[General]\nhostname=127.0.0.1\nsecurity=5\n");
        f->form->UpdateFromTempFiles();
        f->form->UpdateToTempFiles();
        QCOMPARE(f->TemporaryKeys(0).value(QStringLiteral("security")).toString(),
                 QStringLiteral("5"));
    }

    void defaultRelayStoresOnlyItsSwitchAndSender()
    {
        f->WriteTemporary(0, Account);
        for (int index = 1; index <= 3; ++index)
            f->WriteTemporary(index, "[General]\nfrom=kiosk@example.com\nenabled=true\n");
        f->form->UpdateFromTempFiles();
        // Taken before the switch is set, because the switch empties the account fields on the
        // page. It is the reference for what must still be in the file after the store.
        const QJsonObject account = f->TemporaryKeys(0);
        f->Child<QCheckBox>("cbUseDefault")->setChecked(true);
        QCOMPARE(f->Child<QLineEdit>("leHostname")->text(), QString());
        QVERIFY(!f->Child<QWidget>("mainSettingsFrame")->isEnabled());
        for (int mail = 0; mail < 3; ++mail) {
            QCOMPARE(f->DetailsChild<QLineEdit>(mail, "leFrom")->text(), QString());
            QVERIFY(!f->DetailsChild<QLineEdit>(mail, "leFrom")->isEnabled());
        }

        f->form->UpdateToTempFiles();
        QJsonObject expected = account;
        expected.insert(QStringLiteral("usedefault"), QStringLiteral("true"));
        QCOMPARE(f->TemporaryKeys(0), expected);
        QCOMPARE(f->Child<QLabel>("lDNSResult")->text(), QString());
        const QString sender = f->settings->settings->DefaultEmailSender();
        // Guards the loop below: an empty default sender would let it pass with empty from keys.
        QVERIFY(IsValidEmailAddress(sender));
        for (int index = 1; index <= 3; ++index)
            QCOMPARE(f->TemporaryKeys(index).value(QStringLiteral("from")).toString(), sender);
    }

    void loadingTheDefaultRelayEmptiesTheSenders()
    {
        // Copied first, as Account is constant and replace() changes the array it is called on.
        f->WriteTemporary(0, QByteArray(Account).replace("usedefault=false", "usedefault=true"));
        for (int index = 1; index <= 3; ++index)
            f->WriteTemporary(index, "[General]\nfrom=relay@example.com\n");
        f->form->UpdateFromTempFiles();
        QVERIFY(f->Child<QCheckBox>("cbUseDefault")->isChecked());
        QVERIFY(!f->Child<QWidget>("mainSettingsFrame")->isEnabled());
        for (const char *field : {"leHostname", "lePort", "leUserName", "lePassword"})
            QCOMPARE(f->Child<QLineEdit>(field)->text(), QString());
        for (int index = 1; index <= 3; ++index) {
            // Read without a store in between, so loading itself has removed the old sender from
            // the temporary files. The comparison accepts an empty key as well as a missing one.
            QCOMPARE(f->TemporaryKeys(index).value(QStringLiteral("from")).toString(), QString());
            QCOMPARE(f->DetailsChild<QLineEdit>(index - 1, "leFrom")->text(), QString());
            QVERIFY(!f->DetailsChild<QLineEdit>(index - 1, "leFrom")->isEnabled());
        }

        // Back to the own account: the stored one shows again.
        f->Child<QCheckBox>("cbUseDefault")->setChecked(false);
        QVERIFY(f->Child<QWidget>("mainSettingsFrame")->isEnabled());
        // The values come back although the fields were blank a moment ago, so switching to the
        // relay must not discard the stored account.
        QCOMPARE(f->Child<QLineEdit>("leHostname")->text(), QStringLiteral("mail.example.com"));
        QCOMPARE(f->Child<QLineEdit>("lePassword")->text(), QStringLiteral("s3cret"));
        for (int mail = 0; mail < 3; ++mail)
            QVERIFY(f->DetailsChild<QLineEdit>(mail, "leFrom")->isEnabled());
    }

    void presetsFillTheAccount_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("security");
        QTest::newRow("Gmail") << "pConfigureGmail"
                               << "smtp.gmail.com"
                               << "465" << 1;
        QTest::newRow("Outlook") << "pConfigureOutlook"
                                 << "smtp-mail.outlook.com"
                                 << "587" << 2;
        QTest::newRow("Yahoo") << "pConfigureYahoo"
                               << "smtp.mail.yahoo.com"
                               << "465" << 1;
    }

    void presetsFillTheAccount()
    {
        QFETCH(QString, button);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(int, security);
        // The label gets a known text, so the star at the end can be seen to come from the button.
        // A preset changes several fields, yet a single star is expected.
        f->Child<QLabel>("lSource")->setText(QStringLiteral("Folder"));
        f->Click(button.toLatin1().constData());
        QCOMPARE(f->Child<QLineEdit>("leHostname")->text(), host);
        QCOMPARE(f->Child<QLineEdit>("lePort")->text(), port);
        QCOMPARE(f->Child<QComboBox>("cbSecurity")->currentIndex(), security);
        QVERIFY(f->Child<QCheckBox>("cbAuthenticate")->isChecked());
        QCOMPARE(f->Source(), QStringLiteral("Folder*"));
    }

    // The box shows the held limit in the utility's unit; only a change by the user replaces it.
    void overLimitLimitInTheUtilitysUnit_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<double>("shown");
        QTest::addColumn<int>("decimals");
        // A negative value means that the user leaves the box alone; a limit cannot be negative,
        // as the box starts at 0.
        QTest::addColumn<double>("entered");
        QTest::addColumn<QString>("stored");
        // The stored number is in the kiosk's own scale: 3520 is 0.080 g/100ml, or 44000 per
        // g/100ml.
        QTest::newRow("g/100ml unedited") << 0 << "3520" << 0.080 << 3 << -1.0 << "3520";
        // 3520 is 0.352 mg/L, shown as 0.35. Reading the box back would give about 3500, so an
        // unedited limit has to be stored from the held value.
        QTest::newRow("mg/L unedited") << 9 << "3520" << 0.35 << 2 << -1.0 << "3520";
        // 0.09 times 44000 gives 3960.
        QTest::newRow("g/100ml edited") << 0 << "3520" << 0.080 << 3 << 0.09 << "3960";
        QTest::newRow("ug/L edited") << 7 << "3520" << 352.0 << 0 << 400.0 << "4000";
        // 20000 would be about 0.45 g/100ml, above the box's maximum of 0.3, so the box stops
        // there. The stored limit must not be lowered by merely showing it.
        QTest::newRow("above the range unedited") << 0 << "20000" << 0.3 << 3 << -1.0 << "20000";
        QTest::newRow("missing") << 0 << "" << 0.0 << 3 << -1.0 << "0";
        // The fraction is dropped on storing even without an edit, so 3520.9 becomes 3520. The
        // box, with no decimals in this unit, shows 352.
        QTest::newRow("fraction truncated") << 7 << "3520.9" << 352.09 << 0 << -1.0 << "3520";
    }

    void overLimitLimitInTheUtilitysUnit()
    {
        QFETCH(int, unit);
        QFETCH(QString, limit);
        QFETCH(double, shown);
        QFETCH(int, decimals);
        QFETCH(double, entered);
        QFETCH(QString, stored);
        f->settings->settings->SetUnitsOfMeasure(TUnitsOfMeasure(uint8_t(unit)));
        // The page is told of the unit before the file is loaded, so decimals, step and range
        // already fit when the limit arrives.
        f->form->UnitsOfMeasureChanged();
        f->WriteTemporary(1, limit.isEmpty()
                                 ? QByteArray("[General]\nenabled=true\n")
                                 : "[General]\nenabled=true\nlimit=" + limit.toLatin1() + "\n");
        f->form->UpdateFromTempFiles();
        auto *box = f->Child<QDoubleSpinBox>("sbOverLimitValue");
        QCOMPARE(box->decimals(), decimals);
        // One step is one unit of the last decimal, for example 0.001 with three decimals.
        QCOMPARE(box->singleStep(), std::pow(10.0, -decimals));
        QCOMPARE(box->minimum(), 0.0);
        // The upper end is fixed at 13200 in the stored scale and converted, which is 0.3 in
        // g/100ml.
        QCOMPARE(box->maximum(), ToUnit(13200, uint8_t(unit)));
        // The expected number is rounded to the box's decimals first, so 352.09 with none becomes
        // 352. The tolerance absorbs binary rounding from the division.
        QVERIFY2(qAbs(box->value()
                      - std::round(shown * std::pow(10.0, decimals)) / std::pow(10.0, decimals))
                     < 1e-9,
                 qPrintable(QString::number(box->value())));
        QVERIFY(f->Child<QCheckBox>("cbOverLimitEnabled")->isChecked());
        // The file has no htmlBody key here, so a missing one counts as on.
        QVERIFY(f->Child<QCheckBox>("cbOverLimitHTMLReport")->isChecked());
        if (entered >= 0)
            box->setValue(entered);
        f->form->UpdateToTempFiles();
        QCOMPARE(f->TemporaryKeys(1).value(QStringLiteral("limit")).toString(), stored);
    }

    void changingTheUnitKeepsTheLimitAndMarksTheLabel()
    {
        f->settings->settings->SetUnitsOfMeasure(TUnitsOfMeasure(0));
        f->form->UnitsOfMeasureChanged();
        f->WriteTemporary(1, "[General]\nlimit=3520\n");
        f->form->UpdateFromTempFiles();
        auto *box = f->Child<QDoubleSpinBox>("sbOverLimitValue");
        QCOMPARE(box->text(), QStringLiteral("0.080"));
        // Set after loading, so the star checked below can come from nothing but the change of
        // unit, although no field was edited.
        f->Child<QLabel>("lSource")->setText(QStringLiteral("Folder"));

        f->settings->settings->SetUnitsOfMeasure(TUnitsOfMeasure(9));
        f->form->UnitsOfMeasureChanged();
        QCOMPARE(box->text(), QStringLiteral("0.35"));
        QCOMPARE(f->Source(), QStringLiteral("Folder*"));
        f->settings->settings->SetUnitsOfMeasure(TUnitsOfMeasure(0));
        f->form->UnitsOfMeasureChanged();
        QCOMPARE(box->text(), QStringLiteral("0.080"));
        f->form->UpdateToTempFiles();
        QCOMPARE(f->TemporaryKeys(1).value(QStringLiteral("limit")).toString(),
                 QStringLiteral("3520"));
    }

    // A limit the user entered survives a change of unit as entered, not as the coarser unit
    // shows it (0.09 g/100ml is 0.40 mg/L, which would read back as 3999).
    void anEnteredLimitSurvivesAChangeOfUnit()
    {
        // The unit is set explicitly, because the 0.09 entered next has a meaning just in
        // combination with it.
        f->settings->settings->SetUnitsOfMeasure(TUnitsOfMeasure(0));
        f->form->UnitsOfMeasureChanged();
        f->Child<QDoubleSpinBox>("sbOverLimitValue")->setValue(0.09);
        f->settings->settings->SetUnitsOfMeasure(TUnitsOfMeasure(9));
        f->form->UnitsOfMeasureChanged();
        QCOMPARE(f->Child<QDoubleSpinBox>("sbOverLimitValue")->text(), QStringLiteral("0.40"));
        f->form->UpdateToTempFiles();
        QCOMPARE(f->TemporaryKeys(1).value(QStringLiteral("limit")).toString(),
                 QStringLiteral("3960"));
    }

    void logMailSettings_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("period");
        QTest::addColumn<bool>("dayShown");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QJsonObject>("stored");
        // With nothing in the file, the defaults are shown and also written out by the store.
        QTest::newRow("defaults") << QByteArray() << "weekly" << true << 1 << 0 << "10:00"
                                  << QJsonObject{{"period", "weekly"},
                                                 {"day", "1"},
                                                 {"format", "CSV"},
                                                 {"timeOfDay", "1000"},
                                                 {"htmlBody", "true"}};
        // A day of 20 does not fit a week and is cut to 7. Unlike an unknown format or period, the
        // corrected day is what gets stored.
        QTest::newRow("weekly day clamped")
            << QByteArray("period=weekly\nday=20\n") << "weekly" << true << 7 << 0 << "10:00"
            << QJsonObject{{"day", "7"}};
        // The same 20 is valid here, so the range of the day has to follow the period that was
        // loaded.
        QTest::newRow("monthly day kept")
            << QByteArray("period=monthly\nday=20\n") << "monthly" << true << 20 << 0 << "10:00"
            << QJsonObject{{"day", "20"}};
        QTest::newRow("daily hides the day")
            << QByteArray("period=daily\n") << "daily" << false << 1 << 0 << "10:00"
            << QJsonObject{{"period", "daily"}};
        // It reads as "CSVInline" and is kept as the kiosk wrote it.
        QTest::newRow("format in lower case")
            << QByteArray("format=csvinline\n") << "weekly" << true << 1 << 2 << "10:00"
            << QJsonObject{{"format", "csvinline"}};
        // What the page cannot show is shown as the default and kept as the kiosk wrote it.
        QTest::newRow("unknown format") << QByteArray("format=PDF\n") << "weekly" << true << 1 << 0
                                        << "10:00" << QJsonObject{{"format", "PDF"}};
        QTest::newRow("unknown period")
            << QByteArray("period=fortnightly\nday=3\n") << "weekly" << true << 3 << 0 << "10:00"
            << QJsonObject{{"period", "fortnightly"}, {"day", "3"}};
        // The time must be four digits without a colon. This one cannot be read, so the page shows
        // 10:00 but leaves the text in the file.
        QTest::newRow("unreadable time of day")
            << QByteArray("timeOfDay=7:30\n") << "weekly" << true << 1 << 0 << "10:00"
            << QJsonObject{{"timeOfDay", "7:30"}};
        // Format index 1 stands for "Inline", as 0 does for "CSV" and 2 for "CSVInline".
        QTest::newRow("time of day")
            << QByteArray("timeOfDay=0730\nformat=Inline\n") << "weekly" << true << 1 << 1
            << "07:30" << QJsonObject{{"timeOfDay", "0730"}, {"format", "Inline"}};
        QTest::newRow("flags") << QByteArray("enabled=true\nclearLog=true\nhtmlBody=false\n")
                               << "weekly" << true << 1 << 0 << "10:00"
                               << QJsonObject{{"enabled", "true"},
                                              {"clearLog", "true"},
                                              {"htmlBody", "false"}};
    }

    void logMailSettings()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, period);
        QFETCH(bool, dayShown);
        QFETCH(int, day);
        QFETCH(int, format);
        QFETCH(QString, time);
        QFETCH(QJsonObject, stored);
        // Shown before: nothing of it may stay for the file loaded next.
        f->WriteTemporary(2, "[General]\nperiod=daily\ntimeOfDay=2359\nformat=Inline\nday=5\n");
        f->form->UpdateFromTempFiles();
        // Most rows leave out some of these keys. In the defaults row, a leftover would show as
        // daily or 23:59 where weekly and 10:00 are expected.
        f->WriteTemporary(2, "[General]\n" + file);
        f->form->UpdateFromTempFiles();
        QCOMPARE(f->Child<QComboBox>("cbLogDownloadFrequency")->currentText(), period);
        QCOMPARE(f->Child<QSpinBox>("sbLogDownloadDay")->isHidden(), !dayShown);
        QCOMPARE(f->Child<QLabel>("lOnDay")->isHidden(), !dayShown);
        QCOMPARE(f->Child<QSpinBox>("sbLogDownloadDay")->value(), day);
        QCOMPARE(f->Child<QComboBox>("cbLogFormat")->currentIndex(), format);
        QCOMPARE(f->Child<QTimeEdit>("teLogDownloadTime")->time().toString(QStringLiteral("HH:mm")),
                 time);

        f->form->UpdateToTempFiles();
        const QJsonObject keys = f->TemporaryKeys(2);
        // Each row names just the keys it cares about; other keys in the file are not compared.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            QCOMPARE(keys.value(it.key()).toString(), it.value().toString());

        // Once changed on the page, each is stored as shown.
        f->Child<QComboBox>("cbLogDownloadFrequency")->setCurrentText(QStringLiteral("monthly"));
        // Picks an entry other than the one shown, so this is a real change in each row. The
        // csvinline row goes from 2 to 1, the others go to 2.
        f->Child<QComboBox>("cbLogFormat")->setCurrentIndex(format == 2 ? 1 : 2);
        f->Child<QTimeEdit>("teLogDownloadTime")->setTime(QTime(6, 45));
        f->form->UpdateToTempFiles();
        const QJsonObject changed = f->TemporaryKeys(2);
        QCOMPARE(changed.value(QStringLiteral("period")).toString(), QStringLiteral("monthly"));
        QCOMPARE(changed.value(QStringLiteral("format")).toString(),
                 QLatin1String(format == 2 ? "Inline" : "CSVInline"));
        QCOMPARE(changed.value(QStringLiteral("timeOfDay")).toString(), QStringLiteral("0645"));
    }

    void formalTestFlags()
    {
        f->WriteTemporary(3, "[General]\nenabled=true\nsignatures=true\n");
        f->form->UpdateFromTempFiles();
        QVERIFY(f->Child<QCheckBox>("cbFormalEnabled")->isChecked());
        QVERIFY(f->Child<QCheckBox>("cbFormalSignature")->isChecked());
        // The witness key is missing from the file and reads as off, whereas the two keys that are
        // present read as on.
        QVERIFY(!f->Child<QCheckBox>("cbFormalWitness")->isChecked());
        f->Child<QCheckBox>("cbFormalWitness")->setChecked(true);
        f->form->UpdateToTempFiles();
        const QJsonObject keys = f->TemporaryKeys(3);
        QCOMPARE(keys.value(QStringLiteral("witness")).toString(), QStringLiteral("true"));
        QCOMPARE(keys.value(QStringLiteral("signatures")).toString(), QStringLiteral("true"));
    }

    // Edits mark the label once and say the page no longer shows the kiosk's configuration;
    // the boxes that do not mark leave it alone.
    void editsMarkTheSource_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<bool>("marks");
        QTest::newRow("host typed") << "leHostname" << true;
        QTest::newRow("authenticate") << "cbAuthenticate" << true;
        QTest::newRow("over-limit enabled") << "cbOverLimitEnabled" << true;
        QTest::newRow("log clear") << "cbLogDownloadClear" << true;
        QTest::newRow("day") << "sbLogDownloadDay" << true;
        QTest::newRow("format") << "cbLogFormat" << true;
        QTest::newRow("time") << "teLogDownloadTime" << true;
        QTest::newRow("html report") << "cbOverLimitHTMLReport" << false;
        QTest::newRow("formal witness") << "cbFormalWitness" << false;
        QTest::newRow("use default") << "cbUseDefault" << false;
    }

    void editsMarkTheSource()
    {
        QFETCH(QString, widget);
        QFETCH(bool, marks);
        // Done before the label is set, so whatever this change does to the label is overwritten
        // and cannot be taken for the effect of the widget under test.
        f->Child<QComboBox>("cbLogDownloadFrequency")->setCurrentIndex(2);
        f->Child<QLabel>("lSource")->setText(QStringLiteral("Folder"));
        QWidget *target = f->form->findChild<QWidget *>(widget);
        // Typing sends real key events, so the field reports an edit by the user; setText() would
        // not emit textEdited().
        if (auto *line = qobject_cast<QLineEdit *>(target))
            QTest::keyClicks(line, QStringLiteral("x"));
        else if (auto *box = qobject_cast<QCheckBox *>(target))
            box->toggle();
        else if (auto *spin = qobject_cast<QSpinBox *>(target))
            spin->setValue(spin->value() + 1);
        else if (auto *combo = qobject_cast<QComboBox *>(target))
            combo->setCurrentIndex(combo->currentIndex() + 1);
        else if (auto *time = qobject_cast<QTimeEdit *>(target))
            time->setTime(time->time().addSecs(60));
        QCOMPARE(f->Source(), marks ? QStringLiteral("Folder*") : QStringLiteral("Folder"));
    }
};

// QTEST_MAIN sets up the application object that widgets need before the tests run. The include
// below it is required because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestEmailConfigForm)
#include "tst_emailconfigform.moc"
