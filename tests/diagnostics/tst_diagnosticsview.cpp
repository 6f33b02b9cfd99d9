// What the diagnostics page shows of the records the connection manager publishes and of the
// server certificate, its firmware link and its cursor-control field, without a link.

#include "foundation/sharedfunctions.h"
#include "tests/diagnostics/pagefixture.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QGroupBox>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

using TElements = QList<QPair<QString, QString>>;

// A diagnostics reply as the kiosk sends it: a plain record with the given elements.
TDiagnostics Diagnostics(const TElements &overrides)
{
    // A base record that the page accepts as valid, so a test names only the elements it is about.
    TElements elements = {{"Serial", "12345678"}, {"Firmware", "1.1000"}, {"Bootloader", "1.0003"},
                          {"Keypad", "48"},       {"Barometer", "0"},     {"dtCal30", "0"}};
    for (const auto &override : overrides) {
        // An element already in the base is replaced in place, so the XML never names it twice:
        // {"Firmware", "1.0512"} takes the place of 1.1000, while {"Pump", "1"} is appended.
        auto found
            = std::find_if(elements.begin(), elements.end(), [&override](const auto &element) {
                  return element.first == override.first;
              });
        if (found != elements.end())
            found->second = override.second;
        else
            elements << override;
    }
    QByteArray xml = "<diagnostics.cgi><success value=\"1\"/>";
    // Values go in unescaped, so test data must not contain XML markup characters such as & or <.
    for (const auto &element : elements)
        xml += "<" + element.first.toUtf8() + " value=\"" + element.second.toUtf8() + "\"/>";
    // Filled through FromXml(), so the tests cover the parsing of the kiosk's element names as
    // well as the display.
    TDiagnostics diagnostics;
    diagnostics.FromXml(xml + "</diagnostics.cgi>");
    return diagnostics;
}

// Only the serial and the coin count vary. An empty serial gives a record that is not valid, and
// -1 coins stands for a kiosk without a coin mechanism.
TStatus Status(const QString &serial, int coins)
{
    TStatus status;
    status.FromXml(
        QStringLiteral(
            "<status.cgi><success value=\"1\"/><Serial value=\"%1\"/>"
            "<ProcessState value=\"Idle\"/><TestCount value=\"42\"/><CoinCount value=\"%2\"/>"
            "</status.cgi>")
            .arg(serial)
            .arg(coins)
            .toUtf8());
    return status;
}

// Receives the URLs the desktop would open.
class tUrlSink : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by its name, given as a string, so it must stay a slot taking a
    // QUrl; a rename would not be caught when compiling.
    void Open(const QUrl &url) { opened << url; }
};

} // namespace

// Feeds hand-made diagnostics and status records and certificate bytes straight into the form and
// compares what its widgets then show. The fixture's kiosk is started but never logged in to, so
// any request it counts is an error. All tests share one form and what earlier ones left in it; a
// test that needs the state of a fresh connection therefore calls CommsDisconnected() first. The
// certificates are made once by the openssl program in a temporary directory.
class TestDiagnosticsView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PageFixture> page;
    // Removed with its content when the test object is destroyed. The bare file names in the tests
    // are relative to it.
    QTemporaryDir certificates;

    TDiagnosticsForm *Form() const { return page->form.get(); }
    template <typename T>
    T *Child(const QString &name) const
    {
        return page->Child<T>(name);
    }
    QString Text(const QString &name) const { return page->Text(name); }

    // Runs one openssl command in the certificate directory and gives true only if it started,
    // ended in time and returned 0. The program must be on the search path.
    bool OpenSsl(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(certificates.path());
        // The arguments go to the program without a shell, so a subject with spaces such as
        // "/O=Kestrova Test CA/CN=Test Root" stays one argument.
        process.start(QStringLiteral("openssl"), arguments);
        // waitForFinished() is false both when the program could not be started and when it ran
        // too long; a crash and an error code are told apart from success by the two checks after
        // it.
        if (!process.waitForFinished(KestrovaTest::Patient(5000))
            || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            // errorString() explains a program that did not start, the error output one that ran
            // and failed.
            qWarning().noquote() << process.errorString() << process.readAllStandardError();
            return false;
        }
        return true;
    }

    bool MakeKey(const QString &name)
    {
        // Writes a P-256 private key. -noout keeps the curve parameters out of the file, leaving
        // just the key.
        return OpenSsl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", name});
    }

    // Issuer and subject are the same here, which is what the page's self-signed case depends on.
    // Validity starts at the real time of the run, so the dates differ from run to run.
    bool MakeSelfSigned(const QString &key, const QString &subject, const QString &out)
    {
        return OpenSsl(
            {"req", "-x509", "-new", "-key", key, "-subj", subject, "-days", "30", "-out", out});
    }

    // Empty when the file cannot be read; the caller checks for that.
    QByteArray Certificate(const QString &name) const
    {
        QFile file(certificates.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        page = std::make_unique<PageFixture>();
        QVERIFY2(page->Ready(), qPrintable(page->kiosk->ErrorString()));

        // An authority, a certificate it issued, two self-signed ones (with and without a
        // common name) and one of them in DER.
        QVERIFY(certificates.isValid());
        // The order matters: the key signs the authority's certificate, and both are needed to
        // issue the kiosk's certificate below.
        QVERIFY(MakeKey("ca.key"));
        QVERIFY(MakeSelfSigned("ca.key", "/O=Kestrova Test CA/CN=Test Root", "ca.crt"));
        QVERIFY(MakeKey("kiosk.key"));
        // The request carries the kiosk's name and public key; the next command turns it into a
        // certificate signed by the authority, so its issuer and subject differ.
        QVERIFY(OpenSsl({"req", "-new", "-key", "kiosk.key", "-subj",
                         "/O=Kiosk Fleet/CN=kiosk.example", "-out", "kiosk.csr"}));
        QVERIFY(OpenSsl({"x509", "-req", "-in", "kiosk.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                         "-CAcreateserial", "-days", "30", "-out", "kiosk.crt"}));
        QVERIFY(MakeSelfSigned("kiosk.key", "/O=Self Org/CN=self.example", "self.crt"));
        QVERIFY(MakeSelfSigned("kiosk.key", "/O=Nameless Org", "noname.crt"));
        // The same certificate as self.crt, so the DER row differs from the self-signed row in its
        // encoding alone.
        QVERIFY(OpenSsl({"x509", "-in", "self.crt", "-outform", "DER", "-out", "self.der"}));
    }

    void cleanupTestCase() { page.reset(); }

    // The gates follow a change of firmware only.
    void firmwareGatesFollowAChangeOfFirmware()
    {
        auto *restart = Child<QPushButton>("pRestartUnit");
        auto *status = Child<QListWidget>("lwStatus");
        auto *statusTitle = Child<QLabel>("label_51");
        auto *daylight = Child<QCheckBox>("cbDaylightSavings");
        // At 1.0513 everything is on. At 1.0512 the daylight box goes off while restart stays on,
        // so the two gates have different limits.
        Form()->UpdateFormDiagnostics(Diagnostics({{"Firmware", "1.0513"}}));
        QVERIFY(restart->isEnabled() && status->isEnabled() && statusTitle->isEnabled());
        QVERIFY(daylight->isEnabled());

        Form()->UpdateFormDiagnostics(Diagnostics({{"Firmware", "1.0512"}}));
        QVERIFY(restart->isEnabled() && !daylight->isEnabled());

        // Switched on by hand against the gate. The same version again must leave it alone, which
        // shows that the gates are not worked out afresh for each record.
        daylight->setEnabled(true);
        Form()->UpdateFormDiagnostics(Diagnostics({{"Firmware", "1.0512"}}));
        QVERIFY(daylight->isEnabled());

        // A changed version applies the gates again, so the box switched on by hand goes off
        // together with the restart button and the status list.
        Form()->UpdateFormDiagnostics(Diagnostics({{"Firmware", "1.0510"}}));
        QVERIFY(!restart->isEnabled() && !status->isEnabled() && !statusTitle->isEnabled());
        QVERIFY(!daylight->isEnabled());
    }

    void showsTheDiagnosticsRecord_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("shown");
        // Codes 0 to 9 stand for the digits, as in the row for 7; 10 is the star and 11 the hash.
        // Codes beyond those, such as 48 and 12, show a single space, not an empty text.
        QTest::newRow("no key") << "Keypad"
                                << "48"
                                << "lKeypad"
                                << " ";
        QTest::newRow("key 7") << "Keypad"
                               << "7"
                               << "lKeypad"
                               << "7";
        QTest::newRow("key 10") << "Keypad"
                                << "10"
                                << "lKeypad"
                                << "*";
        QTest::newRow("key 11") << "Keypad"
                                << "11"
                                << "lKeypad"
                                << "#";
        QTest::newRow("key 12") << "Keypad"
                                << "12"
                                << "lKeypad"
                                << " ";
        // The kiosk sends tenths of a degree: 235 gives 23.5.
        QTest::newRow("temperature") << "PTemp"
                                     << "235"
                                     << "lTemperature"
                                     << "23.5 celsius";
        // Between -1 and 0 the whole part is 0 and has no sign of its own, so this row guards the
        // minus: -5 must give -0.5.
        QTest::newRow("temperature below 0") << "PTemp"
                                             << "-5"
                                             << "lTemperature"
                                             << "-0.5 celsius";
        QTest::newRow("barometer") << "Barometer"
                                   << "101325"
                                   << "lBarometer"
                                   << "101325 pascals";
        QTest::newRow("altitude") << "Altitude"
                                  << "120"
                                  << "lAltitude"
                                  << "120 metres";
        // The empty value replaces the base record's 1.0003.
        QTest::newRow("no bootloader") << "Bootloader"
                                       << ""
                                       << "lBootloader"
                                       << "Unknown";
        // The compensation is signed, so the minus has to survive parsing and display.
        QTest::newRow("compensation") << "dtCal30"
                                      << "-12"
                                      << "lRTCComp"
                                      << "-12 seconds per 30 days";
        QTest::newRow("log pointer") << "LogRecord"
                                     << "4711"
                                     << "lLogPointer"
                                     << "4711";
        QTest::newRow("fuel cell short") << "FCShort"
                                         << "1"
                                         << "lFuelCellShort"
                                         << "On";
        QTest::newRow("pump on") << "Pump"
                                 << "1"
                                 << "lPump"
                                 << "On";
        QTest::newRow("spare input off") << "SpareIn2"
                                         << "0"
                                         << "lSpareInput2"
                                         << "Off";
        QTest::newRow("coin sum") << "Coins"
                                  << "35"
                                  << "lCoinTestCount"
                                  << "35";
    }

    void showsTheDiagnosticsRecord()
    {
        QFETCH(QString, element);
        QFETCH(QString, value);
        QFETCH(QString, widget);
        QFETCH(QString, shown);
        // Each row sends a complete record in which one element differs, so the page takes it as
        // valid and reports the link as connected whatever the element.
        Form()->UpdateFormDiagnostics(Diagnostics({{element, value}}));
        QCOMPARE(Text(widget), shown);
        QCOMPARE(Text("lComms"), QString("Connected"));
    }

    // A record moves the switches without sending anything: only clicks do.
    void recordSetsTheSwitchesQuietly()
    {
        // A check box emits clicked() for a user's click but not for setChecked(), so a silent spy
        // shows that the record used the latter.
        QSignalSpy clicked(Child<QCheckBox>("cbPump"), &QCheckBox::clicked);
        Form()->UpdateFormDiagnostics(Diagnostics({{"Pump", "1"}, {"CoinInhibit", "1"}}));
        QVERIFY(Child<QCheckBox>("cbPump")->isChecked());
        QVERIFY(Child<QCheckBox>("cbCoinInhibit")->isChecked());
        // Both states are sent, so the test does not depend on how the boxes stood before.
        Form()->UpdateFormDiagnostics(Diagnostics({{"Pump", "0"}, {"CoinInhibit", "0"}}));
        QVERIFY(!Child<QCheckBox>("cbPump")->isChecked());
        QCOMPARE(clicked.size(), 0);
        // The count is never cleared in this class, so it also covers the tests that ran earlier.
        QCOMPARE(page->kiosk->RequestCount(), 0);
    }

    // The editors are filled by the first record after a (re)connection; the barometer editor
    // waits for a positive reading.
    void editorsRefillOnlyAfterAReconnection()
    {
        auto *manual = Child<QDateTimeEdit>("dteManualDateTime");
        auto *barometer = Child<QSpinBox>("sbBarometer");
        auto *compensation = Child<QSpinBox>("sbRTCComp");
        // Makes the next record the first one after a connection, whatever earlier tests sent.
        Form()->CommsDisconnected();
        // A date far from the pinned clock, so that the refill is visible.
        manual->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
        Form()->UpdateFormDiagnostics(Diagnostics({{"Barometer", "0"}, {"dtCal30", "5"}}));
        QCOMPARE(Text("leSerialNo"), page->serial);
        QCOMPARE(compensation->value(), 5);
        QCOMPARE(manual->dateTime(), PageFixture::PinnedNow());
        // Compared as text because a spin box always has a value(); only its text can be blank.
        QCOMPARE(barometer->text(), QString());

        // Stands for an edit by the user, which the following record must not overwrite.
        Child<QLineEdit>("leSerialNo")->setText("87654321");
        // The first positive pressure fills the barometer editor late, while the other editors
        // count as filled: the compensation stays 5 although the record says 9.
        Form()->UpdateFormDiagnostics(Diagnostics({{"Barometer", "101325"}, {"dtCal30", "9"}}));
        QCOMPARE(barometer->value(), 101325);
        QCOMPARE(Text("leSerialNo"), QString("87654321"));
        QCOMPARE(compensation->value(), 5);

        // Once filled, the barometer editor is the user's too, so 90000 survives a reading of
        // 101000.
        barometer->setValue(90000);
        Form()->UpdateFormDiagnostics(Diagnostics({{"Barometer", "101000"}}));
        QCOMPARE(barometer->value(), 90000);

        Form()->CommsDisconnected();
        QCOMPARE(Text("leSerialNo"), QString());
        QCOMPARE(barometer->text(), QString());
        // After the disconnection one record fills all of them again, the barometer included, as
        // its reading is positive this time.
        Form()->UpdateFormDiagnostics(Diagnostics({{"Barometer", "101000"}, {"dtCal30", "9"}}));
        QCOMPARE(Text("leSerialNo"), page->serial);
        QCOMPARE(compensation->value(), 9);
        QCOMPARE(barometer->value(), 101000);
    }

    // "Server Connected" locks the clock group until the kiosk clears it or the link closes; a
    // record that is not valid resets the live values as a disconnection does.
    void serverConnectionLocksTheClockGroup()
    {
        auto *clock = Child<QGroupBox>("gbDateTime");
        // 4 sets bit 2 of the status flags, the one that locks the group.
        Form()->UpdateFormDiagnostics(Diagnostics({{"StatusFlags", "4"}, {"Errors1", "1"}}));
        QVERIFY(!clock->isEnabled());
        // The expected number of lines comes from ErrorFlagNames(), so the test keeps up with
        // changes to its texts.
        QCOMPARE(Child<QListWidget>("lwErrors")->count(), ErrorFlagNames(1).size());
        Form()->UpdateFormDiagnostics(Diagnostics({{"StatusFlags", "0"}}));
        QVERIFY(clock->isEnabled());
        // Locked again, so that the release below can only come from the disconnection.
        Form()->UpdateFormDiagnostics(Diagnostics({{"StatusFlags", "4"}}));
        QVERIFY(!clock->isEnabled());
        Form()->CommsDisconnected();
        QVERIFY(clock->isEnabled());
        QCOMPARE(Text("lComms"), QString("Disconnected"));
        QCOMPARE(Child<QListWidget>("lwErrors")->count(), 0);

        // Lock and error are set once more, which gives the record that is not valid something to
        // reset.
        Form()->UpdateFormDiagnostics(Diagnostics({{"StatusFlags", "4"}, {"Errors1", "1"}}));
        QCOMPARE(Child<QListWidget>("lwErrors")->count(), ErrorFlagNames(1).size());
        // A default-constructed record has no serial or other content and is not valid.
        Form()->UpdateFormDiagnostics(TDiagnostics());
        QVERIFY(clock->isEnabled());
        QCOMPARE(Text("lComms"), QString("Disconnected"));
        QCOMPARE(Text("lFirmware"), QString());
        QCOMPARE(Child<QListWidget>("lwErrors")->count(), 0);
    }

    void showsTheStatusRecord_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("coins");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("coinTotal");
        QTest::newRow("coins") << "12345678" << 7 << "Idle"
                               << "7";
        // -1 is shown as NA and not as a number.
        QTest::newRow("no coin mechanism") << "12345678" << -1 << "Idle"
                                           << "NA";
        // An empty serial makes the record not valid: both labels must go blank although it
        // carries a state and 7 coins.
        QTest::newRow("not valid") << "" << 7 << ""
                                   << "";
    }

    void showsTheStatusRecord()
    {
        QFETCH(QString, serial);
        QFETCH(int, coins);
        QFETCH(QString, state);
        QFETCH(QString, coinTotal);
        // Puts Idle and 3 on the page first. Without it, blank labels in the last row could simply
        // be ones never filled.
        Form()->UpdateFormStatus(Status("12345678", 3));
        Form()->UpdateFormStatus(Status(serial, coins));
        QCOMPARE(Text("lState"), state);
        QCOMPARE(Text("lCoinTotal"), coinTotal);
    }

    void showsTheServerCertificate_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("names");
        // Lists only the leading values; the ones after them are dates, which depend on when the
        // test runs.
        QTest::addColumn<QStringList>("values");
        QTest::newRow("issued by an authority")
            << "kiosk.crt" << QStringList{"Issuer Org",  "Common Name", "Subject Org",
                                          "Common Name", "Valid From",  "Valid To"}
            << QStringList{"Kestrova Test CA", "Test Root", "Kiosk Fleet", "kiosk.example"};
        // The issuer lines are left out when the issuer is the subject itself.
        QTest::newRow("self-signed")
            << "self.crt" << QStringList{"Subject Org", "Common Name", "Valid From", "Valid To"}
            << QStringList{"Self Org", "self.example"};
        // Without a common name only the organisation is listed, with no validity dates either.
        QTest::newRow("no common name")
            << "noname.crt" << QStringList{"Subject Org"} << QStringList{"Nameless Org"};
        // Only PEM text is accepted, so a sound certificate in DER counts as invalid.
        QTest::newRow("DER encoded")
            << "self.der" << QStringList{"Certificate Invalid"} << QStringList{""};
        // PEM too, but holding a private key, so the right encoding alone is not enough.
        QTest::newRow("a key, not a certificate")
            << "ca.key" << QStringList{"Certificate Invalid"} << QStringList{""};
    }

    void showsTheServerCertificate()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, names);
        QFETCH(QStringList, values);
        const QByteArray bytes = Certificate(file);
        // Stops at a file that was not made or not readable, so such a failure is not blamed on
        // the page.
        QVERIFY(!bytes.isEmpty());
        Form()->ShowServerCertificate(bytes);
        QCOMPARE(page->CertificateColumn(0), names);
        const QStringList shown = page->CertificateColumn(1);
        // For kiosk.crt the first four of six values are compared here, and the loop below takes
        // the last two as dates. When no values are left, as for noname.crt, the loop does
        // nothing.
        QCOMPARE(shown.mid(0, values.size()), values);
        for (const QString &date : shown.mid(values.size()))
            QVERIFY2(QDateTime::fromString(date, Qt::TextDate).isValid(), qPrintable(date));

        // A disconnection forgets it.
        Form()->CommsDisconnected();
        QCOMPARE(page->CertificateColumn(0), QStringList{"No Certificate loaded"});
    }

    void firmwareLinkOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://example.invalid/firmware" << true;
        // The scheme is matched whatever its case; QUrl itself turns it into lower case.
        QTest::newRow("https") << "HTTPS://example.invalid/firmware" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://example.invalid/firmware" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        // A relative link has no scheme and is refused like the foreign ones.
        QTest::newRow("no scheme") << "firmware.html" << false;
    }

    void firmwareLinkOpensOnlyWebAddresses()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        tUrlSink sink;
        // The refused schemes get a handler as well, so a link opened by mistake is counted in the
        // sink and does not start a desktop program.
        const QStringList schemes = {"http", "https", "file", "ftp", "javascript"};
        for (const QString &scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &sink, "Open");
        auto *label = Child<QLabel>("lFirmwareLink");
        QCOMPARE(label->text(), QStringLiteral("Find the latest firmware <a href=\"%1\">here</a>.")
                                    .arg(FirmwarePageLink()));
        // Stands for a click on the label, with a link of the test's choosing in place of the one
        // it shows.
        emit label->linkActivated(link);
        // The sink is local, so the handlers pointing at it are removed before it goes out of
        // scope.
        for (const QString &scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(sink.opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(sink.opened.first(), QUrl(link));
    }

    // Typed keys never show in the field, and without a login nothing reaches the kiosk.
    void keysSendNothingWithoutALogin()
    {
        auto *field = Child<QLineEdit>("leCursorControl");
        // With a login this key would send a button press to the kiosk; the letters would send
        // nothing in either case.
        QTest::keyClick(field, Qt::Key_Left);
        QTest::keyClicks(field, "ab");
        QCOMPARE(field->text(), QString());
        QCOMPARE(page->kiosk->RequestCount(), 0);
    }

    // The factory buttons open one window of each kind, of its own, however often pressed.
    void factoryButtonsOpenOneWindowEach()
    {
        // Collects the titles of the visible windows without a parent. They are sorted because Qt
        // promises no order for topLevelWidgets(), and a title appears once per window, so a
        // duplicate window shows up.
        auto windows = [] {
            QStringList titles;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->isVisible() && !widget->parent())
                    titles << widget->windowTitle();
            titles.sort();
            return titles;
        };
        // Windows already open are part of the expected result, so they do not disturb the
        // comparison.
        const QStringList before = windows();
        // Each button is pressed twice in a row; a second window would add its title a second
        // time.
        for (const char *button : {"pMFC", "pMFC", "pQATests", "pQATests"}) {
            QVERIFY(Child<QPushButton>(button)->isEnabled());
            Child<QPushButton>(button)->click();
        }
        QStringList expected = before + QStringList({"MFC", "QA Tests"});
        // The two new titles were appended at the end, so the list needs sorting again to match
        // windows().
        expected.sort();
        QCOMPARE(windows(), expected);
    }
};

// The generated code included below also serves tUrlSink; it must be part of this file because
// that class is in an unnamed namespace.
QTEST_MAIN(TestDiagnosticsView)
#include "tst_diagnosticsview.moc"
