// The flow bench window over the driver stand-ins: opening one window per press, the presets
// idle and running, the run count and run time, refused starts, refused stops and set-points,
// and the flow display.

#include "diagnostics/TFactoryWindows.h"
#include "diagnostics/TMFCController.h"
#include "diagnostics/tMFCForm.h"
#include "diagnostics/tQATestForm.h"
#include "tests/diagnostics/mfcfixture.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

// Collects the messages logged while it lives.
class TLogLines
{
public:
    // The list is set before the handler is installed, since the handler writes through the
    // pointer from the first message on. The lambda captures nothing because Qt takes a plain
    // function pointer, which is why the list is reached through a static.
    explicit TLogLines(QStringList &lines)
    {
        Lines() = &lines;
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { *Lines() << text; });
    }
    // Undone in reverse: the handler goes first, so no message can arrive once the pointer is
    // null.
    ~TLogLines()
    {
        qInstallMessageHandler(previous);
        Lines() = nullptr;
    }

private:
    // Returns a reference to the static pointer so that the constructor and destructor can set it.
    // All instances share it, so one collector may live at a time.
    static QStringList *&Lines()
    {
        static QStringList *lines = nullptr;
        return lines;
    }
    // The handler in force before, put back at the end so that later messages go where they went
    // earlier.
    QtMessageHandler previous = nullptr;
};

} // namespace

// One fixture serves the whole class, while init() makes a new window for each test and cleanup()
// destroys it. Tests press the window's buttons by object name, then compare its labels with the
// driver calls the fixture recorded. Time comes from the member now and flow readings from
// FlowTick(), so nothing waits for real time except the deferred deletion in oneWindowPerPress.
class TestMFCForm : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MfcFixture> fixture;
    std::unique_ptr<tMFCForm> form;
    // Milliseconds on the window's clock. The form reads this member through a lambda, so adding
    // to it moves the time at once.
    qint64 now = 1000;

    template <typename T>
    T *Child(const QString &name) const
    {
        // A missing child ends the program with its name. QCOMPARE and QVERIFY cannot be used
        // here: on failure they return without a value, and this function has to return a pointer.
        T *child = form->findChild<T *>(name);
        if (!child)
            qFatal("no child %s", qPrintable(name));
        return child;
    }
    QString Text(const QString &label) const { return Child<QLabel>(label)->text(); }
    QString Button() const { return Child<QPushButton>("pbStartStop")->text(); }
    void Click(const QString &button)
    {
        QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
    }
    void FlowTick()
    {
        // Emits the timer's signal directly, so a reading happens now and not after the interval.
        QMetaObject::invokeMethod(form->findChild<QTimer *>("flowTimer"), "timeout");
    }

private slots:
    void initTestCase() { fixture = std::make_unique<MfcFixture>(); }

    void init()
    {
        fixture->Unplug();
        fixture->Plug(QStringLiteral("ttyUSB3"));
        MfcFixture::Fail(QString());
        // Discards what the previous test's window sent while closing, so that each test starts
        // with an empty record.
        fixture->Calls();
        now = 1000;
        form = std::make_unique<tMFCForm>(TKioskContext());
        form->SetClock([this] { return now; });
    }

    // The window goes after each test while the fixture is still alive, which closes the port and
    // unloads the libraries before the next window loads them.
    void cleanup() { form.reset(); }

    void cleanupTestCase() { fixture.reset(); }

    void opensIdle()
    {
        QCOMPARE(Child<QDoubleSpinBox>("dsbSetpoint")->value(), 12.0);
        QCOMPARE(Child<QDoubleSpinBox>("dsbSetpoint")->maximum(), 50.0);
        QCOMPARE(Text("lFlow"), QString("0.0"));
        QCOMPARE(Text("lTestCount"), QString("0"));
        QCOMPARE(Text("lStatus"), QString());
        QCOMPARE(Button(), QString("Start"));
        const QStringList presets = {"9 SLM", "12 SLM", "18 SLM", "36 SLM"};
        for (int i = 0; i < presets.size(); ++i) {
            QCOMPARE(Child<QPushButton>(QStringLiteral("pbPreset%1").arg(i))->text(),
                     presets.at(i));
            QCOMPARE(Child<QPushButton>(QStringLiteral("pbEnter%1").arg(i))->text(),
                     QString("Enter"));
        }
        // The libraries are loaded with the window; nothing is sent before a start.
        QVERIFY(MFCLibraryLoaded(1));
        QVERIFY(fixture->Calls().isEmpty());
    }

    void presetStartsARunAndChangesARunningOne()
    {
        // From idle, a preset sets the value and starts a run: the port is opened, then 18 / 200 =
        // 0.09 is sent.
        Click("pbPreset2");
        QCOMPARE(Child<QDoubleSpinBox>("dsbSetpoint")->value(), 18.0);
        QCOMPARE(fixture->Calls(), QStringList({"OpenPort 0 /dev/ttyUSB3, 115200, ECHOOFF",
                                                "SetSetpoint 1 0 0.09 0"}));
        QCOMPARE(Button(), QString("Stop"));
        QCOMPARE(Text("lStatus"), QString("Running"));
        QCOMPARE(Text("lTestCount"), QString("1"));

        // During a run a preset is just a new set-point, 9 / 200 = 0.045. The port is not opened
        // again and the run count stays at 1.
        Click("pbPreset0");
        QCOMPARE(fixture->Calls(), QStringList({"SetSetpoint 1 0 0.045 0"}));
        QCOMPARE(Button(), QString("Stop"));
        QCOMPARE(Text("lTestCount"), QString("1"));
        FlowTick();
        QCOMPARE(Text("lFlow"), QString("9.0"));
    }

    void stopShowsTheRunTime()
    {
        Click("pbStartStop");
        QCOMPARE(Text("lTestCount"), QString("1"));
        // The run began at 1000, so the stop comes at 6230 and the status shows the difference,
        // 5230ms.
        now += 5230;
        Click("pbStartStop");
        QCOMPARE(Text("lStatus"), QString("5230ms"));
        QCOMPARE(Button(), QString("Start"));
        // A stop is a set-point of zero as the last call; the port is left open for the next run.
        QCOMPARE(fixture->Calls().last(), QString("SetSetpoint 1 0 0 0"));
        // A second run counts on.
        Click("pbStartStop");
        QCOMPARE(Text("lTestCount"), QString("2"));
    }

    void setpointIsSentOnlyWhileRunning()
    {
        // While idle, a changed value stays in the window. The start then sends it: 20 / 200 =
        // 0.1.
        Child<QDoubleSpinBox>("dsbSetpoint")->setValue(20.0);
        QVERIFY(fixture->Calls().isEmpty());
        Click("pbStartStop");
        QCOMPARE(fixture->Calls().last(), QString("SetSetpoint 1 0 0.1 0"));
        Click("pbStartStop");
        FlowTick();
        QCOMPARE(Text("lFlow"), QString("0.0"));
    }

    void refusedStartLeavesTheWindowIdle_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("adapter");
        // No driver function is told to fail in this row; the missing adapter alone refuses the
        // start. The other two rows need the adapter so that the failure comes from the named
        // function.
        QTest::newRow("no adapter plugged in") << "" << false;
        QTest::newRow("port does not open") << "OpenPort" << true;
        QTest::newRow("set-point refused") << "SetSetpoint" << true;
    }

    void refusedStartLeavesTheWindowIdle()
    {
        QFETCH(QString, failing);
        QFETCH(bool, adapter);
        if (!adapter)
            fixture->Unplug();
        MfcFixture::Fail(failing);
        Click("pbStartStop");
        QCOMPARE(Button(), QString("Start"));
        QCOMPARE(Text("lStatus"), QString());
        // A refused start is not a run, so it must not be counted.
        QCOMPARE(Text("lTestCount"), QString("0"));
        FlowTick();
        QCOMPARE(Text("lFlow"), QString("0.0"));
    }

    // A stand-in driver answers whether a controller is found or not: the bench says once, on a
    // line of its own, that no air flows, and the log has it once.
    void saysOnceThatAStandInDriverAnswered_data()
    {
        QTest::addColumn<bool>("adapter");
        QTest::newRow("adapter plugged in") << true;
        QTest::newRow("no adapter") << false;
    }

    void saysOnceThatAStandInDriverAnswered()
    {
        QFETCH(bool, adapter);
        if (!adapter)
            fixture->Unplug();
        QLabel *notice = Child<QLabel>("lNotice");
        // isHidden() tells whether the label itself was hidden. isVisible() would also be false
        // for a shown label in a window that is not on screen.
        QVERIFY(notice->isHidden());
        QStringList logged;
        const QString text = TMFCController::StandInNotice();
        {
            const TLogLines lines(logged);
            // Three presses with the adapter are a start, a stop and a start, which ends in
            // Running. Without it they are three refused starts, and the status stays empty. In
            // both cases the notice is logged once, not once per press.
            Click("pbStartStop");
            Click("pbStartStop");
            Click("pbPreset1");
        }
        QVERIFY(!notice->isHidden());
        QCOMPARE(notice->text(), text);
        QCOMPARE(logged.count(text), 1);
        QCOMPARE(Text("lStatus"), adapter ? QString("Running") : QString());
    }

    // A stop or a new set-point the controller refuses leaves it flowing as before: the bench
    // stays running, says so, and keeps reading the flow.
    void refusedChangeKeepsTheBenchRunning_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("status");
        QTest::newRow("stop") << true << "Stop refused";
        QTest::newRow("set-point") << false << "Set-point refused";
    }

    void refusedChangeKeepsTheBenchRunning()
    {
        QFETCH(bool, stop);
        QFETCH(QString, status);
        Click("pbStartStop");
        // Set after the start has succeeded with 12 SLM, so the failure meets a running bench.
        MfcFixture::Fail("SetSetpoint");
        if (stop)
            Click("pbStartStop");
        else
            Child<QDoubleSpinBox>("dsbSetpoint")->setValue(30.0);
        QCOMPARE(Button(), QString("Stop"));
        QCOMPARE(Text("lStatus"), status);
        // The box goes back from 30.0 to the value the controller still holds, so the display and
        // the flow agree.
        QCOMPARE(Child<QDoubleSpinBox>("dsbSetpoint")->value(), 12.0);
        // Reading still works, as just the set-point is refused: 0.06 of full scale is 12.0 SLM.
        FlowTick();
        QCOMPARE(Text("lFlow"), QString("12.0"));

        // Once the controller takes it, the stop ends the run as usual.
        MfcFixture::Fail(QString());
        // The clock stood at 1000 through the start and the refused change, so stopping at 1700
        // gives 700ms.
        now += 700;
        Click("pbStartStop");
        QCOMPARE(Button(), QString("Start"));
        QCOMPARE(Text("lStatus"), QString("700ms"));
        QCOMPARE(Text("lTestCount"), QString("1"));
    }

    void closingTheWindowStopsTheFlow()
    {
        Click("pbStartStop");
        fixture->Calls();
        // Destroying the window in the middle of a run has to stop the flow before the port
        // closes. cleanup() then resets an empty pointer, which does nothing.
        form.reset();
        QCOMPARE(fixture->Calls(), QStringList({"SetSetpoint 1 0 0 0", "ClosePort 1"}));
        QVERIFY(!MFCLibraryLoaded(0));
    }

    void oneWindowPerPress_data()
    {
        QTest::addColumn<bool>("bench");
        QTest::addColumn<QString>("title");
        QTest::newRow("flow bench") << true << "MFC";
        QTest::newRow("QA tester") << false << "QA Tests";
    }

    void oneWindowPerPress()
    {
        QFETCH(bool, bench);
        QFETCH(QString, title);
        TFactoryWindows windows;
        // Presses the chosen button and returns the window now registered for it, so one body
        // tests both windows.
        auto open = [&] {
            bench ? windows.OpenFlowBench() : windows.OpenQATester();
            return bench ? static_cast<QWidget *>(windows.FlowBench()) : windows.QATester();
        };
        // A QPointer turns null when its widget is deleted, which lets the test watch the window
        // go.
        QPointer<QWidget> first = open();
        QVERIFY(first && first->isVisible());
        QVERIFY(!first->parent());
        QCOMPARE(first->windowTitle(), title);
        // A second press while the window is open has to give the same window, not another one.
        QCOMPARE(open(), first.data());
        first->close();
        // The window is forgotten as soon as it closes, before it is deleted. A press in between
        // therefore cannot get the closing window back.
        QVERIFY(!(bench ? static_cast<QWidget *>(windows.FlowBench()) : windows.QATester()));
        QTRY_VERIFY(!first); // deleted once the loop runs
        QPointer<QWidget> second = open();
        QVERIFY(second && second->isVisible());
        // Both factory windows may be open at once.
        bench ? windows.OpenQATester() : windows.OpenFlowBench();
        QVERIFY(windows.FlowBench() && windows.QATester());
    }
};

// Widgets need a QApplication, hence the full main and not the one without a GUI.
QTEST_MAIN(TestMFCForm)
#include "tst_mfcform.moc"
