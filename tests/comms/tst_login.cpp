/*
 * Checks the kiosk login from XML scanning and level names up to whole exchanges, in which a
 * TCommsAPI fetches a challenge, sends back a computed answer and takes the level the kiosk names.
 * The API talks over a serial line or TCP to an emulator, whose challenge, user and configuration
 * values sit in a separate state object. These objects are built anew for each data row, so
 * recorded requests and scripted steps don't carry over. The exchange tests set what the kiosk
 * holds, call Connect() and then Login(), and compare the outcome with the request texts the kiosk
 * received.
 */
#include "comms/TCommsAPI.h"
#include "comms/TCommsBase.h"
#include "comms/accesslevel.h"
#include "records/TConfigItems.h"
#include "records/TStatus.h"
#include "tests/comms/loginfixture.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Kestrova;

// The answers below are worked out by hand from LoginFixture's constants: factory
// ((key - 1234) x 4321) XOR 0x5A5A, others ((PIN - 777) mod 65536) x (key + 999), both
// modulo 65536.
class TestLogin : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoginFixture> fixture;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TCommsAPI> api;

    // Needs the kiosk and api made by init(). Any link name other than "tcp" means the serial
    // line. The link is not opened if the settings are rejected, and opening sends no request of
    // its own: later comparisons of the whole request list rely on that.
    bool Connect(const QString &link, int accessLevel, const QString &pin)
    {
        TCommsManagerSettings settings(accessLevel, pin, TCommsManagerSettings::LinkComPort);
        if (link == QLatin1String("tcp")) {
            settings.SetLinkType(TCommsManagerSettings::LinkEthernet);
            settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        } else {
            settings.SetSerialPortName(kiosk->SerialPath());
        }
        return api->SetConfig(settings) && api->OpenConnectionBlocking();
    }

    // Gives the text of each request since init(), in the order received, so a test can check both
    // the sequence and that nothing extra was sent.
    QStringList Texts() const
    {
        QStringList texts;
        for (const TEmulatorRequest &request : kiosk->Requests())
            texts << request.text;
        return texts;
    }

private slots:
    // QtTest runs this before each data row, not just once per test function. If the emulator is
    // not ready, QVERIFY2 returns early with state and api still null, and QtTest then skips the
    // test function.
    void init()
    {
        fixture = std::make_unique<LoginFixture>();
        kiosk = std::make_unique<TKioskEmulator>();
        QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        // The emulated kiosk has to check answers with the same constants the expected numbers
        // were worked out from, otherwise a correct answer would be refused.
        state->SetLoginConstants(LoginFixture::Constants());
        api = std::make_unique<TCommsAPI>();
    }

    void cleanup()
    {
        // The API goes first, while the kiosk its link talks to still exists. The order after that
        // is neither the reverse of init() nor that of member destruction: both would release the
        // state before the kiosk.
        api.reset();
        // The kiosk's thread may still be answering a request with the state's handlers.
        kiosk.reset();
        state.reset();
        fixture.reset();
    }

    void scansTheValueOfTheLastElement_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("value");

        QTest::newRow("key")
            << "getKey"
            << QByteArray("<login.cgi><success value=\"1\"/><getKey value=\"5555\"/></login.cgi>")
            << "5555";
        QTest::newRow("level, last wins")
            << "password"
            << QByteArray("<l><password value=\"basic\"/><password value=\"service\"/></l>")
            << "service";
        QTest::newRow("server key")
            << "getServerKey" << QByteArray("<l><getServerKey value=\"abc\"/></l>") << "abc";
        QTest::newRow("no such element")
            << "getKey" << QByteArray("<l><success value=\"1\"/></l>") << "";
        QTest::newRow("name differs in case")
            << "getKey" << QByteArray("<l><GetKey value=\"1\"/></l>") << "";
        QTest::newRow("no value attribute keeps the earlier")
            << "password" << QByteArray("<l><password value=\"basic\"/><password/></l>") << "basic";
        // A value read before the XML breaks is kept, so a parse error later in the body does not
        // discard it. In the next row the break comes first and nothing is found.
        QTest::newRow("broken after the element")
            << "getKey" << QByteArray("<l><getKey value=\"77\"/><<<") << "77";
        QTest::newRow("broken before the element")
            << "getKey" << QByteArray("<l><<<getKey value=\"77\"/>") << "";
        QTest::newRow("empty body") << "getKey" << QByteArray() << "";
    }

    void scansTheValueOfTheLastElement()
    {
        QFETCH(QString, element);
        QFETCH(QByteArray, body);
        QFETCH(QString, value);
        QString found;
        // The element name selects the parser. Names other than getKey and password all go to
        // ParseGetServerKey, so a row for a new element needs its own branch here.
        if (element == QLatin1String("getKey"))
            found = TCommsAPI::ParseGetKey(body);
        else if (element == QLatin1String("password"))
            found = TCommsAPI::ParseLoginLevel(body);
        else
            found = TCommsAPI::ParseGetServerKey(body);
        // QString compares null and empty as equal, so the rows expecting "" accept either from a
        // parser.
        QCOMPARE(found, value);
    }

    // The match is exact and case-sensitive. An unknown or empty name gives 0, which is none of
    // the four real levels, so callers can tell it apart.
    void mapsLevelNamesExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("level");
        QTest::newRow("factory") << "factory" << 1;
        QTest::newRow("distributor") << "distributor" << 8;
        QTest::newRow("service") << "service" << 64;
        QTest::newRow("basic") << "basic" << 128;
        QTest::newRow("capital F") << "Factory" << 0;
        QTest::newRow("none") << "none" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void mapsLevelNamesExactly()
    {
        QFETCH(QString, name);
        QFETCH(int, level);
        QCOMPARE(AccessLevelFromName(name), level);
    }

    // A smaller number means more rights, from factory 1 to basic 128. The effective level is the
    // weaker of asked and granted, that is, the larger number.
    void grantsTheKioskLevelAndCapsTheEffectiveLevel_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("userLevel");
        QTest::addColumn<QString>("loginText");
        QTest::addColumn<int>("granted");
        QTest::addColumn<int>("effective");

        for (const QString &link : {QStringLiteral("serial"), QStringLiteral("tcp")}) {
            // Returns the QByteArray by value. The temporary lives until the end of the whole
            // newRow statement, so the constData() pointer stays valid for that call.
            const auto name = [&link](const char *row) {
                return (link + QLatin1Char(' ') + QLatin1String(row)).toLatin1();
            };
            // The factory answer depends on the challenge alone.
            QTest::newRow(name("factory").constData())
                << link << 1 << "9999"
                << "basic"
                << "login.cgi?factory&password=49051" << 1 << 1;
            // With challenge 5555 and PIN 4321 the answer is (4321 - 777) x (5555 + 999) = 3544 x
            // 6554 = 23227376, which is 27632 modulo 65536. The level is no part of the formula,
            // so the rows with this PIN share the number.
            QTest::newRow(name("distributor").constData())
                << link << 8 << "4321"
                << "distributor"
                << "login.cgi?hashed&password=27632" << 8 << 8;
            QTest::newRow(name("service").constData())
                << link << 64 << "4321"
                << "service"
                << "login.cgi?hashed&password=27632" << 64 << 64;
            QTest::newRow(name("basic").constData())
                << link << 128 << "4321"
                << "basic"
                << "login.cgi?hashed&password=27632" << 128 << 128;
            // Asked for 8 but granted 64: the kiosk's weaker level wins, so the effective level is
            // 64.
            QTest::newRow(name("granted less than asked").constData())
                << link << 8 << "4321"
                << "service"
                << "login.cgi?hashed&password=27632" << 64 << 64;
            // Asked for 128 but granted 8: the granted level is reported as it is, while the
            // effective level stays at the 128 asked for.
            QTest::newRow(name("granted more than asked").constData())
                << link << 128 << "4321"
                << "distributor"
                << "login.cgi?hashed&password=27632" << 8 << 128;
            // Only the PIN's low 16 bits count: 70000 answers as 4464.
            QTest::newRow(name("PIN above 65535").constData())
                << link << 64 << "70000"
                << "service"
                << "login.cgi?hashed&password=47350" << 64 << 64;
            // A PIN that is no number counts as 0. (0 - 777) modulo 65536 is 64759, and 64759 x
            // 6554 modulo 65536 is 19350. The test gives the kiosk the PIN "0" to match.
            QTest::newRow(name("PIN no number").constData())
                << link << 64 << "12ab"
                << "service"
                << "login.cgi?hashed&password=19350" << 64 << 64;
        }
    }

    void grantsTheKioskLevelAndCapsTheEffectiveLevel()
    {
        QFETCH(QString, link);
        QFETCH(int, asked);
        QFETCH(QString, pin);
        QFETCH(QString, userLevel);
        QFETCH(QString, loginText);
        QFETCH(int, granted);
        QFETCH(int, effective);

        // For factory this challenge gives (5555 - 1234) x 4321 = 18671041, which is 58817 modulo
        // 65536, and XOR 0x5A5A turns that into 49051.
        state->SetChallenge(QStringLiteral("5555"));
        // The kiosk knows the PIN as its low 16 bits, as the utility sends it.
        state->SetUser(pin == QLatin1String("12ab") ? QStringLiteral("0") : pin, userLevel);
        QVERIFY(Connect(link, asked, pin));

        // Starts with text in it, so the check below proves that a successful login clears the
        // string rather than leaving it alone.
        QString errorText = QStringLiteral("stale");
        QVERIFY(api->Login(errorText));
        QVERIFY(errorText.isEmpty());
        // Compares the whole list: exactly two requests, the challenge first and then the answer
        // computed from it.
        QCOMPARE(Texts(), QStringList({QStringLiteral("login.cgi?getKey"), loginText}));
        QCOMPARE(api->GrantedAccessLevel(), granted);
        QCOMPARE(api->EffectiveAccessLevel(), effective);

        // A closed link forgets the level.
        QVERIFY(api->CloseConnectionBlocking());
        QCOMPARE(api->GrantedAccessLevel(), kNoGrantedAccessLevel);
        // With no level granted, the effective level falls back to the one asked for in the
        // settings.
        QCOMPARE(api->EffectiveAccessLevel(), asked);
    }

    void writesTheAnswerWithoutLeadingZeros()
    {
        // Chosen to give a one-digit answer: (12751 - 1234) x 4321 is 23133 modulo 65536, or
        // 0x5A5D, and XOR 0x5A5A leaves 7. The PIN can be empty below because the factory answer
        // does not use it.
        state->SetChallenge(QStringLiteral("12751"));
        QVERIFY(Connect(QStringLiteral("serial"), 1, QString()));
        QString errorText;
        QVERIFY(api->Login(errorText));
        QCOMPARE(kiosk->LastRequest().text, QStringLiteral("login.cgi?factory&password=7"));
    }

    void refusesTheLogin_data()
    {
        QTest::addColumn<QString>("challenge");
        QTest::addColumn<QString>("kioskPin");
        QTest::addColumn<QString>("loginFailure");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("errorText");

        // The kiosk answers, but names no level: no error text.
        QTest::newRow("wrong PIN") << "5555"
                                   << "1111"
                                   << "" << 2 << "";
        // An empty challenge leaves nothing to compute an answer from, so Login() stops after the
        // first request.
        QTest::newRow("no challenge, nothing more sent") << ""
                                                         << "4321"
                                                         << "" << 1 << "";
        QTest::newRow("kiosk refuses with its text") << "5555"
                                                     << "4321"
                                                     << "Access Denied" << 2 << "Access Denied";
    }

    void refusesTheLogin()
    {
        QFETCH(QString, challenge);
        QFETCH(QString, kioskPin);
        QFETCH(QString, loginFailure);
        QFETCH(int, requests);
        QFETCH(QString, errorText);

        state->SetChallenge(challenge);
        state->SetUser(kioskPin, QStringLiteral("service"));
        if (!loginFailure.isEmpty()) {
            // The challenge goes through the handler, the login gets the failure.
            kiosk->Script(TEmulatorStep().For(QStringLiteral("login.cgi")));
            // Scripted steps are used up in order, one per matching request, so this one meets the
            // second login.cgi request. Without the plain step before it, the failure would hit
            // the challenge request instead.
            kiosk->Script(TEmulatorStep()
                              .For(QStringLiteral("login.cgi"))
                              .Answering(TEmulatorAnswer::Failure(QStringLiteral("login.cgi"),
                                                                  loginFailure)));
        }
        QVERIFY(Connect(QStringLiteral("tcp"), 64, QStringLiteral("4321")));

        QString text = QStringLiteral("stale");
        QVERIFY(!api->Login(text));
        QCOMPARE(text, errorText);
        QCOMPARE(kiosk->RequestCount(), requests);
        // A refused login leaves 0 rather than the 64 asked for. That differs from a closed link,
        // where the effective level returns to the one asked for.
        QCOMPARE(api->EffectiveAccessLevel(), 0);
    }

    // Connect() is left out on purpose: Login() has to pass on the link's error text and send
    // nothing.
    void failsWithTheLinkTextWhenNotConnected()
    {
        QString text;
        QVERIFY(!api->Login(text));
        QCOMPARE(text, QStringLiteral("Device not connected"));
        QCOMPARE(kiosk->RequestCount(), 0);
    }

    // The key is requested without a Login() beforehand. GetServerKey() has no error text to
    // return, so a refusal by the kiosk shows only as an empty string.
    void readsTheServerKey()
    {
        QVERIFY(Connect(QStringLiteral("serial"), 128, QString()));
        kiosk->Script(TEmulatorStep().Answering(TEmulatorAnswer::Xml(
            "<login.cgi><success value=\"1\"/><getServerKey value=\"k3y\"/></login.cgi>")));
        QCOMPARE(api->GetServerKey(), QStringLiteral("k3y"));
        QCOMPARE(kiosk->LastRequest().text, QStringLiteral("login.cgi?getServerKey"));
        kiosk->Script(TEmulatorStep().Answering(
            TEmulatorAnswer::Failure(QStringLiteral("login.cgi"), QStringLiteral("No"))));
        QCOMPARE(api->GetServerKey(), QString());
    }

    // Logged in at a level whose password is a configuration item, the program writes that
    // item as the System page does, and then one answer is late. Over TCP the link goes on on a
    // new connection, which the kiosk (one login per connection) logs in again with the
    // password it holds now: the value written when the kiosk took it, the value written and
    // then the old one when the outcome was unknown. Over the serial line the login goes on.
    // Either way the next request gets its own answer; a re-login the kiosk refuses after such
    // a write ends the link saying so.
    void loginFollowsThePasswordTheProgramWrote_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("item");
        // "taken", "write late" (the closing write's answer), "item late" (the item's own
        // answer, after the kiosk took it), "item lost" (it never reached the kiosk),
        // "neither" (the item's answer late, and the kiosk takes neither password at the
        // re-login).
        QTest::addColumn<QString>("write");
        QTest::addColumn<int>("logins");
        for (const QString &link : {QStringLiteral("tcp"), QStringLiteral("serial")}) {
            const bool tcp = link == QLatin1String("tcp");
            const QByteArray k = link.toLatin1() + ": ";
            // Each level is paired with the item that holds its password: 9 for basic, 10 for
            // distributor and 88 for service. Over TCP the second login is the one on the new
            // connection; over serial the first stays valid.
            QTest::newRow(k + "basic, item 9") << link << "basic" << 9 << "taken" << (tcp ? 2 : 1);
            QTest::newRow(k + "distributor, item 10")
                << link << "distributor" << 10 << "taken" << (tcp ? 2 : 1);
            QTest::newRow(k + "service, item 88")
                << link << "service" << 88 << "taken" << (tcp ? 2 : 1);
            QTest::newRow(k + "closing write late")
                << link << "basic" << 9 << "write late" << (tcp ? 2 : 1);
            QTest::newRow(k + "item's own answer late")
                << link << "basic" << 9 << "item late" << (tcp ? 2 : 1);
        }
        // The three logins are the first with 4321, then on the new connection 5678, which the
        // kiosk refuses because it never got the write, and then 4321 again, which it accepts.
        QTest::newRow("tcp: item never reached the kiosk") << "tcp"
                                                           << "basic" << 9 << "item lost" << 3;
        QTest::newRow("tcp: item's own answer late, kiosk takes neither")
            << "tcp"
            << "basic" << 9 << "neither" << 3;
    }

    void loginFollowsThePasswordTheProgramWrote()
    {
        QFETCH(QString, link);
        QFETCH(QString, level);
        QFETCH(int, item);
        QFETCH(QString, write);
        QFETCH(int, logins);
        constexpr int timeout = 300;
        // Must stay above the time-out: the answer arrives about 150 ms after the API has given
        // up, when it could be mistaken for the answer to the next request.
        constexpr int late = 450;
        const int bits = AccessLevelFromName(level);
        state->SetChallenge(QStringLiteral("5555"));
        state->SetUser(QStringLiteral("4321"), level);
        kiosk->SetLoginPerConnection(link == QLatin1String("tcp"));
        QVERIFY(Connect(link, bits, QStringLiteral("4321")));
        api->SetReplyTimeout(timeout);
        QString text;
        QVERIFY(api->Login(text));
        // Both spies are set up after the first login, so they count only what the write and the
        // steps after it cause.
        QSignalSpy errors(api.get(), &TCommsManager::Error);
        QSignalSpy told(api.get(), &TCommsAPI::LoginPasswordWritten);

        const quint32 before = state->ConfigValue(item);
        // A shared base that matches only the item's own request, not the closing write. The
        // branches below extend copies of it.
        const TEmulatorStep setItem = TEmulatorStep().For("config.cgi").Containing("setItem");
        if (write == QLatin1String("write late"))
            kiosk->Script(TEmulatorStep().For("config.cgi").Containing("?write").Delayed(late));
        else if (write == QLatin1String("item late") || write == QLatin1String("neither"))
            kiosk->Script(TEmulatorStep(setItem).Delayed(late));
        else if (write == QLatin1String("item lost"))
            kiosk->Script(TEmulatorStep(setItem).Silent());
        const TCommsManagerResult written
            = api->WriteConfigItems({TConfigItem(quint32(item), 5678)});
        // Success needs both the item's answer and the closing write's answer in time, so "write
        // late" fails here although the kiosk already holds the new value.
        QCOMPARE(written.Success(), write == QLatin1String("taken"));
        const bool applied = write != QLatin1String("item lost");
        QCOMPARE(state->ConfigValue(item), applied ? 5678u : before);
        // The signal comes exactly once per write, even when the write fails. Its flag tells
        // whether the item's own answer arrived: true for "write late", false for "item late",
        // "neither" and "item lost".
        QCOMPARE(told.count(), 1);
        const bool known = write == QLatin1String("taken") || write == QLatin1String("write late");
        QCOMPARE(told.first().at(0).toBool(), known);
        if (write == QLatin1String("neither"))
            state->SetUser(QStringLiteral("1111"), level);
        // As every save of the Setup page does: its password, the old one, goes to the link
        // settings. The session keeps what the kiosk holds.
        TCommsManagerSettings saved = api->Settings();
        saved.SetUserPin(QStringLiteral("4321"));
        QVERIFY(api->SetConfig(saved));

        // One late answer, unless the write had one, then the next request.
        if (write == QLatin1String("taken")) {
            // The successful write left the connection intact, so this late answer is what forces
            // the new connection over TCP. In the other rows the write itself already timed out.
            kiosk->Script(TEmulatorStep().For("status.cgi").Delayed(late));
            TStatus status;
            QVERIFY(!api->GetStatus(status).Success());
        }
        TConfigItem read{quint32(item)};
        // This read is where recovery shows: over TCP it needs a fresh login first, and over
        // serial it must not take the late answer as its own.
        const TCommsManagerResult next = api->GetConfigItem(read, quint32(item));
        int hashed = 0;
        // Counts over the whole session, so the login made before the write is included in the
        // expected number.
        for (const QString &request : Texts())
            hashed += request.startsWith(QLatin1String("login.cgi?hashed")) ? 1 : 0;
        QCOMPARE(hashed, logins);
        if (write == QLatin1String("neither")) {
            QVERIFY(!next.Success());
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first().at(0).toInt(), int(TCommsBase::ErrorLoginFailed));
            QCOMPARE(errors.first().at(1).toString(), TCommsAPI::ChangedPasswordText());
            // The error has to be there as soon as the read returns, but the link may finish
            // closing later, so this is polled.
            QTRY_VERIFY(!api->LinkOpenOrOpening());
            return;
        }
        QVERIFY2(next.Success(), qPrintable(next.ErrorString()));
        // When the item was lost, the old value must come back, which also shows that the write
        // was not silently repeated.
        QCOMPARE(read.UnsignedValue(), applied ? 5678u : before);
        QCOMPARE(api->GrantedAccessLevel(), bits);
        QCOMPARE(errors.count(), 0);
    }
};

// Provides a main() with a QCoreApplication, so the test runs without a display. The class with
// Q_OBJECT is defined in this source file, so the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestLogin)
#include "tst_login.moc"
