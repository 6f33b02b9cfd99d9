// The Diagnostics page's operations (its tick's reads, a command, a restart) against the
// emulated kiosk over loopback TCP, with each signal that can reach the page while one waits for
// the kiosk: the operation ends as it began, and what came meanwhile follows it.

#include "diagnostics/TDiagnosticsForm.h"
#include "tests/diagnostics/loggedinkiosk.h"
#include "tests/support/dialogs/TScriptedDialogAnswerer.h"
#include "tests/support/emulator/TDuringRequest.h"

#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

constexpr int kFactory = 1;
const QString kItems = QStringLiteral("config.cgi?getAllItems");
const TEmulatorStep kItemsStep = TEmulatorStep().For("config.cgi").Containing("getAllItems");
const QString kSDCardTest = QStringLiteral("commands.cgi?testSD");
const QString kButton = QStringLiteral("diagnostics.cgi?button");
const QString kRestart = QStringLiteral("diagnostics.cgi?Restart");
const QString kPrinterTest = QStringLiteral("commands.cgi?testPrinter");
const TEmulatorStep kPrinterTestStep
    = TEmulatorStep().For("commands.cgi").Containing("testPrinter");

} // namespace

class TestDiagnosticsOperations : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoggedInKiosk> kiosk;
    std::unique_ptr<TDiagnosticsForm> form;

    QString Text(const QString &name) const { return form->findChild<QLabel *>(name)->text(); }
    QPushButton *Button(const QString &name) const { return form->findChild<QPushButton *>(name); }
    // Where the first request of this kind came among those sent; -1 for none.
    int Position(const QString &prefix) const
    {
        const QStringList sent = kiosk->Sent();
        for (int index = 0; index < sent.size(); ++index) {
            if (sent.at(index).startsWith(prefix))
                return index;
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        kiosk = std::make_unique<LoggedInKiosk>();
        QVERIFY(kiosk->Ready());
    }
    void cleanupTestCase()
    {
        form.reset();
        kiosk.reset();
    }

    void signalsWaitForTheOperation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("signal");
        for (const char *operation : {"tick", "command", "restart"}) {
            for (const char *signal : {"disconnect", "login", "tick", "button", "key"}) {
                // A restarted kiosk has closed its link: a login or a key after it reaches nothing.
                if (QLatin1String(operation) != "restart"
                    || (QLatin1String(signal) != "login" && QLatin1String(signal) != "key"))
                    QTest::addRow("%s, %s", operation, signal) << operation << signal;
            }
        }
    }

    void signalsWaitForTheOperation()
    {
        QFETCH(QString, operation);
        QFETCH(QString, signal);
        form.reset();
        if (kiosk->manager->IsLoggedIn())
            QVERIFY(kiosk->Disconnect());
        form = std::make_unique<TDiagnosticsForm>();
        form->SetComms(TKioskContext::Of(kiosk->manager));
        form->SetRestartWait([](int) {});
        QVERIFY(kiosk->Connect(kFactory));
        QTRY_COMPARE(Text("lComms"), QString("Connected"));
        // The tab current and its first reads made.
        form->SetActive(true);
        form->UpdateTimeout();
        QVERIFY(Position(kItems) >= 0);
        kiosk->kiosk->ClearRequests();
        TScriptedDialogAnswerer answerer;

        const TDiagnosticsForm::TOperation expected
            = operation == "tick"      ? TDiagnosticsForm::TOperation::Tick
              : operation == "command" ? TDiagnosticsForm::TOperation::Command
                                       : TDiagnosticsForm::TOperation::Restart;
        bool during = false;
        QString shownBefore;
        QString heldText;
        const auto signalArrives = [&] {
            during = form->Operation() == expected;
            // Requests of the signal's own kind only: the operation's request in flight may
            // reach the kiosk while the signal is handled.
            const QString own = signal == "button" ? kSDCardTest
                                : signal == "key"  ? kButton
                                                   : QString();
            const auto ownSent = [&] {
                const QStringList sent = kiosk->Sent();
                return own.isEmpty() ? 0
                                     : int(std::count_if(sent.begin(), sent.end(),
                                                         [&](const QString &request) {
                                                             return request.startsWith(own);
                                                         }));
            };
            const int sentBefore = ownSent();
            shownBefore = Text("lComms") + " | " + Text("lSDCardTestResult");
            if (signal == "disconnect")
                form->CommsDisconnected();
            else if (signal == "login")
                form->CommsConnected();
            else if (signal == "tick")
                form->UpdateTimeout();
            else if (signal == "button")
                Button("pSDCardTest")->click();
            else
                form->KeyPressed(Qt::Key_Up, false);
            heldText = Text("lComms") + " | " + Text("lSDCardTestResult") + " | "
                       + QString::number(ownSent() - sentBefore);
        };
        // Delivered from the waits of the operations: the tick's first request and the
        // command's request, which the kiosk answers only once the signal has been handled, and
        // the restart's wait for the kiosk to go down. A signal still undelivered when the test
        // ends goes with the hook.
        std::unique_ptr<TDuringRequest> hook;
        if (operation == "restart")
            form->SetRestartWait([&](int) { signalArrives(); });
        else
            hook = std::make_unique<TDuringRequest>(
                *kiosk->kiosk, operation == "tick" ? kItemsStep : kPrinterTestStep, 0,
                signalArrives);
        if (operation == "tick") {
            form->SetActive(true); // asks for the reads again
            form->UpdateTimeout();
        } else if (operation == "command") {
            Button("pPrinterTest")->click();
        } else {
            answerer.AnswerNextBox(QMessageBox::Ok);
            Button("pRestartUnit")->click();
        }

        QVERIFY(during);
        // Nothing of the signal was applied or sent while the operation ran. The restart closes
        // the link itself, and its close waits for the turn in a loop that may already take the
        // link's report of it.
        QCOMPARE(heldText, shownBefore + " | 0");
        if (operation != "restart")
            QCOMPARE(shownBefore, QString("Connected | "));
        else
            QVERIFY2(shownBefore == "Connected | " || shownBefore == "Disconnected | ",
                     qPrintable(shownBefore));
        QCOMPARE(form->Operation(), TDiagnosticsForm::TOperation::Idle);
        // The operation's own requests, first.
        const int own = Position(operation == "tick"      ? kItems
                                 : operation == "command" ? kPrinterTest
                                                          : kRestart);
        QCOMPARE(own, 0);
        if (operation == "tick") {
            QVERIFY(Position("FR.cgi") > own);
            QVERIFY(Position("diagnostics.cgi?platform") > own);
        }
        // Then the signal's.
        if (signal == "disconnect") {
            QCOMPARE(Text("lComms"), QString("Disconnected"));
            QCOMPARE(Text("lCalFactor"), QString());
        } else if (signal == "login") {
            QCOMPARE(kiosk->Sent().count(kItems), operation == "tick" ? 2 : 1);
            QVERIFY(kiosk->Sent().lastIndexOf(kItems) > own);
        } else if (signal == "tick") {
            QCOMPARE(kiosk->Sent().count(kItems), operation == "tick" ? 1 : 0);
        } else if (signal == "button") {
            // After a restart the test may find the link already closed, and the kiosk's going
            // clears the page's results.
            const int test = Position(kSDCardTest);
            QVERIFY(test > own || (test < 0 && operation == "restart"));
            if (operation != "restart")
                QVERIFY(!Text("lSDCardTestResult").isEmpty());
        } else {
            QVERIFY(Position(kButton) > own);
        }
        QVERIFY(answerer.Unexpected().isEmpty());
    }

    // A write pressed while the tick reads the kiosk's items waits for the tick, whose refresh
    // puts the kiosk's values back into the fields first: the write still sends what was typed.
    void heldWriteSendsWhatWasTyped_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<int>("item");
        QTest::addColumn<quint32>("held");
        QTest::addColumn<quint32>("sent");
        QTest::newRow("cal factor") << "pCalFactorWrite"
                                    << "dsbCalFactor" << QVariant(1.2345) << 17 << 20000u << 12345u;
        QTest::newRow("short term gain")
            << "pShortTermGainWrite"
            << "dsbShortTermGain" << QVariant(12.345) << 8 << 20000u << 12345u;
        QTest::newRow("gas ppm") << "pWriteGasPPM"
                                 << "dsbGasPPM" << QVariant(210.5) << 1 << 2000u << 2105u;
        QTest::newRow("build date")
            << "pBuildDateWrite"
            << "deBuildDate" << QVariant(QDate(2019, 3, 14)) << 0 << 0x180101u << 0x190314u;
        QTest::newRow("address") << "pWriteIP"
                                 << "leIPAddress" << QVariant("10.1.2.3") << 67 << 0xC0A80105u
                                 << 0x0A010203u;
    }

    void heldWriteSendsWhatWasTyped()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QVariant, typed);
        QFETCH(int, item);
        QFETCH(quint32, held);
        QFETCH(quint32, sent);
        form.reset();
        if (kiosk->manager->IsLoggedIn())
            QVERIFY(kiosk->Disconnect());
        // Fixed addresses, so that their fields are open; the kiosk's values the refresh shows.
        kiosk->state->SetConfigValue(39, 0x24118881u);
        kiosk->state->SetConfigValue(item, held);
        form = std::make_unique<TDiagnosticsForm>();
        form->SetComms(TKioskContext::Of(kiosk->manager));
        QVERIFY(kiosk->Connect(kFactory, QStringLiteral("factory")));
        form->SetActive(true);
        form->UpdateTimeout();
        QVERIFY(Position(kItems) >= 0);
        TScriptedDialogAnswerer answerer;

        bool during = false;
        QWidget *editor = form->findChild<QWidget *>(field);
        const TDuringRequest typing(*kiosk->kiosk, kItemsStep, 0, [&] {
            during = form->Operation() == TDiagnosticsForm::TOperation::Tick;
            if (auto *box = qobject_cast<QDoubleSpinBox *>(editor))
                box->setValue(typed.toDouble());
            else if (auto *date = qobject_cast<QDateEdit *>(editor))
                date->setDate(typed.toDate());
            else
                qobject_cast<QLineEdit *>(editor)->setText(typed.toString());
            Button(button)->click();
        });
        // The tab made current again asks for the reads.
        form->SetActive(true);
        form->UpdateTimeout();

        QVERIFY(during);
        QCOMPARE(form->Operation(), TDiagnosticsForm::TOperation::Idle);
        QCOMPARE(kiosk->state->ConfigValue(item), sent);
        QVERIFY(answerer.Boxes().isEmpty());
        QVERIFY(answerer.Unexpected().isEmpty());
    }
};

QTEST_MAIN(TestDiagnosticsOperations)
#include "tst_diagnosticsoperations.moc"
