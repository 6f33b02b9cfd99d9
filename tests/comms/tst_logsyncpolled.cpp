// Log synchronisation through the connection manager while it polls the kiosk from its
// communication thread, as the log page runs it: the poll keeps off the link while the run
// lasts, and a photo left unanswered is skipped only when the kiosk itself answers the request
// after it.

#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "tests/comms/loginfixture.h"
#include "tests/comms/logsyncfixture.h"
#include "tests/comms/managerfixture.h"
#include "tests/support/patience.h"

#include <QSemaphore>
#include <QtTest>

#include <algorithm>
#include <atomic>

using namespace Kestrova;
using namespace Kestrova::logsync;

namespace {

const QString kPin = QStringLiteral("4321");

bool PollRequest(const TEmulatorRequest &request)
{
    return request.cgi == QLatin1String("status.cgi")
           || request.cgi == QLatin1String("diagnostics.cgi");
}

} // namespace

class TestLogSyncPolled : public QObject, protected TLogSyncFixture
{
    Q_OBJECT

private:
    std::unique_ptr<LoginFixture> login;
    std::unique_ptr<TCommsThread> thread;
    std::shared_ptr<TCommsConnectionManager> manager;

    // The manager logged in to the kiosk over TCP or its pseudo-terminal; it polls from then on.
    bool LogIn(const QString &link)
    {
        TCommsManagerSettings settings(64, kPin,
                                       link == "tcp" ? TCommsManagerSettings::LinkEthernet
                                                     : TCommsManagerSettings::LinkComPort);
        if (link == "tcp")
            settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        else
            settings.SetSerialPortName(kiosk->SerialPath());
        return manager->SetConfig(settings) && manager->OpenConnection()
               && QTest::qWaitFor([this] { return manager->IsLoggedIn(); },
                                  KestrovaTest::Patient(10000));
    }

    // A poll tick in the communication thread, run to its end.
    void Poll() { QMetaObject::invokeMethod(manager.get(), "Poll", Qt::BlockingQueuedConnection); }

    // The index of the first request from the first one on that the step applies to; the
    // number of requests when there is none.
    int IndexOf(const TEmulatorStep &step, int from = 0) const
    {
        const QList<TEmulatorRequest> requests = kiosk->Requests();
        for (int i = from; i < requests.size(); ++i) {
            if (step.AppliesTo(requests.at(i)))
                return i;
        }
        return requests.size();
    }

private slots:
    void init()
    {
        SetUp();
        // The bare link of the fixture makes way for the manager's.
        api.reset();
        state->SetLoginConstants(LoginFixture::Constants());
        state->SetChallenge(QStringLiteral("5555"));
        state->SetUser(kPin, QStringLiteral("service"));
        state->SetSerial(kSerial);
        login = std::make_unique<LoginFixture>();
        thread = std::make_unique<TCommsThread>(login->settings);
        thread->start();
        QTRY_VERIFY(thread->Manager());
        manager = thread->Manager();
    }

    void cleanup()
    {
        manager.reset();
        if (thread)
            QVERIFY(thread->Stop());
        thread.reset();
        TearDown();
        login.reset();
    }

    // The last photo of a piece left unanswered, with a poll tick in the communication thread
    // between every two requests of the run: the poll sends nothing while the run lasts. A
    // kiosk that answers the status request after the photo has the photo skipped; one silent
    // from the photo on ends the run with the piece not stored.
    void pollKeepsOffTheLinkWhileASyncRuns_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("fromHere");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("photos");
        for (const char *link : {"tcp", "serial"}) {
            QTest::addRow("%s: photo alone", link) << QString(link) << false << 12 << 11;
            QTest::addRow("%s: photo, then nothing", link) << QString(link) << true << 0 << 0;
        }
    }

    void pollKeepsOffTheLinkWhileASyncRuns()
    {
        QFETCH(QString, link);
        QFETCH(bool, fromHere);
        QFETCH(int, stored);
        QFETCH(int, photos);
        QVERIFY(LogIn(link));
        manager->SetReplyTimeout(200);
        AddLogsWithPhotos(false);
        const TEmulatorStep silence = TEmulatorStep().For("FR.cgi").Containing("IM000004");
        kiosk->Script(fromHere ? TEmulatorStep(silence).SilentFromHere()
                               : TEmulatorStep(silence).Silent().Always());
        const int before = kiosk->RequestCount();

        int ticks = 0;
        TLog log;
        const TCommsManagerResult result = manager->SyncInternalLog(
            *store->database, Diagnostics(), log, 0xFFFF, [&](int, int, bool &) {
                Poll();
                ++ticks;
            });
        // A kiosk silent from the photo on does not answer the link's re-alignment either: the
        // link is lost.
        QCOMPARE(result.ErrorString(), fromHere ? QString("Lost connection") : QString());
        QCOMPARE(StoredRows(), stored);
        QCOMPARE(log.Size(), stored);
        QCOMPARE(store->Read("SELECT count(*) FROM DeviceImages;").trimmed().toInt(), photos);
        QVERIFY(ticks >= 5);

        // From the run's first request to its last, nothing but the run's own and the link's:
        // after each time-out the link's re-alignment (over TCP the login on its new
        // connection, over the serial line a status request), and after the photo's last
        // transmission the status request that asks whether the kiosk still answers. Polls
        // may come once the run has ended.
        const QList<TEmulatorRequest> requests = kiosk->Requests();
        const auto realigning = [&](int i) {
            return requests.at(i).cgi == QLatin1String("login.cgi")
                   || (link == QLatin1String("serial") && i > 0
                       && silence.AppliesTo(requests.at(i - 1)));
        };
        const int first = IndexOf(TEmulatorStep().For("log.cgi"), before);
        int lastPhoto = first;
        int last = first;
        for (int i = first; i < requests.size(); ++i) {
            if (silence.AppliesTo(requests.at(i)))
                lastPhoto = i;
            if (!PollRequest(requests.at(i)))
                last = i;
        }
        QVERIFY(first < lastPhoto);
        int probe = lastPhoto + 1;
        while (probe < requests.size() && realigning(probe))
            ++probe;
        if (!fromHere)
            QCOMPARE(requests.value(probe).cgi, QString("status.cgi"));
        int polls = 0;
        for (int i = first; i <= last; ++i)
            polls += i != probe && !realigning(i) && PollRequest(requests.at(i)) ? 1 : 0;
        QCOMPARE(polls, 0);
    }

    // A request of the run does not get the link: another request holds it for longer than a
    // request waits for its turn, and the command manager refuses it. That is no answer from
    // the kiosk, whether it is the status request after a photo left unanswered or the photo's
    // own last attempt (which the status request then follows, refused too): the run ends with
    // the failure, the piece is not stored, and the next run reads the photo.
    void refusedRequestIsNoAnswer_data()
    {
        QTest::addColumn<int>("silentPhotos"); // the photo's transmissions before the refusal
        QTest::addColumn<QString>("error");
        QTest::newRow("status request") << 9 << "Failed to send command";
        QTest::newRow("photo's last attempt") << 6 << "Failed to grab manager mutex";
    }

    void refusedRequestIsNoAnswer()
    {
        QFETCH(int, silentPhotos);
        QFETCH(QString, error);
        QVERIFY(LogIn("tcp"));
        manager->SetReplyTimeout(200);
        AddLogsWithPhotos(false);
        // The photo's transmissions before the refusal, alone.
        for (int i = 0; i < silentPhotos; ++i)
            kiosk->Script(TEmulatorStep().For("FR.cgi").Containing("IM000004").Silent());

        // The kiosk holds back its answer to the holding request until the run has ended.
        QSemaphore entered;
        QSemaphore released;
        const QString holding = QStringLiteral("diagnostics.cgi?platform");
        std::atomic<bool> holdingBack{true};
        QObject guard;
        connect(
            kiosk.get(), &TKioskEmulator::RequestReceived, &guard,
            [&] {
                if (kiosk->LastRequest().text != holding || !holdingBack.exchange(false))
                    return;
                entered.release();
                released.tryAcquire(1, KestrovaTest::Patient(15000));
            },
            Qt::DirectConnection);
        std::unique_ptr<Worker> holder;
        TCommsManagerResult held;
        const auto photoAsked
            = [this] { return Texts(kiosk->Requests(), "FR.cgi").filter("IM000004").size(); };

        TLog log;
        const TCommsManagerResult result = manager->SyncInternalLog(
            *store->database, Diagnostics(), log, 0xFFFF, [&](int, int, bool &) {
                if (holder || photoAsked() < silentPhotos)
                    return;
                // One attempt long enough that the link stays held while the refused requests
                // wait for their turns, and no re-send whose answer would come later.
                manager->SetReplyTimeout(40000);
                holder = std::make_unique<Worker>(
                    [&] { held = manager->SendCommandBlocking(manager->MakeCommand(holding)); });
                holder->start();
                QVERIFY(entered.tryAcquire(1, KestrovaTest::Patient(10000)));
            });
        // Read while the holding request still keeps the poll off the link.
        const QList<TEmulatorRequest> requests = kiosk->Requests();
        released.release();
        QVERIFY(holder);
        holder->Finish();
        QCOMPARE(result.ErrorString(), error);
        QCOMPARE(StoredRows(), 0);
        QCOMPARE(log.Size(), 0);
        QCOMPARE(photoAsked(), silentPhotos);
        QVERIFY2(held.Success(), qPrintable(held.ErrorString()));
        QCOMPARE(Texts(requests.mid(IndexOf(TEmulatorStep().For("log.cgi"))), "status.cgi").size(),
                 0);

        manager->SetReplyTimeout(200);
        const TCommsManagerResult next
            = manager->SyncInternalLog(*store->database, Diagnostics(), log, 0xFFFF, {});
        QVERIFY2(next.Success(), qPrintable(next.ErrorString()));
        VerifyStored(12, log);
        QCOMPARE(store->Read("SELECT count(*) FROM DeviceImages;").trimmed().toInt(), 12);
    }
};

QTEST_MAIN(TestLogSyncPolled)
#include "tst_logsyncpolled.moc"
