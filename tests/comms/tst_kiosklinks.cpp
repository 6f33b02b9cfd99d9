/*
 * Checks the serial and TCP links, and the connection manager above them, against an emulated
 * kiosk: the exact bytes sent, the length limits, time-outs and retries, and the order in which
 * failures are reported. Most tests open a bare link, send a command through Send() and wait for
 * its callback with Answered(). The login tests use tSession instead, which runs the manager in
 * its communication thread and makes the requests of a whole session from the test's thread.
 * Misbehaviour is scripted on the emulator before the request that should meet it, and its request
 * list is compared afterwards.
 */
#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsEthernet.h"
#include "comms/TCommsSerial.h"
#include "comms/TCommsThread.h"
#include "keyphrasefixture.h"
#include "records/TConfigItems.h"
#include "records/TDiagnostics.h"
#include "records/TLog.h"
#include "records/TMessageList.h"
#include "tests/comms/loginfixture.h"
#include "tests/comms/quicklinks.h"
#include "tests/database/storefixture.h"
#include "tests/support/emulator/TDuringRequest.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedKioskLog.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

using Kestrova::TCommsBase;
using Kestrova::TCommsCommand;
using Kestrova::TCommsConnectionManager;
using Kestrova::TCommsEthernet;
using Kestrova::TCommsManager;
using Kestrova::TCommsManagerResult;
using Kestrova::TCommsManagerSettings;
using Kestrova::TCommsReply;
using Kestrova::TCommsSerial;
using Kestrova::TCommsThread;
using Kestrova::TSerialPortInfo;

namespace {

// Set for the program once in initTestCase() and on each new emulator in init(). Both must hold
// the same phrase, or the enciphered file of the behaviour test could not be read.
const QString Phrase = QStringLiteral("Copper kettles hum beneath the stairs");

// A serial link made without a time-out gets 2000; for TCP the value is handed on unchanged. Tests
// that measure time pass their own.
std::unique_ptr<TCommsBase> MakeLink(const QString &kind, const TKioskEmulator &kiosk,
                                     int timeout = 0)
{
    return MakeQuickLink(kind, kiosk,
                         kind == QLatin1String("serial") && timeout <= 0 ? 2000 : timeout);
}

bool Open(TCommsBase &link)
{
    return OpenQuickLink(link);
}

// Counts the callbacks as well as keeping the reply, so that a command completed twice does not
// pass for one completed once.
struct Outcome
{
    int calls = 0;
    TCommsReply reply;
};

// The callback shares ownership of the outcome, so a reply that comes after the test has given up
// still writes to a live object.
std::shared_ptr<Outcome> Send(TCommsBase &link, const TCommsCommand &command)
{
    auto outcome = std::make_shared<Outcome>();
    link.SendCommand(command, [outcome](TCommsReply reply) {
        ++outcome->calls;
        outcome->reply = reply;
    });
    return outcome;
}

// No retries unless asked for, so that a test can tie the kiosk's request count to single
// attempts.
std::shared_ptr<Outcome> Send(TCommsBase &link, const QString &text, int retries = 0)
{
    TCommsCommand command(&link, text);
    command.SetRetries(retries);
    return Send(link, command);
}

// Waits for the first callback and then asks for exactly one: a time-out and a second completion
// both give false. The short waits run the event loop, without which a link living in this thread
// would never see its reply.
bool Answered(const std::shared_ptr<Outcome> &outcome, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(KestrovaTest::Patient(timeoutMs));
    while (outcome->calls == 0 && !deadline.hasExpired())
        QTest::qWait(5);
    return outcome->calls == 1;
}

// The whole request, byte for byte as the kiosk should receive it. The target is given with its
// leading slash and its question mark.
QByteArray HttpRequest(const QByteArray &target, const QByteArray &host)
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + host
           + "\r\nConnection: keep-alive\r\nConnection: kvu-keep-alive\r\n\r\n";
}

// The program's side of a session with a kiosk over TCP: the connection manager in its
// communication thread, which logs in and polls, and a store for synchronisations; the kiosk
// has its state, a log ring and an SD card behind the emulator. The requests of the session
// are the catalogue's, made from this thread as the forms make them.
class tSession
{
public:
    // Short, because the tests with late answers sit out this time; Start() sets it before the
    // link is opened.
    static constexpr int ReplyTimeoutMs = 400;
    // Written by the session's third request and read back from the card at the end of the
    // late-answer test.
    static inline const QString NotesPath = QStringLiteral("sd:\\NOTES.TXT");

    // Members are built in the order of their declaration, so the login settings exist before the
    // thread is given them. The serial number is the same in the log ring and in the Devices row,
    // which ties the synchronised records to a known device.
    explicit tSession(TKioskEmulator &kiosk)
        : kiosk(kiosk), state(kiosk), ring(kiosk, QStringLiteral("00012345")), card(kiosk)
    {
        state.SetLoginConstants(LoginFixture::Constants());
        state.SetChallenge(QStringLiteral("5555"));
        state.SetUser(QStringLiteral("4321"), QStringLiteral("service"));
        store.Exec({"INSERT INTO Devices (serial, connected) VALUES ('00012345', 1)"});
        // Started last, once the kiosk's state and the store are filled. The manager does not
        // exist yet when this returns; Start() waits for it.
        thread = std::make_unique<TCommsThread>(login.settings);
        thread->start();
    }

    // Must succeed before Open() or a request is used, since it is what sets the manager. It
    // returns false if the thread has not produced one in time.
    bool Start()
    {
        if (!QTest::qWaitFor([this] { return thread->Manager() != nullptr; },
                             KestrovaTest::Patient(10000)))
            return false;
        manager = thread->Manager();
        manager->SetReplyTimeout(ReplyTimeoutMs);
        // A direct connection counts the close at once in the thread that emits it, without
        // waiting for this thread to run its events. That is why closes is atomic. With guard as
        // the context, the connection ends together with the session.
        QObject::connect(
            manager.get(), &TCommsManager::Disconnected, &guard, [this] { ++closes; },
            Qt::DirectConnection);
        return true;
    }

    // True means only that the open was begun. The login follows in the communication thread, so
    // callers go on to WaitLoggedIn(). The user number is the one the constructor gave the kiosk.
    bool Open()
    {
        TCommsManagerSettings settings(64, QStringLiteral("4321"),
                                       TCommsManagerSettings::LinkEthernet);
        settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk.TcpPort()));
        return manager->SetConfig(settings) && manager->OpenConnection();
    }

    bool WaitLoggedIn()
    {
        return QTest::qWaitFor([this] { return manager->IsLoggedIn(); },
                               KestrovaTest::Patient(10000));
    }

    // The requests a technician's session makes, in turn.
    QList<std::function<TCommsManagerResult()>> Requests()
    {
        // The positions are part of the contract: 0 synchronises the log, 1 reads the
        // configuration, 2 writes the notes, 3 reads the messages. The failing column and the
        // at(1) and at(3) calls below rely on them. The functions hold this session's pointer and
        // must not outlive it.
        return {
            [this] {
                // Each synchronisation adds four records of its own, the first batch from 9:00 and
                // the second from 10:00, so a second round finds new records to fetch.
                ring.AddRecords(4,
                                QDateTime(QDate(2024, 1, 10), QTime(8, 0)).addSecs(3600 * ++syncs));
                Kestrova::TDiagnostics diagnostics;
                // Taken from the ring after the records are added, so that the diagnostics
                // describe the log as it now stands.
                diagnostics.ParseXml(ring.DiagnosticsBody(QStringLiteral("1.1000")));
                Kestrova::TLog log;
                return manager->SyncInternalLog(*store.database, diagnostics, log, 0xFFFE, {});
            },
            [this] {
                Kestrova::TConfigItems items;
                return manager->GetAllConfigItems(items);
            },
            [this] { return manager->FileWrite(NotesPath, Notes(), false); },
            [this] {
                Kestrova::TMessageList messages;
                return manager->ReadMessages(messages);
            },
        };
    }

    // Long enough for a file write of several pieces.
    static QByteArray Notes() { return QByteArray("Serviced, sensor replaced. ").repeated(30); }

    // A reference to the test's emulator, which is not owned here. The three members that put
    // their state behind that emulator are built on it too.
    TKioskEmulator &kiosk;
    LoginFixture login;
    TEmulatedKiosk state;
    TEmulatedKioskLog ring;
    TEmulatedSDCard card;
    TStoreFixture store;
    // Declared after the login settings and the store, so that it is built after them and
    // destroyed before them.
    std::unique_ptr<TCommsThread> thread;
    std::shared_ptr<TCommsConnectionManager> manager;
    QObject guard;
    // Closes of the link since Start(), written from the communication thread and read from the
    // test's.
    std::atomic<int> closes{0};
    int syncs = 0;
};

} // namespace

class TestKioskLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void requestsGoOutAsTheKioskReadsThem_data();
    void requestsGoOutAsTheKioskReadsThem();
    void commandsAreCutToEachLinksLimit_data();
    void commandsAreCutToEachLinksLimit();
    void kioskBehaviourOverBothLinks_data();
    void kioskBehaviourOverBothLinks();
    void linkDroppedMidReplyFailsTheCommandThenDisconnects_data();
    void linkDroppedMidReplyFailsTheCommandThenDisconnects();
    void lateAnswerLeavesEveryLaterRequestLoggedIn_data();
    void lateAnswerLeavesEveryLaterRequestLoggedIn();
    void kioskThatForgetsTheLoginIsLoggedInAgainFirst();
    void linkTimersArePrecise_data();
    void linkTimersArePrecise();
    void serialDiscardsWhatWaitedBeforeTheRequest();
    void serialKeepsItsPortWhileConnected();
    void serialPortThatCannotOpenReportsDisconnected();
    void tcpRefusedConnectionEndsAtTheOpenTimeOut();
    void tcpHostWithoutAddress_data();
    void tcpHostWithoutAddress();
    void tcpResolvesOncePerHostSetting();
    void tcpKioskClosingBetweenCommandsDisconnectsQuietly();
    void tcpGoesOnOnANewConnectionAfterATimeOut();
    void cleanup();

private:
    // A session on the kiosk of the test, its manager started.
    bool StartSession();

    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<KeyPhraseFixture> keyPhrase;
    // Null in the tests that work on a bare link; cleanup() tells the two kinds apart by this.
    std::unique_ptr<tSession> session;
};

// The phrase stays in force for all tests of the class, while the emulator is replaced for each.
void TestKioskLinks::initTestCase()
{
    keyPhrase = std::make_unique<KeyPhraseFixture>(Phrase);
}

// Runs before each data row, so request and connection counts start at zero. Assigning the new
// emulator destroys the one a test without a session left behind.
void TestKioskLinks::init()
{
    kiosk = std::make_unique<TKioskEmulator>();
    QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
    kiosk->SetKeyPhrase(Phrase);
}

void TestKioskLinks::cleanup()
{
    // The manager goes first, then the kiosk, whose thread may still be answering with the
    // session's handlers.
    if (!session)
        return;
    // Lets go of this thread's share of the manager before the communication thread is stopped.
    session->manager.reset();
    // Kept and checked only at the end: a failing QVERIFY returns at once and would leave the
    // kiosk and the session standing for the next test.
    const bool stopped = session->thread->Stop();
    kiosk.reset();
    session.reset();
    QVERIFY(stopped);
}

// Returns with the manager running but the link still closed, so that a test can script the kiosk
// before the first login request.
bool TestKioskLinks::StartSession()
{
    session = std::make_unique<tSession>(*kiosk);
    return session->Start();
}

// The wire column is the raw request, the decoded column what the kiosk makes of the argument. A
// command without arguments still ends in a question mark, on both links.
void TestKioskLinks::requestsGoOutAsTheKioskReadsThem_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("encode");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("serial: text and a line feed")
        << "serial"
        << "status.cgi"
        << ""
        << "" << false << QByteArray("status.cgi?\n") << "";
    // The text already has a question mark, so the argument is joined with an ampersand.
    QTest::newRow("serial: encoded value")
        << "serial"
        << "messages.cgi?write"
        << "m"
        << "Blow now/ok" << true << QByteArray("messages.cgi?write&m=Blow%20now%2Fok\n")
        << "Blow now/ok";
    QTest::newRow("tcp: GET, Host and the two Connection lines")
        << "tcp"
        << "status.cgi"
        << ""
        << "" << false << HttpRequest("/status.cgi?", "127.0.0.1") << "";
    // The value is added unencoded here, so the escaping of the space is the link's own work.
    QTest::newRow("tcp: raw space escaped on the way")
        << "tcp"
        << "messages.cgi?write"
        << "m"
        << "Blow now" << false << HttpRequest("/messages.cgi?write&m=Blow%20now", "127.0.0.1")
        << "Blow now";
    // The accented letter goes out as its two UTF-8 bytes, C3 and A9. The percent signs already
    // there must not be escaped again, or %20 would turn into %2520.
    QTest::newRow("tcp: encoded value goes unchanged")
        << "tcp"
        << "messages.cgi?write"
        << "m"
        << "a b&c\u00e9" << true
        << HttpRequest("/messages.cgi?write&m=a%20b%26c%C3%A9", "127.0.0.1") << "a b&c\u00e9";
}

void TestKioskLinks::requestsGoOutAsTheKioskReadsThem()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, encode);
    QFETCH(QByteArray, wire);
    QFETCH(QString, decoded);

    const auto link = MakeLink(kind, *kiosk);
    QVERIFY(Open(*link));
    TCommsCommand command(link.get(), text);
    // An empty key stands for a row without an argument.
    if (!key.isEmpty())
        command.AddArgument(key, value, encode);
    const auto outcome = Send(*link, command);
    QVERIFY(Answered(outcome));
    QVERIFY(outcome->reply.Success());
    // Shows that opening the link sends nothing of its own and that the command was not repeated.
    QCOMPARE(kiosk->RequestCount(), 1);
    const TEmulatorRequest request = kiosk->LastRequest();
    QCOMPARE(request.raw, wire);
    if (!key.isEmpty())
        QCOMPARE(request.Argument(key), decoded);
}

// Each link has a short and an extended limit: 63 and 507 characters on the serial line, 110 and
// 422 over TCP. Every row is longer than its limit, so every row is cut.
void TestKioskLinks::commandsAreCutToEachLinksLimit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("sent");

    QTest::newRow("serial, short") << "serial" << false << 70 << 63;
    QTest::newRow("serial, extended") << "serial" << true << 600 << 507;
    QTest::newRow("tcp, short") << "tcp" << false << 150 << 110;
    QTest::newRow("tcp, extended") << "tcp" << true << 600 << 422;
}

// Here a command that is too long is cut and sent, not refused, so a caller for whom a cut text
// would mean something else has to check the length beforehand.
void TestKioskLinks::commandsAreCutToEachLinksLimit()
{
    QFETCH(QString, kind);
    QFETCH(bool, extended);
    QFETCH(int, length);
    QFETCH(int, sent);

    const auto link = MakeLink(kind, *kiosk);
    QVERIFY(Open(*link));
    // Set after the open, because opening puts the link back to the short limit.
    link->SetExtendedLength(extended);
    // "log.cgi?" takes 8 characters, so the text is exactly as long as the row says: 70 becomes
    // the 8 and 62 fillers, of which 55 are sent.
    const QString text = QStringLiteral("log.cgi?") + QString(length - 8, QLatin1Char('x'));
    const auto outcome = Send(*link, text);
    QVERIFY(Answered(outcome));
    QCOMPARE(kiosk->LastRequest().text, text.left(sent));
    // The command in the reply holds the text as it was sent, not as it was asked for.
    QCOMPARE(outcome->reply.Command().Text(), text.left(sent));
    // Every open starts again at the short limit.
    link->CloseConnection();
    QVERIFY(Open(*link));
    QVERIFY(!link->ExtendedLength());
}

// Each row gives the kiosk's behaviour through scripted steps and a standard answer, and what the
// link must make of it. The loop runs every row over both links; only the number of requests may
// differ between them.
void TestKioskLinks::kioskBehaviourOverBothLinks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("file"); // the request takes file data, as a file read does
    QTest::addColumn<QList<TEmulatorStep>>("steps");
    QTest::addColumn<TEmulatorAnswer>("answer");
    QTest::addColumn<int>("requests"); // the kiosk receives, the link's re-alignments included
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QByteArray>("data");

    const TEmulatorAnswer ok = TEmulatorAnswer::Success(QStringLiteral("status.cgi"));
    const QByteArray okBody = "<status.cgi><success value=\"1\"/></status.cgi>";
    const QByteArray file
        = QByteArray("Serial,Date,Result\r\n12345678,2021-02-14,0.000\r\n").repeated(20);
    // Bound to status.cgi so that the request that re-aligns the serial link, which is for another
    // page, does not use up a step meant for a re-send.
    const TEmulatorStep silent = TEmulatorStep().For(QStringLiteral("status.cgi")).Silent();
    const int unanswered = TCommsBase::ErrorSendFailed;
    // The attempts wait 300 ms each. Over the serial line every time-out that another attempt
    // follows costs one more request, which re-aligns the link; over TCP a new connection.
    for (const QString &kind : {QStringLiteral("serial"), QStringLiteral("tcp")}) {
        const QByteArray k = kind.toLatin1() + ": ";
        // Extra requests for each time-out that is followed by another attempt. It takes part in
        // the expected counts below.
        const int realign = kind == QLatin1String("serial") ? 1 : 0;
        QTest::newRow(k + "answer")
            << kind << 0 << false << QList<TEmulatorStep>{} << ok << 1 << 0 << okBody;
        // Two attempts, and on the serial line one re-alignment between them: three requests
        // there, two over TCP.
        QTest::newRow(k + "silent once, answered on the re-send")
            << kind << 2 << false << QList<TEmulatorStep>{silent} << ok << 2 + realign << 0
            << okBody;
        // Three attempts have two gaps between them, so the serial line sees 3 + 2 = 5 requests.
        // Nothing is re-aligned after the last attempt.
        QTest::newRow(k + "silent every time")
            << kind << 2 << false << QList<TEmulatorStep>{silent, silent, silent} << ok
            << 3 + 2 * realign << unanswered << QByteArray();
        QTest::newRow(k + "silent, no retries")
            << kind << 0 << false << QList<TEmulatorStep>{silent} << ok << 1 << unanswered
            << QByteArray();
        // Fragments must be put together into one reply, and their slow arrival must not count as
        // silence while the whole still fits in the time-out.
        QTest::newRow(k + "trickled in small fragments")
            << kind << 0 << false << QList<TEmulatorStep>{TEmulatorStep().Trickled(7, 40)} << ok
            << 1 << 0 << okBody;
        // The late answer is the first attempt's: it never stands for the re-send's.
        QTest::newRow(k + "late answer never taken by the re-send")
            << kind << 1 << false << QList<TEmulatorStep>{TEmulatorStep().Delayed(450), silent}
            << ok << 2 + realign << unanswered << QByteArray();
        // The answer comes at 450 ms, after the command has already failed at 300. It must not
        // complete the command a second time.
        QTest::newRow(k + "late answer after the last attempt")
            << kind << 0 << false << QList<TEmulatorStep>{TEmulatorStep().Delayed(450)} << ok << 1
            << unanswered << QByteArray();
        QTest::newRow(k + "enciphered file")
            << kind << 0 << true << QList<TEmulatorStep>{}
            << TEmulatorAnswer::Chunked(file, QStringLiteral("2021_45.CSV"), true, 100) << 1 << 0
            << file;
        // A well-formed reply of the wrong kind: the command did not ask for file data, so the
        // reply counts as incomplete and none of its bytes are handed over.
        QTest::newRow(k + "file data for a request that takes none")
            << kind << 0 << false << QList<TEmulatorStep>{}
            << TEmulatorAnswer::Chunked(file, QStringLiteral("2021_45.CSV"), false, 100) << 1
            << int(TCommsBase::ErrorIncompleteReply) << QByteArray();
        // Far longer than the wait below, unless the attempt ends at its time-out.
        QTest::newRow(k + "bytes that never start a reply: no kiosk")
            << kind << 0 << false
            << QList<TEmulatorStep>{TEmulatorStep().Trickled(8, 1).Answering(
                   TEmulatorAnswer::Raw(QByteArray(200000, 'x')))}
            << ok << 1 << int(TCommsBase::ErrorNotAKiosk) << QByteArray();
        // This one does begin as HTTP, so it is reported as unanswered and not as a port without a
        // kiosk. It too has to wait out the time-out.
        QTest::newRow(k + "a status line other than 200 OK, trickled")
            << kind << 0 << false
            << QList<TEmulatorStep>{TEmulatorStep().Trickled(8, 1).Answering(
                   TEmulatorAnswer::Raw("HTTP/1.1 404 Not Found\r\n" + QByteArray(200000, 'x')))}
            << ok << 1 << unanswered << QByteArray();
        // "zz" is no hexadecimal chunk size, so the body cannot be followed further and the reply
        // is incomplete. This error is not among those held to the full time-out.
        QTest::newRow(k + "broken chunk")
            << kind << 0 << true << QList<TEmulatorStep>{}
            << TEmulatorAnswer::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
            << 1 << int(TCommsBase::ErrorIncompleteReply) << QByteArray();
    }
}

void TestKioskLinks::kioskBehaviourOverBothLinks()
{
    QFETCH(QString, kind);
    QFETCH(int, retries);
    QFETCH(bool, file);
    QFETCH(QList<TEmulatorStep>, steps);
    QFETCH(TEmulatorAnswer, answer);
    QFETCH(int, requests);
    QFETCH(int, errorCode);
    QFETCH(QByteArray, data);

    constexpr int timeout = 300;
    // The handler gives the row's answer to requests that no scripted step keeps from it, so a
    // silent step followed by nothing leads to a good second attempt.
    kiosk->SetHandler(QStringLiteral("status.cgi"),
                      [answer](const TEmulatorRequest &) { return answer; });
    // Scripted before the link is opened, so that the first request already meets the first step.
    for (const TEmulatorStep &step : steps)
        kiosk->Script(step);
    const auto link = MakeLink(kind, *kiosk, timeout);
    QVERIFY(Open(*link));
    QElapsedTimer clock;
    clock.start();
    TCommsCommand command(link.get(), QStringLiteral("status.cgi"));
    command.SetRetries(retries);
    command.SetAcceptsFileData(file);
    const auto outcome = Send(*link, command);
    QVERIFY(Answered(outcome));
    // Silence is declared once every attempt has had its whole time, and not much later: a
    // stream of bytes that frames nothing does not hold the attempt past its time-out.
    if (errorCode == int(TCommsBase::ErrorSendFailed)
        || errorCode == int(TCommsBase::ErrorNotAKiosk)) {
        // With two retries there are three attempts, so the failure must come no sooner than 900
        // ms and before 1500; with none, between 300 and 900. The two spare time-outs allow for a
        // slow machine and for the re-alignment.
        const int attempts = retries + 1;
        QVERIFY2(clock.elapsed() >= timeout * attempts,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(clock.elapsed() < timeout * (attempts + 2),
                 qPrintable(QString::number(clock.elapsed())));
    }
    QCOMPARE(outcome->reply.ErrorCode(), errorCode);
    QCOMPARE(outcome->reply.Success(), errorCode == 0);
    QCOMPARE(outcome->reply.Data(), data);
    if (errorCode == int(TCommsBase::ErrorNotAKiosk))
        QCOMPARE(outcome->reply.ErrorString(),
                 QStringLiteral("No reply from a kiosk on this port"));
    // The exact count shows that no attempt was left out and that nothing was sent after the
    // outcome was known.
    QCOMPARE(kiosk->RequestCount(), requests);
    // The page asked for when the serial link is re-aligned. No other request but the command
    // itself may appear.
    const QString marker = QStringLiteral("diagnostics.cgi?");
    for (const TEmulatorRequest &request : kiosk->Requests())
        QVERIFY2(request.text == QStringLiteral("status.cgi?") || request.text == marker,
                 qPrintable(request.text));
    // A command that fails does not close the link, on either kind.
    QVERIFY(link->IsConnected());
}

void TestKioskLinks::linkDroppedMidReplyFailsTheCommandThenDisconnects_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("serial port vanishes") << "serial";
    QTest::newRow("kiosk closes the TCP connection") << "tcp";
}

// Whoever waits for a reply has to be told before the link reports itself closed, so both events
// are written to one list and their order is compared.
void TestKioskLinks::linkDroppedMidReplyFailsTheCommandThenDisconnects()
{
    QFETCH(QString, kind);

    // The link goes after the reply has begun but before it is whole, so a part of it is already
    // in the link's hands.
    kiosk->Script(TEmulatorStep().DroppedAfter(30));
    const auto link = MakeLink(kind, *kiosk);
    QVERIFY(Open(*link));
    QStringList events;
    connect(link.get(), &TCommsBase::Disconnected, this,
            [&] { events << QStringLiteral("Disconnected"); });
    TCommsCommand command(link.get(), QStringLiteral("status.cgi"));
    link->SendCommand(command, [&](TCommsReply reply) { events << reply.ErrorString(); });
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 10000);
    QCOMPARE(events,
             (QStringList{QStringLiteral("Lost connection"), QStringLiteral("Disconnected")}));
    QVERIFY(!link->IsConnected());
    // Gives a second callback or a second Disconnected the time to show up.
    QTest::qWait(50);
    QCOMPARE(events.size(), 2);
}

// The late column picks which request the kiosk holds back; the test itself adds the holding. Each
// row expects two connections: the first, and the one that replaces it after the time-out.
void TestKioskLinks::lateAnswerLeavesEveryLaterRequestLoggedIn_data()
{
    QTest::addColumn<TEmulatorStep>("late");
    // The request of the session (tSession::Requests) that the late answer fails; -1 when it
    // is one of the program's own (the login, a poll).
    QTest::addColumn<int>("failing");
    QTest::addColumn<int>("connections");
    // The login went unanswered, so the link closed; the technician connects again.
    QTest::addColumn<bool>("reconnect");

    // Every time-out puts the next request on a new connection, after its login.
    QTest::newRow("the login")
        << TEmulatorStep().For(QStringLiteral("login.cgi")).Containing(QStringLiteral("getKey"))
        << -1 << 2 << true;
    // The manager makes the polls itself, so none of the session's own requests may fail here.
    QTest::newRow("a status poll")
        << TEmulatorStep().For(QStringLiteral("status.cgi")) << -1 << 2 << false;
    QTest::newRow("a sync piece") << TEmulatorStep()
                                         .For(QStringLiteral("log.cgi"))
                                         .Containing(QStringLiteral("downloadInternal"))
                                  << 0 << 2 << false;
    QTest::newRow("a configuration read") << TEmulatorStep()
                                                 .For(QStringLiteral("config.cgi"))
                                                 .Containing(QStringLiteral("getAllItems"))
                                          << 1 << 2 << false;
    // The write fails in the first round, in the middle of several pieces; the second round has to
    // write the file whole.
    QTest::newRow("a file write") << TEmulatorStep().For(QStringLiteral("FW.cgi")) << 2 << 2
                                  << false;
}

// Over TCP, against a kiosk that holds its login per connection and answers a request it was
// still busy with only once the next one has come on its connection: the request answered late
// fails as unanswered, and every other request of the session, twice over, gets its own answer
// with the link logged in. Each connection starts with a login, and nothing on it is longer
// than the short command length before that login.
void TestKioskLinks::lateAnswerLeavesEveryLaterRequestLoggedIn()
{
    QFETCH(TEmulatorStep, late);
    QFETCH(int, failing);
    QFETCH(int, connections);
    QFETCH(bool, reconnect);

    // Makes a new connection start without a login, so a request that went out on it too early
    // would be denied and counted.
    kiosk->SetLoginPerConnection(true);
    QVERIFY(StartSession());
    // After the manager is ready and before the open, because the first row's step has to meet the
    // very first login.
    kiosk->Script(TEmulatorStep(late).HeldUntilNextRequest());
    QVERIFY(session->Open());
    // The close has to be seen before the second open, or that open would meet a link still in use
    // by the failed login.
    if (reconnect) {
        QVERIFY(
            QTest::qWaitFor([this] { return session->closes > 0; }, KestrovaTest::Patient(10000)));
        QVERIFY(session->Open());
    }
    QVERIFY(session->WaitLoggedIn());

    const auto requests = session->Requests();
    // The first round meets the late answer. The second shows that the replies have not slipped by
    // one request, which would hand each request the answer of the one before.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < requests.size(); ++i) {
            const TCommsManagerResult result = requests.at(i)();
            const QByteArray where = QByteArray::number(round) + "/" + QByteArray::number(i);
            // In the rows with -1 this is never true, so all eight requests must succeed.
            if (round == 0 && i == failing) {
                QVERIFY2(!result.Success(), where);
                QCOMPARE(result.ErrorString(), TCommsBase::UnansweredText());
            } else {
                QVERIFY2(result.Success(), where + ": " + result.ErrorString().toUtf8());
            }
        }
    }
    // The file is compared whole, all 810 bytes, so a piece lost or written twice around the
    // time-out would show.
    QCOMPARE(session->card.File(tSession::NotesPath), tSession::Notes());
    QVERIFY(session->manager->IsLoggedIn());
    QCOMPARE(kiosk->AccessDenials(), 0);

    QCOMPARE(kiosk->TcpConnections(), connections);
    // Keyed by connection: missing until its first request is seen, false until the password has
    // been sent, then true.
    QMap<int, bool> loggedIn;
    for (const TEmulatorRequest &request : kiosk->Requests()) {
        if (!loggedIn.contains(request.connection)) {
            QCOMPARE(request.text, QStringLiteral("login.cgi?getKey"));
            loggedIn[request.connection] = false;
        }
        // 110 is the short limit over TCP. The check stands before the flag is set below, so the
        // password request is held to the limit as well.
        if (!loggedIn[request.connection])
            QVERIFY2(request.text.size() <= 110, qPrintable(request.text));
        if (request.text.startsWith(QLatin1String("login.cgi?hashed")))
            loggedIn[request.connection] = true;
    }
    // Each connection made was also used: none was opened and left without a request.
    QCOMPARE(loggedIn.size(), connections);
}

// A kiosk that has forgotten the login refuses the next request; the one after it logs in
// again first and is served.
void TestKioskLinks::kioskThatForgetsTheLoginIsLoggedInAgainFirst()
{
    kiosk->SetLoginPerConnection(true);
    QVERIFY(StartSession());
    QVERIFY(session->Open());
    QVERIFY(session->WaitLoggedIn());

    // Only the login is forgotten. The connection stays open, so the link has no sign of it until
    // a request is refused.
    kiosk->RevokeLogins();
    const auto requests = session->Requests();
    // The configuration read is refused and is not repeated behind the caller's back; the refusal
    // comes back as the kiosk's own text.
    const TCommsManagerResult refused = requests.at(1)();
    QCOMPARE(refused.DeviceErrorString(), QStringLiteral("Access Denied"));
    // Taken after the refusal, so that only the second login is looked at below and not the one
    // that opened the session.
    const int before = kiosk->RequestCount();
    const TCommsManagerResult served = requests.at(3)();
    QVERIFY2(served.Success(), qPrintable(served.ErrorString()));
    QCOMPARE(kiosk->AccessDenials(), 1);
    QStringList logins;
    // Other requests may stand in between, such as the message read itself, so just the login
    // requests are picked out.
    for (const TEmulatorRequest &request : kiosk->Requests().mid(before)) {
        if (request.cgi == QLatin1String("login.cgi"))
            logins << request.text;
    }
    // One challenge and one password, no more: the login is renewed once. The password is the same
    // on every run because the session sets a fixed challenge, user and constants.
    QCOMPARE(logins, (QStringList{QStringLiteral("login.cgi?getKey"),
                                  QStringLiteral("login.cgi?hashed&password=27632")}));
    QVERIFY(session->manager->IsLoggedIn());
    // The login was renewed on the connection already open.
    QCOMPARE(session->closes.load(), 0);
}

void TestKioskLinks::linkTimersArePrecise_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("serial") << "serial";
    QTest::newRow("tcp") << "tcp";
}

// A coarse timer may end the open's or an attempt's wait up to 5% early.
void TestKioskLinks::linkTimersArePrecise()
{
    QFETCH(QString, kind);
    const auto link = MakeLink(kind, *kiosk);
    // Direct children only, which leaves out timers that belong to objects further down, such as
    // those inside a socket.
    const QList<QTimer *> timers
        = link->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    // Without this the loop would pass on a link whose timers are no longer its children.
    QVERIFY(!timers.isEmpty());
    for (const QTimer *timer : timers)
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
}

// The serial line has no connection that marks where a reply belongs, so bytes already waiting
// have to be dropped before a request goes out, or they would be taken for its answer.
void TestKioskLinks::serialDiscardsWhatWaitedBeforeTheRequest()
{
    const auto link = MakeLink(QStringLiteral("serial"), *kiosk);
    QVERIFY(Open(*link));
    // A whole reply waits in the port, unread, when the request goes out.
    const QByteArray stale = TEmulatorAnswer::Xml("<status.cgi>stale</status.cgi>").Wire(QString());
    kiosk->SendSerial(stale);
    // Sleeps without running the event loop. A qWait() here would let the link read the bytes, and
    // the port would no longer hold them when the request is sent.
    QDeadlineTimer deadline(KestrovaTest::Patient(1250));
    while (kiosk->SerialBytesWaiting() < stale.size() && !deadline.hasExpired())
        QThread::msleep(1);
    // The whole stale reply has to be there; a part of it could be discarded for being incomplete
    // and prove nothing.
    QCOMPARE(kiosk->SerialBytesWaiting(), stale.size());

    kiosk->SetHandler(QStringLiteral("status.cgi"), [](const TEmulatorRequest &) {
        return TEmulatorAnswer::Xml("<status.cgi>fresh</status.cgi>");
    });
    const auto outcome = Send(*link, QStringLiteral("status.cgi"));
    QVERIFY(Answered(outcome));
    QCOMPARE(outcome->reply.Data(), QByteArray("<status.cgi>fresh</status.cgi>"));
}

// The port name may change only while the link is closed; until then a new name is ignored, not
// kept for later.
void TestKioskLinks::serialKeepsItsPortWhileConnected()
{
    TCommsSerial link;
    link.SetPortName(kiosk->SerialPath());
    QVERIFY(Open(link));
    link.SetPortName(QStringLiteral("ttyUSB7"));
    // The link reports the short port name, not the path it was given, so the expected value goes
    // through the same conversion.
    QCOMPARE(link.PortName(), TSerialPortInfo(kiosk->SerialPath()).portName());
    link.CloseConnection();
    QVERIFY(!link.IsConnected());
    link.SetPortName(QStringLiteral("ttyUSB7"));
    QCOMPARE(link.PortName(), QStringLiteral("ttyUSB7"));
}

// The report comes from within OpenConnection(), before the event loop runs again, so a caller has
// to connect to the signal before it opens the port.
void TestKioskLinks::serialPortThatCannotOpenReportsDisconnected()
{
    TCommsSerial link;
    link.SetPortName(QStringLiteral("/nonexistent/ttyNone"));
    QSignalSpy disconnected(&link, &TCommsBase::Disconnected);
    link.OpenConnection();
    QCOMPARE(disconnected.count(), 1);
    QVERIFY(!link.IsConnected());
}

// A refusal on the local machine arrives almost at once, but the link waits until its open
// time-out and then reports only that it is disconnected.
void TestKioskLinks::tcpRefusedConnectionEndsAtTheOpenTimeOut()
{
    // A port that was free a moment ago and has no listener now.
    QTcpServer probe;
    // Port 0 lets the system pick a free one.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    TCommsEthernet link;
    // The port a link has before one is set.
    QCOMPARE(int(link.Port()), 26000);
    link.SetHostName(QStringLiteral("127.0.0.1"), closedPort);
    QSignalSpy disconnected(&link, &TCommsBase::Disconnected);
    QSignalSpy errors(&link, &TCommsBase::Error);
    QElapsedTimer clock;
    clock.start();
    link.OpenConnection();
    QVERIFY(disconnected.wait(KestrovaTest::Patient(5000)));
    QVERIFY2(clock.elapsed() >= 1900, "ends at the open time-out, not at the refusal");
    // A refused connection raises no Error, unlike a host name that cannot be resolved.
    QCOMPARE(errors.count(), 0);
    QVERIFY(!link.IsConnected());
}

void TestKioskLinks::tcpHostWithoutAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("empty host") << "";
    QTest::newRow("name that resolves to nothing") << "kiosk.invalid";
}

// The error is raised inside OpenConnection(), with its code and text, while Disconnected follows
// only later from the event loop. A caller sees them in that order.
void TestKioskLinks::tcpHostWithoutAddress()
{
    QFETCH(QString, host);

    TCommsEthernet link;
    // Never this machine's DNS: the resolver answers for it.
    link.SetResolver([](const QString &) { return QHostAddress(); });
    // The port is the emulator's real one, so an attempt to connect in spite of the missing
    // address could reach it and be counted below.
    link.SetHostName(host, kiosk->TcpPort());
    QSignalSpy disconnected(&link, &TCommsBase::Disconnected);
    QSignalSpy errors(&link, &TCommsBase::Error);
    link.OpenConnection();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).toInt(), 1);
    QCOMPARE(errors.first().at(1).toString(), QStringLiteral("Unable to resolve hostname"));
    QVERIFY(disconnected.wait(KestrovaTest::Patient(5000)));
    QVERIFY(!link.IsConnected());
    // Nothing was tried: without an address there is no connection.
    QCOMPARE(kiosk->TcpConnections(), 0);
}

void TestKioskLinks::tcpResolvesOncePerHostSetting()
{
    // Declared before the link, so that it outlives the resolver that writes to it.
    QStringList asked;
    TCommsEthernet link;
    link.SetResolver([&asked](const QString &name) {
        asked << name;
        return QHostAddress(QHostAddress::LocalHost);
    });
    link.SetHostName(QStringLiteral("kiosk.test"), kiosk->TcpPort());
    QVERIFY(Open(link));
    QVERIFY(Answered(Send(link, QStringLiteral("status.cgi"))));
    // The Host line carries the name as it was set, not the address it was resolved to, and no
    // port.
    QCOMPARE(kiosk->LastRequest().Header(QStringLiteral("Host")),
             QStringList{QStringLiteral("kiosk.test")});

    link.CloseConnection();
    QVERIFY(Open(link));
    // Opening again uses the address found the first time.
    QCOMPARE(asked, QStringList{QStringLiteral("kiosk.test")});

    link.CloseConnection();
    // Setting the host drops the stored address even if the name is the same, so this is how a
    // caller forces a new lookup.
    link.SetHostName(QStringLiteral("kiosk.test"), kiosk->TcpPort());
    QVERIFY(Open(link));
    QCOMPARE(asked.size(), 2);

    // Without a host name the Host line carries the address.
    link.CloseConnection();
    // The name is emptied first; SetAddress() then supplies the address directly, and no lookup is
    // needed.
    link.SetHostName(QString(), kiosk->TcpPort());
    link.SetAddress(QHostAddress(QHostAddress::LocalHost), kiosk->TcpPort());
    QVERIFY(Open(link));
    QVERIFY(Answered(Send(link, QStringLiteral("status.cgi"))));
    QCOMPARE(kiosk->LastRequest().Header(QStringLiteral("Host")),
             QStringList{QStringLiteral("127.0.0.1")});
}

void TestKioskLinks::tcpKioskClosingBetweenCommandsDisconnectsQuietly()
{
    const auto link = MakeLink(QStringLiteral("tcp"), *kiosk);
    QVERIFY(Open(*link));
    QVERIFY(Answered(Send(*link, QStringLiteral("status.cgi"))));
    // Both spies start after the first command is finished, so its completion is not counted.
    QSignalSpy disconnected(link.get(), &TCommsBase::Disconnected);
    QSignalSpy completed(link.get(), &TCommsBase::CommandComplete);
    // No command is under way here, so the loss is reported by Disconnected alone and no
    // completion is made up for it.
    kiosk->CloseTcpClients();
    QVERIFY(disconnected.wait(KestrovaTest::Patient(5000)));
    // Time for a second Disconnected to arrive before the count is taken.
    QTest::qWait(50);
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(completed.count(), 0);
    QVERIFY(!link->IsConnected());

    // The next open is a new connection that works.
    QVERIFY(Open(*link));
    QVERIFY(Answered(Send(*link, QStringLiteral("status.cgi"))));
    QCOMPARE(kiosk->TcpConnections(), 2);
}

// After a time-out the next request goes out on a new connection to the same peer, and nothing
// more on the old one; a close while the new connection is made ends the request as lost
// before the link reports itself closed.
void TestKioskLinks::tcpGoesOnOnANewConnectionAfterATimeOut()
{
    // A bare server in place of the emulator: it takes connections but never answers, and the test
    // can read what arrives on each one separately.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    TQuickEthernet link(300);
    link.SetHostName(QStringLiteral("127.0.0.1"), silent.serverPort());
    QVERIFY(Open(link));
    QTRY_VERIFY(silent.hasPendingConnections());
    QTcpSocket *firstConnection = silent.nextPendingConnection();
    QVERIFY(firstConnection);

    // Filled by the callbacks and by the signal alike, so it keeps the order in which they came.
    QStringList events;
    connect(&link, &TCommsBase::Disconnected, this,
            [&] { events << QStringLiteral("Disconnected"); });
    TCommsCommand command(&link, QStringLiteral("status.cgi"));
    // The second command is sent from inside the first one's callback, so the link must already be
    // ready for a new command when it reports the time-out.
    link.SendCommand(command, [&](TCommsReply reply) {
        events << reply.ErrorString();
        link.SendCommand(TCommsCommand(&link, QStringLiteral("diagnostics.cgi")),
                         [&](TCommsReply next) { events << next.ErrorString(); });
    });
    QByteArray received;
    // The first connection is read on while the second is awaited, so that bytes sent on the old
    // one late are caught too.
    QVERIFY(QTest::qWaitFor(
        [&] {
            received += firstConnection->readAll();
            return silent.hasPendingConnections();
        },
        10000));
    QTcpSocket *secondConnection = silent.nextPendingConnection();
    QByteArray onSecond;
    QVERIFY(QTest::qWaitFor(
        [&] {
            onSecond += secondConnection->readAll();
            // The blank line ends the request's head; until then it may have arrived only in part.
            return onSecond.contains("\r\n\r\n");
        },
        10000));
    QVERIFY(onSecond.startsWith("GET /diagnostics.cgi?"));
    received += firstConnection->readAll();
    QVERIFY(received.startsWith("GET /status.cgi?"));
    // The old connection must not see the second request, or a late answer there could be taken
    // for its reply.
    QVERIFY(!received.contains("diagnostics"));
    QCOMPARE(events, QStringList{TCommsBase::UnansweredText()});
    QVERIFY(link.IsConnected());

    // The second request times out too; the third finds nobody taking its connection.
    silent.close();
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 10000);
    QCOMPARE(events.last(), TCommsBase::UnansweredText());
    QStringList errors;
    connect(&link, &TCommsBase::Error, this,
            [&](int code, const QString &text) { errors << QString::number(code) + " " + text; });
    // The second time-out calls for yet another connection, and with the server closed nobody
    // takes it. The command ends as lost instead of waiting without end.
    const auto third = Send(link, QStringLiteral("status.cgi"));
    QVERIFY(Answered(third));
    QCOMPARE(third->reply.ErrorString(), QStringLiteral("Lost connection"));
    // The third entry is the Disconnected signal: the third command reports to its own outcome and
    // not to this list.
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, 10000);
    QCOMPARE(events.last(), QStringLiteral("Disconnected"));
    QCOMPARE(errors.size(), 1);
    // The code was put in front of the text above, so the start of the entry is enough to tell a
    // lost link from other errors.
    QVERIFY2(errors.first().startsWith(QString::number(TCommsBase::ErrorLinkLost)),
             qPrintable(errors.first()));
    QVERIFY(!link.IsConnected());
}

// Sockets, the serial port and timers need an event loop but no graphical application.
QTEST_GUILESS_MAIN(TestKioskLinks)
#include "tst_kiosklinks.moc"
