// The diagnostics page logged in to the emulated kiosk over loopback TCP: what it reads and when,
// what it shows of the kiosk's configuration items and certificate, and the cursor-control keys.

#include "tests/diagnostics/pagefixture.h"

#include <QDateEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

// Drives the real page, held by a PageFixture, against the emulated kiosk, and judges it by the
// requests the kiosk recorded and by the text in the widgets. One fixture, logged in once by
// initTestCase, serves the whole run, so configuration values, card files and handlers set in one
// row are still there in the next. Only the request record is cleared before each row, and the tab
// is made inactive after it. Tests change the kiosk's state first, then call Refresh() or
// UpdateTimeout() and compare.
class TestDiagnosticsPolling : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PageFixture> page;

    // Borrowed from the fixture, so usable only between initTestCase and cleanupTestCase.
    TDiagnosticsForm *Form() const { return page->form.get(); }
    template <typename T>
    T *Child(const QString &name) const
    {
        return page->Child<T>(name);
    }
    QString Text(const QString &name) const { return page->Text(name); }

    // How many times the items, the certificate and the platform were read.
    QList<int> Reads() const
    {
        // The expected lists in the tests rely on this order. Counts run from the last
        // ClearRequests().
        return {page->Count("config.cgi?getAllItems"), page->Count("FR.cgi"),
                page->Count("diagnostics.cgi?platform")};
    }

private slots:
    void initTestCase()
    {
        page = std::make_unique<PageFixture>();
        // A failure here or in Connect() makes QtTest skip the test functions, as none could work
        // without the link.
        QVERIFY2(page->Ready(), qPrintable(page->kiosk->ErrorString()));
        QVERIFY(page->Connect());
    }

    // Runs even when initTestCase failed; resetting an empty pointer does nothing.
    void cleanupTestCase() { page.reset(); }

    // QtTest calls this before each data row too, so a row may compare absolute counts.
    void init() { page->kiosk->ClearRequests(); }

    void cleanup() { Form()->SetActive(false); }

    // Nothing is read while the tab is not current; after a login and after each return to the
    // tab the items, the certificate and the platform are read exactly once.
    void readsOnceAfterLoginAndEachReturnToTheTab()
    {
        // The tab current while the link opens.
        QVERIFY(page->Disconnect());
        // Set while the link is down, so the reads counted below can only come from the login.
        Form()->SetActive(true);
        page->kiosk->ClearRequests();
        QVERIFY(page->Connect());
        // QTRY_COMPARE stops at the first match and so shows that the reads happen; the plain
        // comparison two polls later shows that they are not repeated.
        QTRY_COMPARE(Reads(), QList<int>({1, 1, 1}));
        QVERIFY(page->WaitPolls(2));
        QCOMPARE(Reads(), QList<int>({1, 1, 1}));

        // Another tab while the link opens.
        Form()->SetActive(false);
        QVERIFY(page->Disconnect());
        page->kiosk->ClearRequests();
        QVERIFY(page->Connect());
        QVERIFY(page->WaitPolls(2));
        QCOMPARE(Reads(), QList<int>({0, 0, 0}));
        // The periodic e-mail query must stay silent as well, not just the reads made once.
        QCOMPARE(page->Count("email.cgi"), 0);

        // The counts were still 0 after the login, so the reads that follow are due to this call.
        Form()->SetActive(true);
        QTRY_COMPARE(Reads(), QList<int>({1, 1, 1}));
        QVERIFY(page->WaitPolls(2));
        QCOMPARE(Reads(), QList<int>({1, 1, 1}));

        Form()->SetActive(false);
        // The active tab has already polled, so the test compares with this count and not with 0.
        const int email = page->Count("email.cgi");
        QVERIFY(page->WaitPolls(2));
        QCOMPARE(page->Count("email.cgi"), email);
        QCOMPARE(Reads(), QList<int>({1, 1, 1}));

        Form()->SetActive(true);
        // Nothing was cleared since the last return, so one more read of each turns 1, 1, 1 into
        // 2, 2, 2.
        QTRY_COMPARE(Reads(), QList<int>({2, 2, 2}));
    }

    void emailResultIsPolledFromFirmware1_0805_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("kioskError");
        QTest::addColumn<bool>("polled");
        QTest::addColumn<QString>("shown");
        // The two versions sit on either side of the limit: 1.0804 must send nothing and leave the
        // label empty.
        QTest::newRow("1.0804") << "1.0804"
                                << "" << false << "";
        QTest::newRow("1.0805, sent") << "1.0805"
                                      << "" << true << "Email Sent Successfully";
        // Replaces the kiosk's e-mail handler for the rest of the run.
        QTest::newRow("1.0805, failed") << "1.0805"
                                        << "SMTP Timeout" << true << "SMTP Timeout";
    }

    void emailResultIsPolledFromFirmware1_0805()
    {
        QFETCH(QString, firmware);
        QFETCH(QString, kioskError);
        QFETCH(bool, polled);
        QFETCH(QString, shown);
        page->state->SetFirmware(firmware);
        // An empty error keeps the handler already in place, so the failing row has to stay last
        // in the table.
        if (!kioskError.isEmpty()) {
            page->kiosk->SetHandler("email.cgi", [kioskError](const TEmulatorRequest &request) {
                return TEmulatorAnswer::Failure(request.cgi, kioskError);
            });
        }
        // The page has to have learned the new version before the tick, or the row would test the
        // firmware of the row before.
        QTRY_COMPARE(Text("lFirmware"), firmware);
        page->Refresh();
        // Taken after Refresh(), so only the direct tick below can raise it. The comparison does
        // not wait, so the request must have reached the kiosk when UpdateTimeout() returns.
        const int before = page->Count("email.cgi?lastResult");
        Form()->UpdateTimeout();
        QCOMPARE(page->Count("email.cgi?lastResult") > before, polled);
        // The shorter name matches every e-mail request, so equal counts mean that nothing but
        // lastResult was asked for.
        QCOMPARE(page->Count("email.cgi"), page->Count("email.cgi?lastResult"));
        QCOMPARE(Text("lEmailConnectivity"), shown);
        // Later tests need a version that polls e-mail again; aWaitingTickIsNotStackedOn counts
        // such a request.
        page->state->SetFirmware("1.1000");
    }

    // Item values as the kiosk holds them, "index=value" separated by commas.
    void showsTheConfigurationItems_data()
    {
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("shown");
        // Dates are packed as two decimal digits per byte, year first: 1639188 is 0x190314, so
        // year 19, month 03, day 14.
        QTest::newRow("build date") << "0=1639188"
                                    << "lBuildDate"
                                    << "14/03/19";
        QTest::newRow("build date editor") << "0=1639188"
                                           << "deBuildDate"
                                           << "2019-03-14";
        QTest::newRow("no build date") << "0=0"
                                       << "lBuildDate"
                                       << "00/00/00";
        // A date editor cannot be blank, so it falls back to today. The row can name a fixed day
        // because the fixture pins the clock.
        QTest::newRow("no build date: editor today") << "0=0"
                                                     << "deBuildDate"
                                                     << "2026-06-01";
        QTest::newRow("calibration date") << "16=2359601"
                                          << "lCalibrationDate"
                                          << "31/01/24";
        // 2359856 is 0x240230: well-formed digits but no real day, so it is shown like a missing
        // date.
        QTest::newRow("service date, 30 February") << "48=2359856"
                                                   << "lServiceDate"
                                                   << "00/00/00";
        // Held in ten-thousandths: 12346 / 10000 = 1.2346. The gain below has the same raw value
        // but is held in thousandths, giving 12.346.
        QTest::newRow("cal factor") << "17=12346"
                                    << "lCalFactor"
                                    << "1.2346";
        QTest::newRow("cal factor editor") << "17=12346"
                                           << "dsbCalFactor"
                                           << "1.2346";
        QTest::newRow("short term gain") << "8=12346"
                                         << "lShortTermGain"
                                         << "12.346";
        // Held in tenths: 2084 / 10 = 208.4.
        QTest::newRow("gas ppm") << "1=2084"
                                 << "dsbGasPPM"
                                 << "208.4";
        // The address spans two items: 43981 is 0xABCD, the first two bytes, and 16909060 is
        // 0x01020304, the last four.
        QTest::newRow("mac") << "97=43981,98=16909060"
                             << "leMACAddress"
                             << "AB-CD-01-02-03-04";
        // Addresses are 32-bit numbers with the first octet in the highest byte: 167772161 is
        // 0x0A000001.
        QTest::newRow("address") << "67=167772161"
                                 << "leIPAddress"
                                 << "10.0.0.1";
        // 4294967040 is 0xFFFFFF00, too large for a signed int, hence toUInt() in the test.
        QTest::newRow("subnet") << "68=4294967040"
                                << "leIPSubnet"
                                << "255.255.255.0";
        QTest::newRow("gateway") << "69=3232235777"
                                 << "leIPGateway"
                                 << "192.168.1.1";
        QTest::newRow("dns") << "99=134743044"
                             << "leIPDNS"
                             << "8.8.4.4";
    }

    void showsTheConfigurationItems()
    {
        QFETCH(QString, items);
        QFETCH(QString, widget);
        QFETCH(QString, shown);
        // All pairs are stored before the single Refresh(), so both halves of the MAC address are
        // in place when the page reads them.
        for (const QString &pair : items.split(',')) {
            const QStringList parts = pair.split('=');
            page->state->SetConfigValue(parts.at(0).toInt(), parts.at(1).toUInt());
        }
        page->Refresh();
        // The cast gives null for anything but a date editor. Editors are compared by date, which
        // keeps the check independent of their display format.
        if (auto *date = qobject_cast<QDateEdit *>(Child<QWidget>(widget)))
            QCOMPARE(date->date().toString(Qt::ISODate), shown);
        else
            QCOMPARE(Text(widget), shown);
    }

    void dhcpDisablesTheAddressFields_data()
    {
        QTest::addColumn<bool>("dhcp");
        QTest::newRow("DHCP") << true;
        QTest::newRow("fixed addresses") << false;
    }

    void dhcpDisablesTheAddressFields()
    {
        QFETCH(bool, dhcp);
        const quint32 options = page->state->ConfigValue(39);
        // Bit 27 of item 39 is the DHCP switch; the other option bits keep their values.
        page->state->SetConfigValue(39, dhcp ? options | 0x8000000u : options & ~0x8000000u);
        page->Refresh();
        for (const char *name : {"leIPAddress", "leIPSubnet", "leIPGateway", "leIPDNS"})
            QCOMPARE(Child<QLineEdit>(name)->isEnabled(), !dhcp);
        // isVisibleTo() asks whether the button would show if the form did, so the check holds
        // even when the form is not on screen.
        for (const char *name : {"pWriteIP", "pWriteSubnet", "pWriteGateway", "pWriteDNS"})
            QCOMPARE(Child<QPushButton>(name)->isVisibleTo(Form()), !dhcp);
        // The MAC address is read-only in both modes.
        QVERIFY(!Child<QLineEdit>("leMACAddress")->isEnabled());
    }

    // The certificate file as the kiosk has it: none when the kiosk says it has no such file; a
    // read that fails otherwise says nothing of it.
    void showsTheKiosksCertificate_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("cardError");
        QTest::addColumn<QStringList>("names");
        // Has to come first: the later rows put the file on the card and nothing here takes it
        // off.
        QTest::newRow("no file") << QByteArray() << QString()
                                 << QStringList{"No Certificate loaded"};
        QTest::newRow("not a certificate")
            << QByteArray("not a certificate") << QString() << QStringList{"Certificate Invalid"};
        // The same bad content is on the card, but the card error must win, as the page cannot
        // judge a file it did not get.
        QTest::newRow("card not read") << QByteArray("not a certificate") << "SDCard Missing"
                                       << QStringList{"Certificate not read"};
    }

    void showsTheKiosksCertificate()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, cardError);
        QFETCH(QStringList, names);
        if (!content.isEmpty())
            page->card->AddFile("sd://server.crt", content);
        page->card->SetCardError(cardError);
        page->Refresh();
        QCOMPARE(page->CertificateColumn(0), names);
    }

    void arrowKeysReachTheKiosk_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("sent");
        // Each arrow has its own letter, and Shift turns it into the capital: left sends "c",
        // Shift+left "C".
        QTest::newRow("left") << int(Qt::Key_Left) << false << "c";
        QTest::newRow("up") << int(Qt::Key_Up) << false << "u";
        QTest::newRow("right") << int(Qt::Key_Right) << false << "e";
        QTest::newRow("down") << int(Qt::Key_Down) << false << "d";
        QTest::newRow("shift left") << int(Qt::Key_Left) << true << "C";
        QTest::newRow("shift down") << int(Qt::Key_Down) << true << "D";
        QTest::newRow("letter") << int(Qt::Key_A) << false << "";
        QTest::newRow("return") << int(Qt::Key_Return) << false << "";
    }

    void arrowKeysReachTheKiosk()
    {
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(QString, sent);
        // The kiosk's list of presses grows over the rows, so only the entries past this size
        // belong to this key.
        const QStringList before = page->state->ButtonsPressed();
        auto *field = Child<QLineEdit>("leCursorControl");
        QTest::keyClick(field, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        // Holds for the letter row too: the field swallows what is typed.
        QCOMPARE(field->text(), QString());
        QCOMPARE(page->state->ButtonsPressed().mid(before.size()),
                 sent.isEmpty() ? QStringList() : QStringList{sent});
        QCOMPARE(page->Count("diagnostics.cgi?button"), sent.isEmpty() ? 0 : 1);
    }

    // Ticks that come while a tick's request waits for the kiosk send nothing of their own.
    void aWaitingTickIsNotStackedOn()
    {
        page->Refresh();
        // Both steps delay an e-mail answer. The second would be used only by a further e-mail
        // request, the one that must not come.
        for (int i = 0; i < 2; ++i)
            page->kiosk->Script(TEmulatorStep().For("email.cgi").Delayed(1200));
        const int before = page->Count("email.cgi");
        Form()->UpdateTimeout();
        // One direct tick, so exactly one more request, although its answer took a while.
        QCOMPARE(page->Count("email.cgi"), before + 1);
    }
};

// Creates the QApplication the widgets need and runs the private slots. The moc output is included
// after the class because Q_OBJECT is used in a .cpp file.
QTEST_MAIN(TestDiagnosticsPolling)
#include "tst_diagnosticspolling.moc"
