// The main window's connection controls through real links to the kiosk emulator: connect,
// log in, disconnect, a refused login, closing while connected, and the COM port list
// following the ports the system reports.

#include "app/MainWindow.h"
#include "app/startup.h"
#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/loginconstants.h"
#include "comms/singletonregistry.h"
#include "config/TCustomDataForm.h"
#include "config/TEmailConfigForm.h"
#include "config/TMessagesForm.h"
#include "config/TSystemConfigForm.h"
#include "config/TUserListForm.h"
#include "diagnostics/TDiagnosticsForm.h"
#include "foundation/TKVUSettings.h"
#include "logs/TLogForm.h"
#include "samplesystem/TSampleSystemForm.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatorAnswer.h"
#include "tests/support/emulator/TEmulatorStep.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/fedportlist.h"
#include "tests/support/patience.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

const QString Pin = QStringLiteral("4321");

QList<TSerialPortInfo> Ports(const QStringList &names)
{
    QList<TSerialPortInfo> ports;
    for (const QString &name : names)
        ports << TSerialPortInfo(name);
    return ports;
}

QStringList Items(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A kiosk the tests log in to as a service user, under its serial.
void SetUpKiosk(TEmulatedKiosk &kiosk, const QString &serial)
{
    kiosk.SetLoginConstants(KioskLoginConstants());
    kiosk.SetChallenge(QStringLiteral("5555"));
    kiosk.SetUser(Pin, QStringLiteral("service"));
    kiosk.SetSerial(serial);
}

} // namespace

class TestConnectionStates : public QObject
{
    Q_OBJECT

private:
    TFedPortList portList;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TScriptedDialogAnswerer> answerer;
    std::unique_ptr<MainWindow> window;

    template <typename T>
    T *Child(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    QPushButton *ConnectButton() const { return Child<QPushButton>("pbConnect"); }
    QComboBox *Method() const { return Child<QComboBox>("cbConnectionMethod"); }
    QComboBox *Port() const { return Child<QComboBox>("cbComPort"); }

    // Logged in, and the window has taken the login: Disconnect is there to press. The login
    // is counted before the window hears of it, and until then the controls are locked as
    // "Connecting", so a press would go nowhere.
    bool ShowsLoggedIn() const
    {
        return GetCommsManager()->IsLoggedIn() && ConnectButton()->text() == "Disconnect"
               && Child<QGroupBox>("gbConnection")->isEnabled();
    }

    // Presses Connect with the emulator's address typed in, as a technician does.
    void PressConnect()
    {
        Method()->setCurrentIndex(TCommsManagerSettings::LinkEthernet);
        Port()->setCurrentText(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        ConnectButton()->click();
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
    }

    void init()
    {
        kiosk = std::make_unique<TKioskEmulator>();
        QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        SetUpKiosk(*state, QStringLiteral("00012345"));
        answerer = std::make_unique<TScriptedDialogAnswerer>();
        answerer->SetDefaultBoxAnswer(QMessageBox::Ok);
        window = std::make_unique<MainWindow>(nullptr);
        QVERIFY(window->IsInitialised());
    }

    void cleanup()
    {
        GetCommsManager()->CloseConnectionBlocking();
        window.reset();
        answerer.reset();
        kiosk.reset();
        state.reset();
    }

    void cleanupTestCase()
    {
        GetCommsThread()->Stop();
        ReleaseSingletons();
    }

    // Connected: the link controls are locked, a page's transaction disables the pages until it
    // ends; Disconnect hands the controls back.
    void connectTransactionDisconnect()
    {
        PressConnect();
        QTRY_VERIFY_WITH_TIMEOUT(ShowsLoggedIn(), 10000);
        QVERIFY(!Method()->isEnabled());
        QVERIFY(!Port()->isEnabled());
        QVERIFY(Child<QGroupBox>("gbConnection")->isEnabled());

        auto *tabs = Child<QTabWidget>("tabWidget");
        auto *form = window->findChild<TDiagnosticsForm *>();
        emit form->CommsStarted();
        QVERIFY(!tabs->isEnabled());
        emit form->CommsFinished();
        QVERIFY(tabs->isEnabled());

        ConnectButton()->click();
        // The close waits for its turn behind a poll with the window live, so the window may
        // have taken the link's report of the close before the click returns.
        const QString pressed = ConnectButton()->text();
        QVERIFY2(pressed == "Disconnecting"
                     || (pressed == "Connect" && !GetCommsManager()->LinkOpenOrOpening()),
                 qPrintable(pressed));
        QTRY_COMPARE_WITH_TIMEOUT(ConnectButton()->text(), QString("Connect"), 10000);
        QVERIFY(!GetCommsManager()->IsLoggedIn());
        QVERIFY(Method()->isEnabled());
        QVERIFY(Port()->isEnabled() && Port()->isEditable());
        QVERIFY(Child<QGroupBox>("gbConnection")->isEnabled());
        QVERIFY(answerer->Boxes().isEmpty());
    }

    // A refused login shows the kiosk's reason once, with the hint to the Setup page where the
    // reason is a wrong password, and hands the controls back.
    void refusedLogin_data()
    {
        QTest::addColumn<QString>("kioskText");
        QTest::addColumn<QString>("shown");
        QTest::newRow("password") << "Password incorrect"
                                  << "Password incorrect.\n\nCheck password on Setup tab";
        QTest::newRow("other reason") << "Access Denied"
                                      << "Access Denied";
    }

    void refusedLogin()
    {
        QFETCH(QString, kioskText);
        QFETCH(QString, shown);
        const QString cgi = QStringLiteral("login.cgi");
        kiosk->Script(TEmulatorStep().For(cgi));
        kiosk->Script(TEmulatorStep().For(cgi).Answering(TEmulatorAnswer::Failure(cgi, kioskText)));
        PressConnect();
        QTRY_COMPARE_WITH_TIMEOUT(answerer->Boxes().size(), 1, 10000);
        QCOMPARE(answerer->Boxes().first().title, QString("Error"));
        QCOMPARE(answerer->Boxes().first().text, shown);
        QTRY_COMPARE(ConnectButton()->text(), QString("Connect"));
        QVERIFY(!GetCommsManager()->IsLoggedIn());
        QVERIFY(Method()->isEnabled());
        QVERIFY(Child<QGroupBox>("gbConnection")->isEnabled());
        QVERIFY(Child<QTabWidget>("tabWidget")->isEnabled());
    }

    // The controls follow the link, not the error report: a report while the link is still
    // open (a refused login's close comes after it) leaves Disconnect to press.
    void errorReportWhileTheLinkIsOpen()
    {
        PressConnect();
        QTRY_VERIFY_WITH_TIMEOUT(ShowsLoggedIn(), 10000);
        emit GetCommsManager()->Error(9, QStringLiteral("Access Denied"));
        QCOMPARE(answerer->Boxes().size(), 1);
        QCOMPARE(ConnectButton()->text(), QString("Disconnect"));
        QVERIFY(Child<QGroupBox>("gbConnection")->isEnabled());
        QVERIFY(!Method()->isEnabled());
        QVERIFY(!Port()->isEnabled());
        ConnectButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(ConnectButton()->text(), QString("Connect"), 10000);
        QVERIFY(!GetCommsManager()->LinkOpenOrOpening());
        QVERIFY(Method()->isEnabled());
    }

    // A kiosk that stops answering: after the time-out the link cannot be re-aligned, so it
    // ends as a dropped link does, without a box, and the status panel says why until the next
    // connect.
    void kioskThatStopsAnsweringIsNamedInTheStatusPanel()
    {
        PressConnect();
        QTRY_VERIFY_WITH_TIMEOUT(ShowsLoggedIn(), 10000);
        GetCommsManager()->SetReplyTimeout(200);
        kiosk->Script(TEmulatorStep().SilentFromHere());
        QTRY_COMPARE_WITH_TIMEOUT(ConnectButton()->text(), QString("Connect"), 10000);
        QTRY_COMPARE(Child<QLabel>("lState")->text(),
                     QString("No answer from the kiosk: link closed"));
        QVERIFY(answerer->Boxes().isEmpty());
        QVERIFY(Method()->isEnabled());
        GetCommsManager()->SetReplyTimeout(0);

        state.reset();
        kiosk = std::make_unique<TKioskEmulator>();
        QVERIFY(kiosk->IsReady());
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        SetUpKiosk(*state, QStringLiteral("00012345"));
        PressConnect();
        QCOMPARE(Child<QLabel>("lState")->text(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(ShowsLoggedIn(), 10000);
    }

    // Disconnect while a page's request holds the link past the close's wait: the close is
    // carried out when the request ends, and the controls come back.
    void disconnectWhileARequestHoldsTheLink()
    {
        PressConnect();
        QTRY_VERIFY_WITH_TIMEOUT(ShowsLoggedIn(), 10000);
        // The request's callback runs before the link is free again; it holds it until let go.
        QSemaphore letGo;
        QSemaphore ended;
        const auto manager = GetCommsManager();
        manager->SendCommand(manager->MakeCommand(QStringLiteral("status.cgi")),
                             [&](TCommsManagerResult) {
                                 letGo.tryAcquire(1, KestrovaTest::Patient(7500));
                                 ended.release();
                             });
        ConnectButton()->click();
        QCOMPARE(ConnectButton()->text(), QString("Disconnecting"));
        QVERIFY(!Child<QGroupBox>("gbConnection")->isEnabled());
        QVERIFY(manager->LinkOpenOrOpening());
        letGo.release();
        QVERIFY(ended.tryAcquire(1, KestrovaTest::Patient(10000)));
        QTRY_COMPARE_WITH_TIMEOUT(ConnectButton()->text(), QString("Connect"), 10000);
        QVERIFY(Child<QGroupBox>("gbConnection")->isEnabled());
        QVERIFY(!manager->LinkOpenOrOpening());
    }

    // Closing while connected closes the link before the window goes, without a box.
    void closeWhileConnected()
    {
        PressConnect();
        QTRY_VERIFY_WITH_TIMEOUT(GetCommsManager()->IsLoggedIn(), 10000);
        QSignalSpy disconnected(GetCommsManager().get(), &TCommsManager::Disconnected);
        QVERIFY(window->close());
        QVERIFY(!GetCommsManager()->IsLoggedIn());
        QTRY_COMPARE(disconnected.size(), 1);
        QVERIFY(answerer->Boxes().isEmpty());
    }

    // On the COM port link the list is the system's ports, or "None". The watcher reports ports
    // that appear, so the list is rebuilt whole when one does.
    void comPortListFollowsThePorts()
    {
        portList.Set(Ports({}));
        Method()->setCurrentIndex(TCommsManagerSettings::LinkComPort);
        QCOMPARE(Items(Port()), QStringList({"None"}));
        QVERIFY(!Port()->isEditable());
        portList.Set(Ports({"ttyS7", "ttyUSB3"}));
        QTRY_COMPARE_WITH_TIMEOUT(Items(Port()), QStringList({"ttyS7", "ttyUSB3"}), 5000);
        portList.Set(Ports({"ttyS7", "ttyACM0"}));
        QTRY_COMPARE_WITH_TIMEOUT(Items(Port()), QStringList({"ttyACM0", "ttyS7"}), 5000);
        QCOMPARE(GetCommsManager()->Settings().SerialPortName(), Port()->currentText());
        Method()->setCurrentIndex(TCommsManagerSettings::LinkEthernet);
    }

    // Connected over a COM port to one kiosk, another kiosk's adapter is plugged in: neither the
    // link's port, nor the box's choice, nor the stored port changes, and Disconnect, Connect
    // reaches the same kiosk. With the link closed the chosen port stays chosen while it is
    // listed; once it is gone, the first listed port is taken.
    void portPluggedInWhileConnectedOverACOMPort()
    {
        TKioskEmulator other;
        QVERIFY2(other.IsReady(), qPrintable(other.ErrorString()));
        TEmulatedKiosk otherState(other);
        SetUpKiosk(otherState, QStringLiteral("00067890"));
        // The ports under names whose order puts the one plugged in later first in the list.
        QTemporaryDir ports;
        const QString connected = ports.filePath(QStringLiteral("kiosk-b"));
        const QString plugged = ports.filePath(QStringLiteral("kiosk-a"));
        const QString third = ports.filePath(QStringLiteral("kiosk-c"));
        QVERIFY(QFile::link(kiosk->SerialPath(), connected));
        QVERIFY(QFile::link(other.SerialPath(), plugged));
        // The window has taken each report of the manager once this has seen it: both are
        // queued into this thread, the window's first.
        int reports = 0;
        QObject seen;
        connect(
            GetCommsManager().get(), &TCommsConnectionManager::PortsChanged, &seen,
            [&reports] { ++reports; }, Qt::QueuedConnection);
        const auto plugIn = [&](const QStringList &names) {
            const int before = reports;
            portList.Set(Ports(names));
            return QTest::qWaitFor([&] { return reports > before; }, KestrovaTest::Patient(5000));
        };

        QVERIFY(plugIn({connected}));
        Method()->setCurrentIndex(TCommsManagerSettings::LinkComPort);
        QCOMPARE(Port()->currentText(), connected);
        ConnectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(ShowsLoggedIn(), 10000);

        QVERIFY(plugIn({plugged, connected}));
        QCOMPARE(Port()->currentText(), connected);
        QCOMPARE(GetCommsManager()->Settings().SerialPortName(), connected);
        QCOMPARE(GetSettings()->SerialPort(), connected);

        ConnectButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(ConnectButton()->text(), QString("Connect"), 10000);
        QCOMPARE(Items(Port()), QStringList({plugged, connected}));
        QCOMPARE(Port()->currentText(), connected);
        ConnectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(ShowsLoggedIn(), 10000);
        QCOMPARE(GetCommsManager()->Status().Serial(), QString("00012345"));
        QCOMPARE(other.RequestCount(), 0);
        ConnectButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(ConnectButton()->text(), QString("Connect"), 10000);

        // Closed: the chosen port is unplugged as another is plugged in.
        QVERIFY(plugIn({plugged, third}));
        QCOMPARE(Port()->currentText(), plugged);
        QCOMPARE(GetCommsManager()->Settings().SerialPortName(), plugged);
        QCOMPARE(GetSettings()->SerialPort(), plugged);
        Method()->setCurrentIndex(TCommsManagerSettings::LinkEthernet);
    }

    // Every page is handed the window's link, the registry's manager, and reads the kiosk that
    // link reaches: after a reconnect to another kiosk, each page reads that one.
    void pagesFollowTheWindowsLink()
    {
        const std::shared_ptr<TCommsAPI> link = GetCommsManager();
        QCOMPARE(window->Kiosk().comms, link);
        const QList<const TKioskContext *> pages
            = {&window->findChild<TLogForm *>()->Kiosk(),
               &window->findChild<TMessagesForm *>()->Kiosk(),
               &window->findChild<TUserListForm *>()->Kiosk(),
               &window->findChild<TEmailConfigForm *>()->Kiosk(),
               &window->findChild<TSystemConfigForm *>()->Kiosk(),
               &window->findChild<TSampleSystemForm *>()->Kiosk(),
               &window->findChild<TDiagnosticsForm *>()->Kiosk(),
               &window->findChild<TCustomDataForm *>()->Kiosk()};
        // Whether every page reads the kiosk of that serial.
        const auto allRead = [&pages](const QString &serial) {
            for (const TKioskContext *page : pages) {
                if (page->Status().Serial() != serial)
                    return false;
            }
            return true;
        };
        for (const TKioskContext *page : pages)
            QCOMPARE(page->comms, link);

        PressConnect();
        QTRY_VERIFY_WITH_TIMEOUT(allRead(QStringLiteral("00012345")), 10000);
        QTRY_COMPARE(ConnectButton()->text(), QString("Disconnect"));
        ConnectButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(ConnectButton()->text(), QString("Connect"), 10000);

        TKioskEmulator other;
        QVERIFY2(other.IsReady(), qPrintable(other.ErrorString()));
        TEmulatedKiosk otherState(other);
        SetUpKiosk(otherState, QStringLiteral("00067890"));
        Port()->setCurrentText(QStringLiteral("127.0.0.1:%1").arg(other.TcpPort()));
        ConnectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(allRead(QStringLiteral("00067890")), 10000);
        for (const TKioskContext *page : pages)
            QCOMPARE(page->comms, link);
        GetCommsManager()->CloseConnectionBlocking();
    }
};

QTEST_MAIN(TestConnectionStates)
#include "tst_connectionstates.moc"
