// The diagnostics page's clock, daylight-saving, network address and server certificate writes,
// against the emulated kiosk over loopback TCP.

#include "tests/diagnostics/pagefixture.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

// What a certificate file holds; the page sends it as it is, whatever it holds.
const QByteArray CertificateFile
    = "-----BEGIN CERTIFICATE-----\nMIIBtzCCAV2gAwIBAgIU\n-----END CERTIFICATE-----\n";

} // namespace

// Clicks the page's write buttons and checks what reached the emulated kiosk: its state, its
// request log, the form's signals and the dialogs that opened. One connected fixture serves the
// whole run, so the kiosk's settings, the card's files and the text in the editors carry over from
// row to row. Each test therefore sets the state it depends on before it clicks. Most comparisons
// follow click() directly, without waiting, so a write has to be complete when the click returns.
// QTRY_ macros are used where a value arrives with a later record.
class TestDiagnosticsWrites : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase() and released in cleanupTestCase(); Form() and Child() dereference
    // it unchecked, so they may be called only between the two.
    std::unique_ptr<PageFixture> fixture;

    TDiagnosticsForm *Form() const { return fixture->form.get(); }
    template <typename T>
    T *Child(const QString &name) const
    {
        return fixture->Child<T>(name);
    }

    // The kiosk's addresses fixed, not from DHCP, so that the address fields can be edited.
    void ShowFixedAddresses()
    {
        // Clears bit 27 and leaves the rest of the word alone: 0x2C118881 would become 0x24118881.
        // The daylight-saving test writes the whole word again with this bit set, so the address
        // tests call this in each row.
        fixture->state->SetConfigValue(39, fixture->state->ConfigValue(39) & ~0x8000000u);
        // The page has to read the changed word before its address fields follow it, so the
        // refresh comes before the form is made inactive.
        fixture->Refresh();
        Form()->SetActive(false);
    }

    void RefuseNextConfigRequest(const QString &text)
    {
        // The step matches on the CGI name alone, so a read of config.cgi would fit it as well as
        // a write. Arm it directly before the click that is meant to be refused.
        fixture->kiosk->Script(TEmulatorStep()
                                   .For("config.cgi")
                                   .Answering(TEmulatorAnswer::Failure("config.cgi", text)));
    }

    QString WriteFile(const QString &name, const QByteArray &bytes)
    {
        // Opening with WriteOnly truncates, so a file of the same name from an earlier row leaves
        // nothing behind. Empty content succeeds too, since write() returns 0 and that equals the
        // size.
        const QString path = fixture->dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        // The QFile is closed by its destructor on return, which flushes the bytes before the page
        // opens the path. A failure gives an empty path, which the dialog answerer would pass on
        // as a cancelled choice.
        return path;
    }

private slots:
    void initTestCase()
    {
        fixture = std::make_unique<PageFixture>();
        // The emulator has to be up before Connect(); its own error text is the useful one when it
        // is not.
        QVERIFY2(fixture->Ready(), qPrintable(fixture->kiosk->ErrorString()));
        QVERIFY(fixture->Connect());
    }

    void cleanupTestCase() { fixture.reset(); }

    // The tests count requests exactly, so each row starts with an empty log. Tests that refresh
    // the page or touch the card first clear it once more themselves.
    void init() { fixture->kiosk->ClearRequests(); }

    void cleanup()
    {
        // QtTest calls cleanup() after a failed row too, where QCOMPARE has returned early.
        // Without it an active form or a card error would spill into the next row.
        Form()->SetActive(false);
        fixture->card->SetCardError(QString());
    }

    void clockWrites_data()
    {
        QTest::addColumn<QString>("button");
        // Date and time are packed with two decimal digits to a byte, so the hex reads like the
        // clock. In the manual row 24 December 2025, 8:09:10 becomes 0x251224 and 0x080910, with
        // the year cut to 25.
        QTest::addColumn<quint32>("date");
        QTest::addColumn<quint32>("time");
        QTest::addColumn<bool>("calibrated");
        QTest::newRow("PC time and calibrate")
            << "pWritePCTimeCalibrate" << 0x260601u << 0x134530u << true;
        QTest::newRow("PC time") << "pWritePCTime" << 0x260601u << 0x134530u << false;
        QTest::newRow("manual time") << "pWriteManualTime" << 0x251224u << 0x080910u << false;
    }

    // The kiosk gets the date and time as they stand, with "dtCal" only when calibrating; the
    // next record puts the PC's time into the manual editor again.
    void clockWrites()
    {
        QFETCH(QString, button);
        QFETCH(quint32, date);
        QFETCH(quint32, time);
        QFETCH(bool, calibrated);
        auto *manual = Child<QDateTimeEdit>("dteManualDateTime");
        // Waits until a record has filled the editor. Setting the manual time earlier would let
        // that fill overwrite it.
        QTRY_COMPARE(manual->dateTime(), PageFixture::PinnedNow());
        // Differs from the pinned time on purpose: a PC time button that sent the editor's content
        // would be caught by the date and time comparisons.
        manual->setDateTime(QDateTime(QDate(2025, 12, 24), QTime(8, 9, 10)));
        QSignalSpy started(Form(), &TDiagnosticsForm::CommsStarted);
        QSignalSpy finished(Form(), &TDiagnosticsForm::CommsFinished);
        TScriptedDialogAnswerer answerer;

        Child<QPushButton>(qPrintable(button))->click();
        QCOMPARE(fixture->state->ClockDate(), date);
        QCOMPARE(fixture->state->ClockTime(), time);
        QCOMPARE(fixture->state->ClockCalibrated(), calibrated);
        // Date and time travel in one request, and the signals below must come exactly once for
        // it.
        QCOMPARE(fixture->Count("config.cgi?dateTime"), 1);
        QCOMPARE(started.size(), 1);
        QCOMPARE(finished.size(), 1);
        QVERIFY(answerer.Boxes().isEmpty());
        QTRY_COMPARE(manual->dateTime(), PageFixture::PinnedNow());
    }

    void compensationWrite()
    {
        QSignalSpy finished(Form(), &TDiagnosticsForm::CommsFinished);
        // Compares the text and not the value, because a spin box can show a blank or other text
        // while value() is already 0.
        QTRY_COMPARE(Child<QSpinBox>("sbRTCComp")->text(), QString("0"));
        // A negative value also shows that the sign survives the way to the kiosk.
        Child<QSpinBox>("sbRTCComp")->setValue(-250);
        Child<QPushButton>("pWriteRTCComp")->click();
        QCOMPARE(fixture->state->RtcCompensation(), -250);
        QCOMPARE(finished.size(), 1);
        // The editor is refilled from the kiosk's next record.
        QTRY_COMPARE(Child<QSpinBox>("sbRTCComp")->value(), 0);
    }

    void clockWriteFailureShowsTheKioskText_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        // Both rows get the same refusal from the kiosk; the words in front of it tell the user
        // which write failed.
        QTest::newRow("date and time") << "pWritePCTime"
                                       << "Date/Time Write error: Refused";
        QTest::newRow("compensation") << "pWriteRTCComp"
                                      << "RTC Compensation write failed: Refused";
    }

    void clockWriteFailureShowsTheKioskText()
    {
        QFETCH(QString, button);
        QFETCH(QString, text);
        QSignalSpy finished(Form(), &TDiagnosticsForm::CommsFinished);
        TScriptedDialogAnswerer answerer;
        // Armed after the answerer exists and right before the click, so the refusal meets the
        // button's request and the resulting box has something to answer it.
        RefuseNextConfigRequest("Refused");
        Child<QPushButton>(qPrintable(button))->click();
        QCOMPARE(answerer.Boxes().size(), 1);
        QCOMPARE(answerer.Boxes().first().title, QString("Comms Error"));
        QCOMPARE(answerer.Boxes().first().text, text);
        // The finished signal is due after a refusal as well, so a listener that reacted to the
        // start is not left waiting.
        QCOMPARE(finished.size(), 1);
    }

    void addressWrites_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("text");
        // The exact request expected. An empty text marks a row in which the page must send
        // nothing.
        QTest::addColumn<QString>("sent");
        QTest::newRow("address") << "leIPAddress"
                                 << "pWriteIP" << 67 << "10.0.0.1"
                                 << "config.cgi?setItem=67&value=167772161&write";
        // 4294967040 is above 2147483647, so this row would fail if the address went through a
        // signed 32-bit number.
        QTest::newRow("subnet") << "leIPSubnet"
                                << "pWriteSubnet" << 68 << "255.255.255.0"
                                << "config.cgi?setItem=68&value=4294967040&write";
        QTest::newRow("gateway") << "leIPGateway"
                                 << "pWriteGateway" << 69 << "192.168.1.1"
                                 << "config.cgi?setItem=69&value=3232235777&write";
        QTest::newRow("dns") << "leIPDNS"
                             << "pWriteDNS" << 99 << "8.8.4.4"
                             << "config.cgi?setItem=99&value=134743044&write";
        QTest::newRow("empty") << "leIPAddress"
                               << "pWriteIP" << 67 << ""
                               << "";
        QTest::newRow("three parts") << "leIPSubnet"
                                     << "pWriteSubnet" << 68 << "10.1.2"
                                     << "";
        QTest::newRow("part above 255") << "leIPDNS"
                                        << "pWriteDNS" << 99 << "10.1.2.256"
                                        << "";
    }

    void addressWrites()
    {
        QFETCH(QString, field);
        QFETCH(QString, button);
        QFETCH(int, item);
        QFETCH(QString, text);
        QFETCH(QString, sent);
        ShowFixedAddresses();
        // ShowFixedAddresses() refreshes the page, and requests from that must not enter the
        // counts below.
        fixture->kiosk->ClearRequests();
        const quint32 before = fixture->state->ConfigValue(item);
        QSignalSpy started(Form(), &TDiagnosticsForm::CommsStarted);
        TScriptedDialogAnswerer answerer;
        // QLineEdit's setText() is not held back by a validator, so incomplete or oversized
        // addresses do reach the button and its own check is what gets tested.
        Child<QLineEdit>(qPrintable(field))->setText(text);
        Child<QPushButton>(qPrintable(button))->click();
        QVERIFY(answerer.Boxes().isEmpty());
        // A rejected address is dropped silently: no box, no started signal, no config.cgi request
        // of any kind, and the item keeps its former value.
        if (sent.isEmpty()) {
            QCOMPARE(fixture->Count("config.cgi"), 0);
            QCOMPARE(started.size(), 0);
            QCOMPARE(fixture->state->ConfigValue(item), before);
            return;
        }
        // The two counts together say that the one request sent is the expected one, so setting
        // and committing are not split in two.
        QCOMPARE(fixture->Count("config.cgi"), 1);
        QCOMPARE(fixture->Count(sent), 1);
        QCOMPARE(fixture->state->CommittedConfigValue(item), QHostAddress(text).toIPv4Address());
    }

    void addressFieldsRefuseWhatCannotBecomeAnAddress_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("address") << "192.168.0.10"
                                 << "192.168.0.10";
        // Typing goes character by character, and a refused one is skipped while the rest go on.
        // Here 25 stands, and the 6 that would make 256 is dropped.
        QTest::newRow("fourth part above 255") << "10.0.0.256"
                                               << "10.0.0.25";
        QTest::newRow("first part above 255") << "300"
                                              << "30";
        // The colon is refused but the digits after it are not, so 8 and 0 join the last part: 1,
        // 18, 180.
        QTest::newRow("port") << "10.0.0.1:80"
                              << "10.0.0.180";
        QTest::newRow("letters") << "1a.2"
                                 << "1.2";
    }

    void addressFieldsRefuseWhatCannotBecomeAnAddress()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        ShowFixedAddresses();
        for (const char *name : {"leIPAddress", "leIPSubnet", "leIPGateway", "leIPDNS"}) {
            auto *edit = Child<QLineEdit>(name);
            // The fields still hold text from earlier rows or from the kiosk, and typing would
            // otherwise be added to it.
            edit->clear();
            QTest::keyClicks(edit, typed);
            QCOMPARE(edit->text(), kept);
        }
    }

    // The page sends its copy of the option word; the catalogue keeps the kiosk's current state
    // of every bit the granted level ("service") may not change.
    void daylightSavingKeepsTheBitsTheLoginMayNotChange_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void daylightSavingKeepsTheBitsTheLoginMayNotChange()
    {
        QFETCH(bool, checked);
        const quint32 daylight = 0x800000u;
        const quint32 factoryOnly = 0x100u;
        // Starts with the daylight bit opposite to the wanted state, so that one click reaches it.
        // The row "on" starts from 0x2C118981, the row "off" from 0x2C918981.
        const quint32 options = (0x2C118881u & ~daylight) | (checked ? 0u : daylight) | factoryOnly;
        fixture->state->SetConfigValue(39, options);
        fixture->Refresh();
        auto *box = Child<QCheckBox>("cbDaylightSavings");
        // The box follows the kiosk's record, so the click has to wait until the page has enabled
        // it.
        QTRY_VERIFY(box->isEnabled());
        QCOMPARE(box->isChecked(), !checked);
        // The kiosk drops the factory bit meanwhile; the page's copy still has it.
        fixture->state->SetConfigValue(39, options & ~factoryOnly);
        fixture->kiosk->ClearRequests();

        box->click();
        QCOMPARE(box->isChecked(), checked);
        // The factory bit is gone even though the page's copy still carried it: "on" must end at
        // 0x2C918881 and "off" at 0x2C118881.
        const quint32 expected = ((options & ~factoryOnly) & ~daylight) | (checked ? daylight : 0u);
        QCOMPARE(fixture->state->CommittedConfigValue(39), expected);
        // The write costs one read of the item, which supplies the kiosk's current bits for the
        // merge, and one set.
        QCOMPARE(fixture->Count("config.cgi?getItem=39"), 1);
        QCOMPARE(fixture->Count("config.cgi?setItem=39"), 1);
    }

    void certificateUpload_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("sent");
        QTest::newRow("certificate") << CertificateFile << true << true;
        QTest::newRow("any bytes go as they are")
            << QByteArray("not a certificate") << true << true;
        QTest::newRow("cancelled") << CertificateFile << false << false;
        // A file was chosen here, yet nothing may be sent, because it holds no bytes.
        QTest::newRow("empty file") << QByteArray() << true << false;
    }

    void certificateUpload()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, chosen);
        QFETCH(bool, sent);
        // Whether or not an earlier row left one.
        static_cast<void>(fixture->manager->FileRemove("sd://server.crt"));
        // The removal above is itself a request and would otherwise stay in the log.
        fixture->kiosk->ClearRequests();
        const QString path = WriteFile("server.crt", content);
        QVERIFY(!path.isEmpty());
        TScriptedDialogAnswerer answerer;
        // An empty path stands for a cancelled dialog.
        answerer.AnswerNextFile(chosen ? path : QString());
        QSignalSpy started(Form(), &TDiagnosticsForm::CommsStarted);

        Child<QPushButton>("pbServerCertificateSet")->click();
        QCOMPARE(answerer.FileDialogs().size(), 1);
        const TFileDialogRequest &request = answerer.FileDialogs().first().request;
        QCOMPARE(request.caption, QString("Select Certificate File"));
        QCOMPARE(request.directory, fixture->settings->ConfigsPath());
        QCOMPARE(request.filter, QString("Certificate Files (*.crt)"));
        QVERIFY(answerer.Boxes().isEmpty());
        // Unlike the clock writes, the certificate upload does not announce itself with
        // CommsStarted.
        QCOMPARE(started.size(), 0);
        // Tested as more than zero, not as one, since a file write may be split into several
        // FW.cgi requests.
        QCOMPARE(fixture->Count("FW.cgi") > 0, sent);
        QCOMPARE(fixture->card->HasFile("sd://server.crt"), sent);
        if (sent)
            QCOMPARE(fixture->card->File("sd://server.crt"), content);
    }

    // Setting and clearing both read the certificate back at the next tick of the current tab.
    void certificateClearedIsReadBackWhileTheTabIsCurrent()
    {
        fixture->card->AddFile("sd://server.crt", CertificateFile);
        fixture->Refresh();
        const QStringList shown = fixture->CertificateColumn(0);
        // Guards the test itself: if the table already showed the cleared text, the last
        // comparison would prove nothing.
        QVERIFY(shown != QStringList{"No Certificate loaded"});

        Form()->SetActive(false);
        TScriptedDialogAnswerer answerer;
        Child<QPushButton>("pbServerCertificateClear")->click();
        QVERIFY(answerer.Boxes().isEmpty());
        QCOMPARE(fixture->Count("FO.cgi"), 1);
        QVERIFY(!fixture->card->HasFile("sd://server.crt"));
        // With the tab not current, the tick leaves the table as it was, although the file is
        // already gone from the card.
        Form()->UpdateTimeout();
        QCOMPARE(fixture->CertificateColumn(0), shown);

        // Activating comes before the tick, since the read-back left pending by the clearing is
        // carried out by a tick of the current tab.
        Form()->SetActive(true);
        Form()->UpdateTimeout();
        QCOMPARE(fixture->CertificateColumn(0), QStringList{"No Certificate loaded"});
    }

    void certificateFailuresShowTheKioskText_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("set") << "pbServerCertificateSet";
        QTest::newRow("clear") << "pbServerCertificateClear";
    }

    void certificateFailuresShowTheKioskText()
    {
        QFETCH(QString, button);
        // The error holds for card requests until cleanup() sets an empty text again.
        fixture->card->SetCardError("SDCard Missing");
        TScriptedDialogAnswerer answerer;
        answerer.AnswerNextFile(WriteFile("server.crt", CertificateFile));
        Child<QPushButton>(qPrintable(button))->click();
        QCOMPARE(answerer.Boxes().size(), 1);
        QCOMPARE(answerer.Boxes().first().title, QString("Comms Error"));
        // The kiosk's text stands alone here, without the leading words that the clock writes put
        // before it.
        QCOMPARE(answerer.Boxes().first().text, QString("SDCard Missing"));
    }
};

// The page is made of widgets, so the test needs the QApplication that this macro creates.
QTEST_MAIN(TestDiagnosticsWrites)
#include "tst_diagnosticswrites.moc"
