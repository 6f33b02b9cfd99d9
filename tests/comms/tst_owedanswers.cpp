// What a kiosk still owes after a time-out is read as what it is: a late file whose bytes look
// like whole replies, a long answer that pauses once and then goes on at the line's rate, an
// answer still streaming when the technician connects again. Over both links every request
// gets its own answer or fails, a kiosk that keeps sending is never dropped or named as none,
// and the first connect after it starts clean.

#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "records/TStatus.h"
#include "tests/comms/loginfixture.h"
#include "tests/comms/ownanswers.h"
#include "tests/comms/quicklinks.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using Kestrova::TCommsBase;
using Kestrova::TCommsConnectionManager;
using Kestrova::TCommsManager;
using Kestrova::TCommsManagerResult;
using Kestrova::TCommsManagerSettings;
using Kestrova::TCommsReply;
using Kestrova::TCommsThread;
using Kestrova::TStatus;

namespace {

// A time-out short enough for a quick test, and how late a slow answer comes.
constexpr int kTimeout = 300;
constexpr int kLate = 450;

// The connection manager in a thread of its own, logged in over the link of that kind with the
// emulated kiosk's service PIN, its link's time-out short; its errors go to the list.
std::shared_ptr<TCommsConnectionManager> LogIn(const TKioskEmulator &kiosk, TEmulatedKiosk &state,
                                               TCommsThread &thread, const QString &kind,
                                               QObject &guard, QStringList &errors)
{
    state.SetLoginConstants(LoginFixture::Constants());
    state.SetChallenge(QStringLiteral("5555"));
    state.SetUser(QStringLiteral("4321"), QStringLiteral("service"));
    thread.start();
    if (!QTest::qWaitFor([&] { return thread.Manager() != nullptr; }, KestrovaTest::Patient(10000)))
        return nullptr;
    std::shared_ptr<TCommsConnectionManager> manager = thread.Manager();
    manager->SetReplyTimeout(kTimeout);
    QObject::connect(
        manager.get(), &TCommsManager::Error, &guard,
        [&errors](int code, const QString &text) { errors << QString::number(code) + " " + text; },
        Qt::QueuedConnection);
    TCommsManagerSettings settings(64, QStringLiteral("4321"),
                                   kind == QLatin1String("serial")
                                       ? TCommsManagerSettings::LinkComPort
                                       : TCommsManagerSettings::LinkEthernet);
    if (kind == QLatin1String("serial"))
        settings.SetSerialPortName(kiosk.SerialPath());
    else
        settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk.TcpPort()));
    if (!manager->SetConfig(settings) || !manager->OpenConnection()
        || !QTest::qWaitFor([&] { return manager->IsLoggedIn(); }, KestrovaTest::Patient(10000)))
        return nullptr;
    return manager;
}

} // namespace

class TestOwedAnswers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyRequestGetsItsOwnAnswerOrFails_data();
    void everyRequestGetsItsOwnAnswerOrFails();
    void connectingAgainWhileAnAnswerIsOwedStartsClean_data();
    void connectingAgainWhileAnAnswerIsOwedStartsClean();
    void cancelledRequestStopsWaitingOnTheLine_data();
    void cancelledRequestStopsWaitingOnTheLine();
    void answerStreamingPastTenTimeOutsIsReadToItsEnd();

private:
    std::unique_ptr<TKioskEmulator> kiosk;
};

void TestOwedAnswers::init()
{
    kiosk = std::make_unique<TKioskEmulator>();
    QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
    // As the kiosk's serial line carries them.
    kiosk->SetLineRate(TCommsBase::LineBitsPerSecond);
    AnswerOwnRequests(*kiosk);
}

void TestOwedAnswers::cleanup()
{
    kiosk.reset();
}

void TestOwedAnswers::everyRequestGetsItsOwnAnswerOrFails_data()
{
    QTest::addColumn<QString>("kind");
    // The attempt's time-out; 0 keeps the link's own.
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QList<TEmulatorStep>>("steps");
    QTest::addColumn<QList<tRequest>>("requests");

    const QString file = QStringLiteral("FR.cgi");
    const auto late = [file] { return TEmulatorStep().For(file).Delayed(kLate); };
    for (const QString &kind : {QStringLiteral("serial"), QStringLiteral("tcp")}) {
        const QByteArray k = kind.toLatin1() + ": ";
        // Late, or with its planted replies arriving on their own after a pause past the
        // time-out: nothing in a file's bytes is ever an answer.
        QTest::newRow(k + "a late file holding whole replies")
            << kind << kTimeout << QList<TEmulatorStep>{late(), late()}
            << QList<tRequest>{{"FR.cgi?P=planted1", 1},
                               {"FR.cgi?P=B"},
                               {"config.cgi?getItem=1"},
                               {"FR.cgi?P=planted2"},
                               {"FR.cgi?P=B"}};
        const QString paused = QStringLiteral("planted3");
        QTest::newRow(k + "a file pausing just before the whole replies it holds")
            << kind << kTimeout
            << QList<TEmulatorStep>{TEmulatorStep()
                                        .For(file)
                                        .Containing(paused)
                                        .PausedAfter(PlantedOffset(paused), kLate)
                                        .Always()}
            << QList<tRequest>{{"FR.cgi?P=planted3", 1},
                               {"FR.cgi?P=B"},
                               {"config.cgi?getItem=1"},
                               {"status.cgi"}};
        QTest::newRow(k + "a late file holding a status document alone")
            << kind << kTimeout << QList<TEmulatorStep>{late(), late()}
            << QList<tRequest>{{"FR.cgi?P=plantedxml", 1}, {"status.cgi"}, {"FR.cgi?P=B"}};
        // About seven seconds at the line's rate, more than twenty time-outs.
        QTest::newRow(k + "80 KB owed after one pause")
            << kind << kTimeout
            << QList<TEmulatorStep>{TEmulatorStep().For(file).PausedAfter(2000, kLate)}
            << QList<tRequest>{{"FR.cgi?P=big80"}, {"config.cgi?getItem=1"}, {"FR.cgi?P=B"}};
    }
}

// Each request either fails or gets exactly its own answer; no failure names the kiosk as none;
// once the kiosk is quick again the next requests get their own answers on a link that stayed
// open.
void TestOwedAnswers::everyRequestGetsItsOwnAnswerOrFails()
{
    QFETCH(QString, kind);
    QFETCH(int, timeout);
    QFETCH(QList<TEmulatorStep>, steps);
    QFETCH(QList<tRequest>, requests);

    const auto link = MakeQuickLink(kind, *kiosk, timeout);
    QVERIFY(OpenQuickLink(*link));
    CheckEachGetsItsOwnAnswerOrFails(*link, *kiosk, steps, requests);
}

void TestOwedAnswers::connectingAgainWhileAnAnswerIsOwedStartsClean_data()
{
    QTest::addColumn<QString>("kind");
    // The technician disconnects while the read still waits for its answer (-1), or once it
    // has failed and this much of its late answer has gone out.
    QTest::addColumn<int>("sentBeforeReconnect");
    for (const QString &kind : {QStringLiteral("serial"), QStringLiteral("tcp")}) {
        const QByteArray k = kind.toLatin1() + ": ";
        QTest::newRow(k + "while the read waits") << kind << -1;
        QTest::newRow(k + "before the late answer begins") << kind << 0;
    }
    // Over TCP the late answer goes with the connection given up at the time-out.
    QTest::newRow("serial: while the late answer streams") << "serial" << 4000;
}

// A 16 KB read answered late; the technician disconnects and connects again at once. The
// first connect logs in, and every later request gets its own answer.
void TestOwedAnswers::connectingAgainWhileAnAnswerIsOwedStartsClean()
{
    QFETCH(QString, kind);
    QFETCH(int, sentBeforeReconnect);

    LoginFixture login;
    TEmulatedKiosk state(*kiosk);
    TCommsThread thread(login.settings);
    QStringList errors;
    QObject guard;
    std::shared_ptr<TCommsConnectionManager> manager
        = LogIn(*kiosk, state, thread, kind, guard, errors);
    QVERIFY(manager);

    kiosk->Script(TEmulatorStep().For(QStringLiteral("FR.cgi")).Delayed(kLate));
    const qint64 writtenBefore = kiosk->WrittenBytes();
    QSignalSpy closed(manager.get(), &TCommsManager::Disconnected);
    const auto disconnect = [&] {
        // As the Disconnect button does it: a link that waits on what the kiosk owes closes
        // at once.
        if (!manager->CloseConnection())
            manager->CloseConnectionWhenFree();
    };
    if (sentBeforeReconnect < 0)
        QTimer::singleShot(kTimeout / 2, &guard, disconnect);
    const TCommsManagerResult late = manager->FileRead(QStringLiteral("big16"), 0);
    QVERIFY(!late.Success());
    if (sentBeforeReconnect > 0)
        QVERIFY(QTest::qWaitFor(
            [&] { return kiosk->WrittenBytes() >= writtenBefore + sentBeforeReconnect; },
            KestrovaTest::Patient(5000)));
    if (sentBeforeReconnect >= 0)
        disconnect();
    QVERIFY(closed.count() > 0 || closed.wait(KestrovaTest::Patient(2000)));
    QVERIFY(!manager->IsLoggedIn());
    QVERIFY(manager->OpenConnection());
    QVERIFY(QTest::qWaitFor([&] { return manager->IsLoggedIn(); }, KestrovaTest::Patient(10000)));

    for (const QString &path : {QStringLiteral("B"), QStringLiteral("C")}) {
        const TCommsManagerResult read = manager->FileRead(path, 0);
        QVERIFY2(read.Success(), qPrintable(read.ErrorString()));
        QCOMPARE(read.Data(), FileBytes(path));
    }
    QVERIFY(manager->IsLoggedIn());
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    // A manager that has shut down holds no login.
    QVERIFY(thread.Stop());
    QVERIFY(!manager->IsLoggedIn());
    manager.reset();
}

// A page's request that waits on what the serial line still owes (40 KB, over three seconds at
// its rate), for itself or behind the poll's re-alignment, is given up at once when the page
// cancels; the link goes on, logged in, and a later request gets its own answer.
void TestOwedAnswers::cancelledRequestStopsWaitingOnTheLine_data()
{
    QTest::addColumn<bool>("behindThePoll");
    QTest::newRow("its own re-alignment") << false;
    QTest::newRow("behind the poll's re-alignment") << true;
}

void TestOwedAnswers::cancelledRequestStopsWaitingOnTheLine()
{
    QFETCH(bool, behindThePoll);
    LoginFixture login;
    TEmulatedKiosk state(*kiosk);
    TCommsThread thread(login.settings);
    QStringList errors;
    QObject guard;
    std::shared_ptr<TCommsConnectionManager> manager
        = LogIn(*kiosk, state, thread, QStringLiteral("serial"), guard, errors);
    QVERIFY(manager);
    kiosk->Script(TEmulatorStep().For(QStringLiteral("FR.cgi")).PausedAfter(2000, kLate));
    QVERIFY(!manager->FileRead(QStringLiteral("big40"), 0).Success());
    // The poll's next request re-aligns the line first.
    if (behindThePoll)
        QVERIFY(QTest::qWaitFor([&] { return manager->IsBusy(); }, KestrovaTest::Patient(5000)));

    QTimer::singleShot(kTimeout, &guard, [&] { manager->AbandonRealignment(); });
    QElapsedTimer clock;
    clock.start();
    TStatus status;
    const TCommsManagerResult cancelled = manager->GetStatus(status);
    QCOMPARE(cancelled.Reply().ErrorCode(), int(TCommsBase::ErrorCancelled));
    QCOMPARE(cancelled.Outcome(), TCommsManagerResult::NotSent);
    // Given up at the cancel, long before the three seconds the rest of the answer takes.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

    const TCommsManagerResult later = manager->FileRead(QStringLiteral("B"), 0);
    QVERIFY2(later.Success(), qPrintable(later.ErrorString()));
    QCOMPARE(later.Data(), FileBytes(QStringLiteral("B")));
    QVERIFY(manager->IsLoggedIn());
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QVERIFY(thread.Stop());
    manager.reset();
}

// A long answer that pauses once past the serial link's own time-out and then goes on at the
// line's rate for longer than ten of those time-outs: the kiosk is answering, so the link waits
// for the answer's end instead of giving the kiosk up, and the next request gets its own answer.
void TestOwedAnswers::answerStreamingPastTenTimeOutsIsReadToItsEnd()
{
    const auto link = MakeQuickLink(QStringLiteral("serial"), *kiosk, 0);
    QVERIFY(OpenQuickLink(*link));
    QSignalSpy errors(link.get(), &TCommsBase::Error);
    const int timeout = link->AttemptTimeout();
    kiosk->Script(TEmulatorStep().For(QStringLiteral("FR.cgi")).PausedAfter(2000, timeout + 500));

    const QString big = QStringLiteral("FR.cgi?P=big300");
    const TCommsReply first = SendAndWait(*link, big, 0);
    QCOMPARE(first.ErrorCode(), int(TCommsBase::ErrorSendFailed));
    QElapsedTimer clock;
    clock.start();
    const QString item = QStringLiteral("config.cgi?getItem=1");
    const TCommsReply next = SendAndWait(*link, item, 0);
    QVERIFY2(next.Success(), qPrintable(next.ErrorString()));
    QCOMPARE(next.Data(), OwnAnswer(item));
    // It waited for the whole answer, well past the ten time-outs a fixed wait once allowed.
    QVERIFY2(clock.elapsed() > 10 * timeout, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(link->IsConnected());
    QCOMPARE(errors.count(), 0);
}

QTEST_GUILESS_MAIN(TestOwedAnswers)
#include "tst_owedanswers.moc"
