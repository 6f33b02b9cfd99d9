// Requests that carry a password, a PIN or a shared key, failed by a kiosk that stays silent:
// the log names the request and its arguments and masks every secret value.

#include "comms/TCommsAPI.h"
#include "records/TConfigItem.h"
#include "records/kioskitems.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace Kestrova;

namespace {

// Each data row sends one request through a TCommsAPI to an emulated kiosk scripted to fall
// silent, then searches what was logged meanwhile. Before a row runs, init starts a new emulator
// and opens a link to it. The row picks the call to make, the log text expected and the secrets
// that must not appear. The messages gather in this file-level list, because a Qt message handler
// is a plain function with no object to write to, and they stay there for the checks once the
// capture has ended.
QStringList logged;
// Keeps the text alone and passes nothing on, so captured messages are missing from the test's
// normal output; a failing check prints them instead.
void Capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged << message;
}

// Installed for as long as it lives.
class LogCapture
{
public:
    // Installing a handler returns the one it replaces, which the destructor puts back. Clearing
    // here and not in the destructor gives each row an empty list yet leaves the messages readable
    // afterwards.
    LogCapture() : previous(qInstallMessageHandler(Capture)) { logged.clear(); }
    ~LogCapture() { qInstallMessageHandler(previous); }
    // A copy would put the previous handler back a second time.
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

private:
    QtMessageHandler previous;
};

// An SMTP account file, a server file and a user list as the pages upload them.
const QByteArray SmtpAccount = "[smtp]\r\nhostname=smtp.example.com\r\nip=127.0.0.1\r\nport=587\r\n"
                               "username=alerts@example.com\r\npassword=Sup3rSecretPw\r\n";
// The server row searches for two fragments of this key, one from each end, so a key cut between
// two pieces of the file can still be noticed.
const QByteArray ServerFile = "[server]\r\naddress=server.example.com\r\nport=443\r\n"
                              "sharedKey=U2hhcmVkS2V5T2ZUaGlzS2lvc2tBbmRTZXJ2ZXI=\r\n";
const QByteArray UserList = "10000001,73519,Jo,Smith,0\r\n10000002,40762,Al,Jones,0\r\n";

} // namespace

class TestSecretsInLog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TKioskEmulator> kiosk;
    // Declared after the kiosk, so it is destroyed first even without cleanup.
    std::unique_ptr<TCommsAPI> api;

private slots:
    void init()
    {
        kiosk = std::make_unique<TKioskEmulator>();
        QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
        api = std::make_unique<TCommsAPI>();
        TCommsManagerSettings settings(128, QString(), TCommsManagerSettings::LinkEthernet);
        settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        QVERIFY(api->SetConfig(settings));
        QVERIFY(api->OpenConnectionBlocking());
        // The kiosk's silence is all the test needs: no full time-out per request.
        api->SetReplyTimeout(200);
    }

    void cleanup()
    {
        // The link goes before the kiosk it is connected to.
        api.reset();
        kiosk.reset();
    }

    void failedRequestsAreLoggedWithSecretsMasked_data()
    {
        // Selects both the API call to make and the CGI the kiosk is silent on; a value the test
        // does not know falls through to the login.
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("item");     // of a configuration item's write
        QTest::addColumn<int>("answered"); // requests of the same CGI answered before the silence
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<QString>("shown");

        QTest::newRow("password") << "item" << int(ItemPassword) << 0 << QStringList{"73519"}
                                  << "config.cgi?setItem=9&value=***&write";
        QTest::newRow("distributor password")
            << "item" << int(ItemPasswordDistributor) << 0 << QStringList{"73519"}
            << "config.cgi?setItem=10&value=***&write";
        QTest::newRow("operator PIN") << "item" << int(ItemOperatorPIN) << 0 << QStringList{"73519"}
                                      << "config.cgi?setItem=14&value=***&write";
        QTest::newRow("service password")
            << "item" << int(ItemPasswordService) << 0 << QStringList{"73519"}
            << "config.cgi?setItem=88&value=***&write";
        // Not a secret: the failure is logged whole.
        QTest::newRow("units of measure") << "item" << int(ItemUnitsOfMeasure) << 0 << QStringList()
                                          << "config.cgi?setItem=6&value=10&write";
        QTest::newRow("SMTP account") << "smtp" << 0 << 0 << QStringList{"Sup3rSecretPw", "Sup3r"}
                                      << "FW.cgi?M=s&P=%5CEMAILS%5CEMAILCFG.TXT&D=***";
        // The first write is answered and the second meets the silence, so the failure logged is
        // that of a follow-on request, which has M=a and no path.
        QTest::newRow("server file, a later piece")
            << "server" << 0 << 1 << QStringList{"U2hhcmVkS2V5", "S2lvc2tBbmRTZXJ2ZXI"}
            << "FW.cgi?M=a&D=***";
        QTest::newRow("user list") << "users" << 0 << 0 << QStringList{"73519", "40762"}
                                   << "FW.cgi?M=s&P=sd%3A%5Cuserlist.txt&D=***";
        QTest::newRow("login answer")
            << "login" << 0 << 0 << QStringList{"48213"} << "login.cgi?hashed&password=***";
    }

    void failedRequestsAreLoggedWithSecretsMasked()
    {
        QFETCH(QString, request);
        QFETCH(int, item);
        QFETCH(int, answered);
        QFETCH(QStringList, secrets);
        QFETCH(QString, shown);
        const QString cgi = request == QLatin1String("item")    ? QStringLiteral("config.cgi")
                            : request == QLatin1String("login") ? QStringLiteral("login.cgi")
                                                                : QStringLiteral("FW.cgi");
        // One step serves one request, so the row's count of answered requests is used up before
        // the silent step below is reached.
        for (int i = 0; i < answered; ++i)
            kiosk->Script(TEmulatorStep().For(cgi));
        kiosk->Script(TEmulatorStep().For(cgi).SilentFromHere());

        bool failed = false;
        {
            // The inner block ends the capture before the checks start.
            const LogCapture capture;
            if (request == QLatin1String("item")) {
                // 73519 is the number the password and PIN rows list as their secret; 10 must
                // appear unmasked in the units row.
                const quint32 value = item == ItemUnitsOfMeasure ? 10 : 73519;
                failed
                    = !api->SetConfigItem(TConfigItem(quint32(item), value), true, false).Success();
            } else if (request == QLatin1String("smtp")) {
                failed
                    = !api->FileWrite(QStringLiteral("\\EMAILS\\EMAILCFG.TXT"), SmtpAccount, false)
                           .Success();
            } else if (request == QLatin1String("server")) {
                failed = !api->FileWrite(QStringLiteral("sd:\\SRVCFG.TXT"), ServerFile, false)
                              .Success();
            } else if (request == QLatin1String("users")) {
                failed = !api->FileWrite(QStringLiteral("sd:\\userlist.txt"), UserList, false)
                              .Success();
            } else {
                QString error;
                // A login that fails returns 0.
                failed = api->SendLogin(QStringLiteral("48213"), 64, error) == 0;
            }
        }
        // Checked first, because a request that succeeded would make the absence of secrets prove
        // little.
        QVERIFY(failed);

        // For the units row this gives "Command config.cgi?setItem=6&value=10&write failed: Failed
        // to send command (6)". Keep to a single arg call: a second one would take the %5 of an
        // encoded path for a place marker.
        const QString line
            = QStringLiteral("Command %1 failed: Failed to send command (6)").arg(shown);
        // The list's contains compares whole messages, so extra text around the expected line
        // fails too.
        QVERIFY2(logged.contains(line), qPrintable(logged.join('\n')));
        // A piece of a file's data is masked like the whole of it.
        const QRegularExpression data(QStringLiteral("[?&]D=(?!\\*\\*\\*)"));
        // Searches all captured messages, not just the failure line. "&D=***" passes, while D=
        // followed by anything else fails the row, even where the row lists no secrets.
        for (const QString &text : qAsConst(logged)) {
            QVERIFY2(!data.match(text).hasMatch(), qPrintable(text));
            for (const QString &secret : qAsConst(secrets)) {
                QVERIFY2(!text.contains(secret), qPrintable(text));
                // Covers a secret logged in its encoded form. The present ones are letters and
                // digits, which encode to themselves; one with reserved characters would differ.
                QVERIFY2(!text.contains(QString::fromLatin1(QUrl::toPercentEncoding(secret))),
                         qPrintable(text));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSecretsInLog)
#include "tst_secretsinlog.moc"
