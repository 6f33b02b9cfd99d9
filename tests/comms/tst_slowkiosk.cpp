// A kiosk that answers slowly, as one kiosk on one line or one connection does: it answers its
// requests in turn, so a slow answer holds back every later one. Over both links every request
// gets its own answer or fails, the link re-aligns after each time-out in bounded time, and a
// device that is no kiosk, or a kiosk that cannot be re-aligned or logged in, ends the link in
// words of its own.

#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsEthernet.h"
#include "comms/TCommsSerial.h"
#include "comms/TCommsThread.h"
#include "tests/comms/loginfixture.h"
#include "tests/comms/ownanswers.h"
#include "tests/comms/quicklinks.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Kestrova::TCommsBase;
using Kestrova::TCommsCommand;
using Kestrova::TCommsConnectionManager;
using Kestrova::TCommsEthernet;
using Kestrova::TCommsManager;
using Kestrova::TCommsManagerSettings;
using Kestrova::TCommsReply;
using Kestrova::TCommsSerial;
using Kestrova::TCommsThread;

namespace {

// The links' own time-out here, and how late a slow answer comes: well past the time-out, well
// within the re-alignment's.
constexpr int kTimeout = 300;
constexpr int kLate = 450;

std::unique_ptr<TCommsBase> MakeLink(const QString &kind, const TKioskEmulator &kiosk)
{
    return MakeQuickLink(kind, kiosk, kTimeout);
}

} // namespace

class TestSlowKiosk : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyRequestGetsItsOwnAnswerOrFails_data();
    void everyRequestGetsItsOwnAnswerOrFails();
    void kioskThatCannotBeRealignedEndsTheLink_data();
    void kioskThatCannotBeRealignedEndsTheLink();
    void answerOfNoKioskIsNamed_data();
    void answerOfNoKioskIsNamed();
    void kioskRefusingEveryRequestAfterItsLoginEndsTheLink();

private:
    std::unique_ptr<TKioskEmulator> kiosk;
};

void TestSlowKiosk::init()
{
    kiosk = std::make_unique<TKioskEmulator>();
    QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
    // As the kiosk's serial line carries them.
    kiosk->SetLineRate(TCommsBase::LineBitsPerSecond);
    AnswerOwnRequests(*kiosk);
}

void TestSlowKiosk::cleanup()
{
    kiosk.reset();
}

void TestSlowKiosk::everyRequestGetsItsOwnAnswerOrFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<TEmulatorStep>>("steps");
    QTest::addColumn<QList<tRequest>>("requests");

    const auto late = [](const QString &cgi) { return TEmulatorStep().For(cgi).Delayed(kLate); };
    const QString file = QStringLiteral("FR.cgi");
    const QString config = QStringLiteral("config.cgi");
    for (const QString &kind : {QStringLiteral("serial"), QStringLiteral("tcp")}) {
        const QByteArray k = kind.toLatin1() + ": ";
        // As the photo download reads: each read with two re-sends.
        QTest::newRow(k + "every file read late, with the photo download's re-sends")
            << kind << QList<TEmulatorStep>{late(file).Always()}
            << QList<tRequest>{
                   {"FR.cgi?P=A", 2}, {"FR.cgi?P=B", 2}, {"FR.cgi?P=C", 2}, {"FR.cgi?P=A", 2}};
        QTest::newRow(k + "two file reads late in a row")
            << kind << QList<TEmulatorStep>{late(file), late(file)}
            << QList<tRequest>{{"FR.cgi?P=A"}, {"FR.cgi?P=B"}, {"FR.cgi?P=C"}, {"FR.cgi?P=D"}};
        QTest::newRow(k + "two configuration reads late in a row")
            << kind << QList<TEmulatorStep>{late(config), late(config)}
            << QList<tRequest>{{"config.cgi?getItem=1"},
                               {"config.cgi?getItem=2"},
                               {"config.cgi?getItem=3"},
                               {"config.cgi?getItem=4"}};
        QTest::newRow(k + "a late status, then file reads")
            << kind << QList<TEmulatorStep>{late(QStringLiteral("status.cgi"))}
            << QList<tRequest>{{"status.cgi"}, {"FR.cgi?P=A"}, {"FR.cgi?P=B"}};
        // The reply begins, stalls past the time-out, and its tail comes later.
        QTest::newRow(k + "a reply trickled past its time-out")
            << kind << QList<TEmulatorStep>{TEmulatorStep().For(config).Trickled(40, kLate)}
            << QList<tRequest>{{"config.cgi?getItem=1"}, {"config.cgi?getItem=2"}, {"status.cgi"}};
        QTest::newRow(k + "a file read, then a late one")
            << kind << QList<TEmulatorStep>{late(config)}
            << QList<tRequest>{{"FR.cgi?P=A"}, {"config.cgi?getItem=1"}, {"FR.cgi?P=B"}};
        // The first bytes of the reply come just before the time-out: a kiosk answering late.
        QTest::newRow(k + "first bytes just before the time-out")
            << kind
            << QList<TEmulatorStep>{TEmulatorStep()
                                        .For(config)
                                        .Delayed(kTimeout - 40)
                                        .PausedAfter(3, kLate)}
            << QList<tRequest>{{"config.cgi?getItem=1"}, {"config.cgi?getItem=2"}};
    }
}

// Each request either fails or gets exactly its own answer, never another's nor bytes of
// another; the link re-aligned at least once, and once the kiosk is quick again the next
// request gets its own answer on a link that stayed open.
void TestSlowKiosk::everyRequestGetsItsOwnAnswerOrFails()
{
    QFETCH(QString, kind);
    QFETCH(QList<TEmulatorStep>, steps);
    QFETCH(QList<tRequest>, requests);

    const auto link = MakeLink(kind, *kiosk);
    QVERIFY(OpenQuickLink(*link));
    CheckEachGetsItsOwnAnswerOrFails(*link, *kiosk, steps, requests);
    if (QTest::currentTestFailed())
        return;
    // Re-aligned after the time-outs: on new connections, or by plain status requests on the
    // line beyond those the row sent.
    if (kind == QLatin1String("tcp")) {
        QVERIFY(kiosk->TcpConnections() > 1);
    } else {
        int plain = 0;
        for (const TEmulatorRequest &request : kiosk->Requests())
            plain += request.text == QLatin1String("status.cgi?")
                             || request.text == QLatin1String("diagnostics.cgi?")
                         ? 1
                         : 0;
        int asked = 0;
        for (const tRequest &request : requests)
            asked += request.text == QLatin1String("status.cgi") ? request.retries + 1 : 0;
        QVERIFY2(plain > asked, qPrintable(QString::number(plain)));
    }
}

void TestSlowKiosk::kioskThatCannotBeRealignedEndsTheLink_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named");
    QTest::newRow("serial: silent from a request on") << "serial"
                                                      << "No answer from the kiosk: link closed";
    QTest::newRow("tcp: new connection refused") << "tcp"
                                                 << "Kiosk refused a new link: link closed";
}

// A kiosk that answers nothing after a time-out, or takes no new connection: the next request
// waits at most the re-alignment's time (three time-outs), fails as a lost link, the Error
// signal names why, and the link closes.
void TestSlowKiosk::kioskThatCannotBeRealignedEndsTheLink()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);

    const auto link = MakeLink(kind, *kiosk);
    QVERIFY(OpenQuickLink(*link));
    QSignalSpy errors(link.get(), &TCommsBase::Error);
    QSignalSpy disconnected(link.get(), &TCommsBase::Disconnected);
    kiosk->Script(TEmulatorStep().SilentFromHere());
    const TCommsReply first = SendAndWait(*link, QStringLiteral("status.cgi"), 0);
    QCOMPARE(first.ErrorCode(), int(TCommsBase::ErrorSendFailed));
    QVERIFY(link->RealignDue());

    if (kind == QLatin1String("tcp"))
        kiosk->StopListening();
    QElapsedTimer clock;
    clock.start();
    const TCommsReply next = SendAndWait(*link, QStringLiteral("config.cgi?getItem=1"), 2);
    const qint64 took = clock.elapsed();
    QCOMPARE(next.ErrorCode(), int(TCommsBase::ErrorLostConnection));
    QCOMPARE(next.ErrorString(), QStringLiteral("Lost connection"));
    if (kind == QLatin1String("serial")) {
        QVERIFY2(took >= TCommsBase::RealignFactor * kTimeout, qPrintable(QString::number(took)));
        QVERIFY2(took < (TCommsBase::RealignFactor + 2) * kTimeout,
                 qPrintable(QString::number(took)));
    } else {
        // A refused connection is known at once.
        QVERIFY2(took < TCommsBase::RealignFactor * kTimeout, qPrintable(QString::number(took)));
    }
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).toInt(), int(TCommsBase::ErrorLinkLost));
    QCOMPARE(errors.first().at(1).toString(), named);
    QTRY_COMPARE(disconnected.count(), 1);
    QVERIFY(!link->IsConnected());
}

void TestSlowKiosk::answerOfNoKioskIsNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<int>("retries");
    QTest::newRow("serial: a line that echoes") << "serial" << true << 0;
    QTest::newRow("serial: a line that echoes, with a re-send") << "serial" << true << 1;
    QTest::newRow("tcp: a modem's OK") << "tcp" << false << 0;
    QTest::newRow("tcp: a modem's OK, with a re-send") << "tcp" << false << 1;
}

// A device that answers, but never as a kiosk does: the request ends at its time-out (the
// re-alignment's, when it had a re-send) named as no kiosk's reply, not as one never sent.
void TestSlowKiosk::answerOfNoKioskIsNamed()
{
    QFETCH(QString, kind);
    QFETCH(bool, echo);
    QFETCH(int, retries);

    kiosk->SetDefaultHandler([echo](const TEmulatorRequest &request) {
        return TEmulatorAnswer::Raw(echo ? request.raw : QByteArray("\r\nOK\r\n"));
    });
    for (const QString &cgi : {QStringLiteral("status.cgi"), QStringLiteral("diagnostics.cgi")})
        kiosk->SetHandler(cgi, [echo](const TEmulatorRequest &request) {
            return TEmulatorAnswer::Raw(echo ? request.raw : QByteArray("\r\nOK\r\n"));
        });
    const auto link = MakeLink(kind, *kiosk);
    QVERIFY(OpenQuickLink(*link));
    QSignalSpy errors(link.get(), &TCommsBase::Error);
    const TCommsReply reply = SendAndWait(*link, QStringLiteral("status.cgi"), retries);
    QCOMPARE(reply.ErrorCode(), int(TCommsBase::ErrorNotAKiosk));
    QCOMPARE(reply.ErrorString(), QStringLiteral("No reply from a kiosk on this port"));
    // Over the serial line the re-send's re-alignment hears no kiosk either, and the link ends.
    const bool ended = retries > 0 && kind == QLatin1String("serial");
    QCOMPARE(link->IsConnected(), !ended);
    QCOMPARE(errors.count(), ended ? 1 : 0);
    if (ended)
        QCOMPARE(errors.first().at(1).toString(),
                 QStringLiteral("No reply from a kiosk on this port: link closed"));
}

// The kiosk grants every login and then refuses every request for want of one: the link logs
// in again a bounded number of times, then ends as a failed login does.
void TestSlowKiosk::kioskRefusingEveryRequestAfterItsLoginEndsTheLink()
{
    LoginFixture login;
    TEmulatedKiosk state(*kiosk);
    state.SetLoginConstants(LoginFixture::Constants());
    state.SetChallenge(QStringLiteral("5555"));
    state.SetUser(QStringLiteral("4321"), QStringLiteral("service"));
    TCommsThread thread(login.settings);
    thread.start();
    QVERIFY(
        QTest::qWaitFor([&] { return thread.Manager() != nullptr; }, KestrovaTest::Patient(10000)));
    std::shared_ptr<TCommsConnectionManager> manager = thread.Manager();
    QStringList errors;
    int closes = 0;
    QObject guard;
    QObject::connect(
        manager.get(), &TCommsManager::Error, &guard,
        [&](int code, const QString &text) { errors << QString::number(code) + " " + text; },
        Qt::QueuedConnection);
    QObject::connect(
        manager.get(), &TCommsManager::Disconnected, &guard, [&] { ++closes; },
        Qt::QueuedConnection);
    TCommsManagerSettings settings(64, QStringLiteral("4321"), TCommsManagerSettings::LinkEthernet);
    settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
    QVERIFY(manager->SetConfig(settings) && manager->OpenConnection());
    QVERIFY(QTest::qWaitFor([&] { return manager->IsLoggedIn(); }, KestrovaTest::Patient(10000)));

    const auto refuse = [](const TEmulatorRequest &request) {
        return TEmulatorAnswer::Failure(request.cgi, QStringLiteral("Access Denied"));
    };
    for (const QString &cgi : {QStringLiteral("status.cgi"), QStringLiteral("diagnostics.cgi"),
                               QStringLiteral("config.cgi")})
        kiosk->SetHandler(cgi, refuse);
    QVERIFY(QTest::qWaitFor([&] { return closes > 0; }, KestrovaTest::Patient(10000)));
    QCOMPARE(errors, QStringList{QStringLiteral("9 Access Denied")});
    int logins = 0;
    for (const TEmulatorRequest &request : kiosk->Requests())
        logins += request.text.startsWith(QLatin1String("login.cgi?hashed")) ? 1 : 0;
    // The first login and the bounded re-logins.
    QCOMPARE(logins, 1 + TCommsBase::MaxSessionRestores);
    manager.reset();
    QVERIFY(thread.Stop());
}

QTEST_GUILESS_MAIN(TestSlowKiosk)
#include "tst_slowkiosk.moc"
