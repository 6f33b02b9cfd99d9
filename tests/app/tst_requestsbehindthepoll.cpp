// The main window stays live while a page's request waits for its turn behind the poll that the
// communication thread has in flight: the log page's synchronisation and the System page's read,
// pressed while the kiosk is silent on that poll or answers it late, over TCP and a
// pseudo-terminal.

#include "app/MainWindow.h"
#include "app/startup.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/loginconstants.h"
#include "comms/singletonregistry.h"
#include "config/TSystemConfigForm.h"
#include "database/TKVDatabase.h"
#include "foundation/TKVUSettings.h"
#include "logs/TLogForm.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/emulator/TDuringRequest.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedKioskLog.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TEmulatorStep.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/fedportlist.h"
#include "tests/support/patience.h"
#include "tests/support/sqlfixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

const QString Pin = QStringLiteral("4321");
const QString Serial = QStringLiteral("00012345");
// What the window must keep to while a request waits: a 50 ms timer of its thread ticks at
// least every 250 ms.
constexpr int TickMs = 50;
constexpr int LongestGapMs = 250;

bool IsPollOrLogin(const TEmulatorRequest &request)
{
    return request.cgi == QLatin1String("status.cgi")
           || request.cgi == QLatin1String("diagnostics.cgi")
           || request.cgi == QLatin1String("login.cgi");
}

// One tick of the window's timer while a page's request runs.
struct tTick
{
    qint64 at = 0;
    bool pagesEnabled = false;
    bool progressShown = false;
};

} // namespace

class TestRequestsBehindThePoll : public QObject
{
    Q_OBJECT

private:
    TFedPortList portList;
    QTemporaryDir folder;
    QString templateFile;
    int ports = 0;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TEmulatedKioskLog> ring;
    std::unique_ptr<TEmulatedSDCard> card;
    std::unique_ptr<TScriptedDialogAnswerer> answerer;
    std::unique_ptr<MainWindow> window;

    template <typename T>
    T *Child(const QString &name) const
    {
        T *child = window->findChild<T *>(name);
        if (!child)
            qFatal("no child %s", qPrintable(name));
        return child;
    }

    // Connects through the window's controls, as a technician does, and waits for the login.
    bool Connect(const QString &link)
    {
        auto *method = Child<QComboBox>("cbConnectionMethod");
        if (link == QLatin1String("tcp")) {
            method->setCurrentIndex(TCommsManagerSettings::LinkEthernet);
            Child<QComboBox>("cbComPort")
                ->setCurrentText(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        } else {
            // Listed under a path of its own, as an adapter's port is.
            const QString port = folder.filePath(QStringLiteral("kiosk-%1").arg(++ports));
            if (!QFile::link(kiosk->SerialPath(), port))
                return false;
            portList.Set({TSerialPortInfo(port)});
            method->setCurrentIndex(TCommsManagerSettings::LinkComPort);
            if (!QTest::qWaitFor(
                    [this, port] { return Child<QComboBox>("cbComPort")->currentText() == port; },
                    KestrovaTest::Patient(5000)))
                return false;
        }
        Child<QPushButton>("pbConnect")->click();
        return QTest::qWaitFor(
            [this] {
                return GetCommsManager()->IsLoggedIn()
                       && Child<QPushButton>("pbConnect")->text() == QLatin1String("Disconnect")
                       && Child<QGroupBox>("gbConnection")->isEnabled();
            },
            KestrovaTest::Patient(10000));
    }

private slots:
    void initTestCase()
    {
        QFile::remove(TKVUSettings::StandardIniFile());
        CreateSingletons();
        TCommsManagerSettings link = GetCommsManager()->Settings();
        link.SetUserPin(Pin);
        link.SetLinkType(TCommsManagerSettings::LinkEthernet);
        QVERIFY(GetCommsManager()->SetConfig(link));
        QVERIFY(folder.isValid());
        templateFile = folder.filePath("template.db");
        Database::TKVDatabase made(GetSettings(), SqliteSettings(templateFile));
        QVERIFY(made.Initialise(true).IsOk());
        made.Close();
    }

    void init()
    {
        kiosk = std::make_unique<TKioskEmulator>();
        QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        ring = std::make_unique<TEmulatedKioskLog>(*kiosk, Serial);
        card = std::make_unique<TEmulatedSDCard>(*kiosk);
        ring->AddRecords(3, QDateTime(QDate(2024, 3, 15), QTime(9, 0)));
        // A kiosk with a card whose service log is not mirrored: the synchronisation first
        // asks for its options, then reads internal memory.
        state->SetDiagnosticsElements({{"Serial", Serial},
                                       {"LogRecord", "0"},
                                       {"LogOldest", "0"},
                                       {"Firmware", "1.0900"},
                                       {"StatusFlags", "8192"}});
        state->SetLoginConstants(KioskLoginConstants());
        state->SetChallenge(QStringLiteral("5555"));
        state->SetUser(Pin, QStringLiteral("service"));
        state->SetSerial(Serial);
        state->SetFirmware(QStringLiteral("1.0900"));
        state->SetLogPosition(ring->WritePosition(), ring->OldestRecord());
        state->SetConfigValue(39, 0x1000000);

        const QString file = folder.filePath(
            QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W"), "_")
            + ".db");
        QFile::remove(file);
        QVERIFY(QFile::copy(templateFile, file));
        const std::shared_ptr<TKVUSettings> settings = GetSettings();
        settings->SetDatabase(SqliteSettings(file));
        settings->SetDatabaseEnabled(true);
        settings->SetSyncImages(1);
        GetDatabase()->Close();
        answerer = std::make_unique<TScriptedDialogAnswerer>();
        answerer->SetDefaultBoxAnswer(QMessageBox::Ok);
        window = std::make_unique<MainWindow>(nullptr);
        QVERIFY(window->IsInitialised());
    }

    void cleanup()
    {
        GetCommsManager()->SetReplyTimeout(0);
        GetCommsManager()->CloseConnectionBlocking();
        window.reset();
        GetDatabase()->Close();
        answerer.reset();
        card.reset();
        ring.reset();
        state.reset();
        kiosk.reset();
    }

    void cleanupTestCase()
    {
        GetCommsThread()->Stop();
        ReleaseSingletons();
    }

    void syncWaitsWithTheWindowLive_data() { Rows(); }
    void syncWaitsWithTheWindowLive() { PressWhileThePollIsInFlight(QStringLiteral("sync")); }
    void readWaitsWithTheWindowLive_data() { Rows(); }
    void readWaitsWithTheWindowLive() { PressWhileThePollIsInFlight(QStringLiteral("read")); }

private:
    static void Rows()
    {
        QTest::addColumn<QString>("link");
        // How late the kiosk answers the poll in flight; -1: it answers nothing from there on.
        QTest::addColumn<int>("lateMs");
        // The "Comms Error" box the page ends with; empty for none.
        QTest::addColumn<QString>("failure");
        for (const char *link : {"tcp", "serial"}) {
            QTest::addRow("%s: poll silent", link) << link << -1 << "Device not connected";
            QTest::addRow("%s: poll late", link) << link << 1500 << "";
        }
    }

    // The page is pressed while the poll is in flight. Until the page's request has its turn
    // (its first request reaches the kiosk, or the link is given up), the window's timer ticks
    // at least every 250 ms, the pages stay disabled and the synchronisation shows its progress
    // box; the page then ends as the kiosk leaves it to: named failure or success.
    void PressWhileThePollIsInFlight(const QString &page)
    {
        QFETCH(QString, link);
        QFETCH(int, lateMs);
        QFETCH(QString, failure);
        const bool sync = page == QLatin1String("sync");
        auto *tabs = Child<QTabWidget>("tabWidget");
        QWidget *form = sync ? static_cast<QWidget *>(window->findChild<TLogForm *>())
                             : window->findChild<TSystemConfigForm *>();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->isAncestorOf(form))
                tabs->setCurrentIndex(i);
        }
        auto *button = form->findChild<QPushButton *>(sync ? "pbSyncLog" : "pbReadConfig");
        QVERIFY(Connect(link));
        // Sync Log is enabled once the kiosk's records are found to be pending.
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 10000);
        // A silent kiosk is given up after short waits; a late answer comes well within them.
        const std::shared_ptr<TCommsConnectionManager> manager = GetCommsManager();
        manager->SetReplyTimeout(lateMs < 0 ? 400 : 3 * lateMs);

        QElapsedTimer clock;
        clock.start();
        // When the page's request has its turn, as seen from the kiosk's and the link's threads.
        std::atomic<qint64> turnAt{-1};
        QObject guard;
        connect(
            kiosk.get(), &TKioskEmulator::RequestReceived, &guard,
            [&] {
                qint64 none = -1;
                if (!IsPollOrLogin(kiosk->LastRequest()))
                    turnAt.compare_exchange_strong(none, clock.elapsed());
            },
            Qt::DirectConnection);
        connect(
            manager.get(), &TCommsManager::Disconnected, &guard,
            [&] {
                qint64 none = -1;
                turnAt.compare_exchange_strong(none, clock.elapsed());
            },
            Qt::DirectConnection);

        std::vector<tTick> ticks;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(TickMs);
        connect(&ticker, &QTimer::timeout, &guard, [&] {
            const auto *progress = form->findChild<QProgressDialog *>();
            ticks.push_back(
                {clock.elapsed(), tabs->isEnabled(), progress && progress->isVisible()});
        });
        qint64 pressedAt = -1;
        bool ended = false;
        kiosk->Script(lateMs < 0 ? TEmulatorStep().SilentFromHere()
                                 : TEmulatorStep().Delayed(lateMs));
        // Pressed while the kiosk holds back its answer to the next request, a poll.
        const TDuringRequest pressing(*kiosk, TEmulatorStep(), 0, [&] {
            QTimer::singleShot(0, &guard, [&] {
                ticker.start();
                pressedAt = clock.elapsed();
                button->click();
                ticker.stop();
                ended = true;
            });
        });
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);

        const qint64 turn = turnAt;
        QVERIFY(turn >= 0);
        // The request did wait behind the poll.
        QVERIFY2(turn - pressedAt >= 400, qPrintable(QString::number(turn - pressedAt)));
        qint64 last = pressedAt;
        qint64 longest = 0;
        for (const tTick &tick : ticks) {
            if (tick.at >= turn)
                break;
            longest = std::max(longest, tick.at - last);
            last = tick.at;
            QVERIFY(!tick.pagesEnabled);
            if (sync)
                QVERIFY(tick.progressShown);
        }
        longest = std::max(longest, turn - last);
        QVERIFY2(longest <= LongestGapMs, qPrintable(QStringLiteral("%1 ms without a tick, %2 ms "
                                                                    "waited")
                                                         .arg(longest)
                                                         .arg(turn - pressedAt)));

        QStringList boxes;
        for (const auto &box : answerer->Boxes())
            boxes << box.title + ": " + box.text;
        QCOMPARE(boxes, failure.isEmpty() ? QStringList()
                                          : QStringList{QStringLiteral("Comms Error: ") + failure});
        if (failure.isEmpty() && sync)
            QCOMPARE(form->findChild<QLabel *>("lLogSource")->text(),
                     QStringLiteral("Added 3 logs from Kestrova %1 into database").arg(Serial));
        if (failure.isEmpty() && !sync)
            QCOMPARE(static_cast<TSystemConfigForm *>(form)->SourceSerial(), Serial);
        QTRY_VERIFY(tabs->isEnabled());
    }
};

QTEST_MAIN(TestRequestsBehindThePoll)
#include "tst_requestsbehindthepoll.moc"
