// The automated QA tester's state machine on a scripted kiosk and an injected clock: commands,
// the command ring, a successful run, the blow limits, kiosks that are not ready, re-entered
// ticks, and the simulated kiosk.

#include "diagnostics/tInterfaceDummy.h"
#include "diagnostics/tTester.h"
#include "tests/diagnostics/scriptedkiosk.h"

#include <QtTest>

#include <memory>

using namespace Kestrova::Utility::AutomatedTester;

namespace {

using Reports = QList<QPair<int, int>>; // state, outcome

} // namespace

// The tester asks the kiosk for its status once per tick, takes its time from the injected clock
// and passes its state to a callback. A test drives it by setting kiosk.status, ticking, and
// comparing the collected reports and injected flows. Everything runs on the test's own thread
// without a timer, so each transition falls on a known tick.
class TestQATester : public QObject
{
    Q_OBJECT

private:
    // Shared with the ScriptedKiosk that the tester owns: the test writes the status here and
    // reads back requests and flows, even after the tester is gone.
    ScriptedKiosk::Shared kiosk;
    qint64 now = 0;
    // One entry per callback, in order, so a report too many fails a comparison as surely as a
    // missing one.
    Reports reports;
    QVector<tTester::tState::tResult> lastResults;
    std::unique_ptr<tTester> tester;

    // The clock moves after each tick, so the first tick runs at the current time. A step of 0
    // repeats a tick at the same moment.
    void Ticks(int n, qint64 stepMs = 50)
    {
        for (int i = 0; i < n; ++i) {
            tester->Tick();
            now += stepMs;
        }
    }
    // Ticks until the tester reports Ready on a connected kiosk.
    void MakeReady()
    {
        kiosk.status = ScriptedKiosk::Status(0, 0);
        Ticks(2);
        QCOMPARE(tester->State(), int(tTester::StateReady));
        // Reports of the connection are dropped, so a test compares just what its own commands
        // cause.
        reports.clear();
    }
    // One test of a run, from the kiosk's idle state to its recovery with outcome and result.
    void BlowOnce(int outcome, double base, qint64 blowMs)
    {
        kiosk.status = ScriptedKiosk::Status(4, 0);
        Ticks(1);
        kiosk.status = ScriptedKiosk::Status(4, 2);
        Ticks(1);
        kiosk.status = ScriptedKiosk::Status(4, 3);
        // The flow was last started on the tick before, at test state 2, and 50 ms have passed
        // since. A step of blowMs - 50 therefore puts the first tick at test state 4 exactly
        // blowMs after that start: 50 + 2450 = 2500.
        Ticks(1, blowMs - 50);
        kiosk.status = ScriptedKiosk::Status(4, 4);
        // Two ticks on one status, here and in the next step. The second must add neither a report
        // nor another stop of the flow, which the counts in successfulRunOfTwoTests check.
        Ticks(2);
        kiosk.status = ScriptedKiosk::Status(4, 6, outcome, base);
        Ticks(2);
        kiosk.status = ScriptedKiosk::Status(0, 0, outcome, base);
        Ticks(1);
    }

private slots:
    void init()
    {
        kiosk = ScriptedKiosk::Shared();
        now = 1000;
        reports.clear();
        // The tester takes ownership of the kiosk interface. Both lambdas capture this object, so
        // they see the current members at every call.
        tester = std::make_unique<tTester>(
            std::make_unique<ScriptedKiosk>(kiosk),
            [this](const tTester::tState &state) {
                reports.append({state.state, state.outcome});
                lastResults = state.results;
            },
            [this] { return now; });
    }

    void cleanup() { tester.reset(); }

    void namesOfStatesAndOutcomes_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("0") << 0 << "Disconnected"
                           << "None";
        QTest::newRow("2") << 2 << "Starting Tests"
                           << "Failed to Start";
        QTest::newRow("5") << 5 << "Recovering"
                           << "Failed test, device not ready";
        QTest::newRow("6") << 6 << "Finished"
                           << "Cancelled";
        // 7 is past the last state but is still an outcome. 8 and -1 lie outside both tables and
        // give empty names instead of a read out of range.
        QTest::newRow("7") << 7 << ""
                           << "Device is disconnected";
        QTest::newRow("8") << 8 << ""
                           << "";
        QTest::newRow("-1") << -1 << ""
                            << "";
    }

    void namesOfStatesAndOutcomes()
    {
        QFETCH(int, value);
        QFETCH(QString, state);
        QFETCH(QString, outcome);
        QCOMPARE(tTester::StateName(value), state);
        QCOMPARE(tTester::OutcomeName(value), outcome);
    }

    void followsTheLinkAndReportsOnlyChanges()
    {
        Ticks(2);
        QCOMPARE(reports, Reports({{0, 0}})); // the first tick reports
        kiosk.status = ScriptedKiosk::Status(0, 0);
        Ticks(3);
        QCOMPARE(reports, Reports({{0, 0}, {1, 0}}));
        // A default status counts as no connection, so the tester falls back to Disconnected by
        // itself.
        kiosk.status = ScriptedKiosk::tStatus();
        Ticks(2);
        QCOMPARE(reports, Reports({{0, 0}, {1, 0}, {0, 0}}));
        // Ticks of 2 + 3 + 2 give seven requests: one per tick, whether the link is up or not.
        QCOMPARE(kiosk.requests, 7);
    }

    void commandsOutsideReadyAreIgnored()
    {
        // Start while disconnected does nothing.
        QVERIFY(tester->Start(5));
        // Start returned true because the command fitted into the ring. Whether it has any effect
        // is decided later, by the state in which a tick takes it out.
        Ticks(3);
        QCOMPARE(reports, Reports({{0, 0}}));
        // Stop while ready does nothing.
        MakeReady();
        QVERIFY(tester->Stop());
        Ticks(2);
        QVERIFY(reports.isEmpty());
        // A start of 0 tests does nothing.
        QVERIFY(tester->Start(0));
        Ticks(2);
        QVERIFY(reports.isEmpty());
        // Ignored commands must not touch the flow either, not even with a set-point of zero.
        QVERIFY(kiosk.injected.isEmpty());
    }

    void stopWhileDisconnectedEndsCancelled()
    {
        Ticks(1);
        reports.clear();
        QVERIFY(tester->Stop());
        Ticks(3);
        // Unlike Start, Stop also acts without a link. The tester passes through Finished and
        // Ready, and returns to Disconnected because the kiosk still gives no status; the outcome
        // Cancelled stays through all three.
        QCOMPARE(reports, Reports({{6, 6}, {1, 6}, {0, 6}}));
        QCOMPARE(kiosk.injected, QList<double>{0.0});
    }

    void ringHoldsThreeCommandsInOrder()
    {
        MakeReady();
        QVERIFY(tester->Start(2));
        QVERIFY(tester->Stop());
        QVERIFY(tester->Start(3));
        QVERIFY(!tester->Push(1, tTester::CommandStart)); // full: dropped at once
        // A tick takes one command out, so the Stop behind it waits for the next tick.
        Ticks(1);
        QCOMPARE(reports, Reports({{2, 0}})); // the first pushed comes out first
        Ticks(1);
        // The Stop ends the run; the Start after it is taken and dropped.
        QCOMPARE(reports.last(), qMakePair(6, 6));
        Ticks(2);
        QCOMPARE(tester->State(), int(tTester::StateReady));
        // The ring goes round: three more fit again, in order.
        for (int i = 0; i < 3; ++i)
            QVERIFY(tester->Start(1 + i));
        // Full again after three, and a Stop gets no special place: it is refused like any other
        // command.
        QVERIFY(!tester->Stop());
        reports.clear();
        Ticks(1);
        QCOMPARE(reports, Reports({{2, 0}}));
    }

    void successfulRunOfTwoTests()
    {
        MakeReady();
        QVERIFY(tester->Start(2));
        Ticks(1); // Starting Tests
        BlowOnce(1, 3300, 2500);
        BlowOnce(1, 4400, 3500);
        Ticks(3);
        // After the first test the state goes from 5 back to 3, not to 2: the start is made once
        // per run. The outcome turns from 0 to 1 with the first result and is kept until the run
        // ends.
        QCOMPARE(reports,
                 Reports({{2, 0}, {3, 0}, {4, 0}, {5, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {1, 1}}));
        QCOMPARE(tester->Outcome(), int(tTester::OutcomeSuccess));
        // One result per test, in the order the tests ran, each with its own value and blow time.
        QCOMPARE(lastResults.size(), 2);
        QCOMPARE(lastResults.at(0).result.BaseValue(), 3300.0);
        QCOMPARE(lastResults.at(1).result.BaseValue(), 4400.0);
        // From the last start of the flow to the kiosk's finding the result.
        QCOMPARE(lastResults.at(0).blowTimeMs, quint64(2500));
        QCOMPARE(lastResults.at(1).blowTimeMs, quint64(3500));
        // 12 SLM at each step towards the wait for a blow, stopped at each result and
        // recovery, and at the end.
        QCOMPARE(kiosk.injected.count(12.0), 4);
        QCOMPARE(kiosk.injected.last(), 0.0);
        QCOMPARE(kiosk.injected.count(0.0), 5);
    }

    void blowLimits_data()
    {
        QTest::addColumn<int>("testState");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("outcome");
        QTest::newRow("no blow") << 2 << qint64(4000) << int(tTester::OutcomeNoBlow);
        QTest::newRow("blow never ends")
            << 3 << qint64(10000) << int(tTester::OutcomeBlowIncomplete);
    }

    void blowLimits()
    {
        QFETCH(int, testState);
        QFETCH(qint64, limit);
        QFETCH(int, outcome);
        MakeReady();
        QVERIFY(tester->Start(1));
        Ticks(1);
        kiosk.status = ScriptedKiosk::Status(4, 2);
        // A step of 0 holds the clock, so the time spent on reaching this status does not count
        // towards the limit.
        Ticks(1, 0);
        QCOMPARE(kiosk.injected, QList<double>{12.0});
        kiosk.status = ScriptedKiosk::Status(4, testState);
        Ticks(1, 0); // the state timer counts from here
        // Moves to one millisecond before the limit, 3999 or 9999 ms, where the test must still
        // run. That tick's step of 1 then lands on the limit itself for the next one.
        now += limit - 1;
        Ticks(1, 1);
        QCOMPARE(tester->State(), int(tTester::StateInjecting));
        Ticks(2);
        QCOMPARE(tester->State(), int(tTester::StateFinished));
        QCOMPARE(tester->Outcome(), outcome);
        QCOMPARE(kiosk.injected.last(), 0.0); // the flow is stopped
    }

    void runAfterAFailedRunInjectsAgain()
    {
        MakeReady();
        QVERIFY(tester->Start(1));
        kiosk.status = ScriptedKiosk::Status(0, 0);
        Ticks(2);
        // Past the 4000 ms allowed for a blow to begin, with the kiosk still reporting idle.
        now += 5000;
        Ticks(3);
        QCOMPARE(tester->Outcome(), int(tTester::OutcomeNoBlow));
        QCOMPARE(tester->State(), int(tTester::StateReady));
        // The kiosk never moved: the next run still blows and counts its limit afresh.
        kiosk.injected.clear();
        QVERIFY(tester->Start(1));
        // Had the 5000 ms of the failed run been kept, the limit would be exceeded at once and the
        // state would not be Injecting.
        Ticks(3);
        QCOMPARE(tester->State(), int(tTester::StateInjecting));
        QCOMPARE(kiosk.injected, QList<double>{12.0});
    }

    void kioskNotReady_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("process");
        QTest::addColumn<int>("test");
        QTest::addColumn<int>("outcome");
        QTest::newRow("disconnected at start")
            << false << 0 << 0 << int(tTester::OutcomeDisconnected);
        QTest::newRow("busy with another process")
            << true << 2 << 0 << int(tTester::OutcomeNotReady);
        QTest::newRow("finding a result") << true << 0 << 4 << int(tTester::OutcomeNotReady);
        QTest::newRow("recovering") << true << 4 << 6 << int(tTester::OutcomeNotReady);
    }

    void kioskNotReady()
    {
        QFETCH(bool, valid);
        QFETCH(int, process);
        QFETCH(int, test);
        QFETCH(int, outcome);
        MakeReady();
        // Three tests are asked for, but an unready kiosk ends the whole run on the next tick
        // instead of trying three times.
        QVERIFY(tester->Start(3));
        kiosk.status = ScriptedKiosk::Status(process, test);
        kiosk.status.valid = valid;
        Ticks(2);
        // The outcome is already set in the first report, together with the state Starting Tests,
        // because the kiosk is checked on the tick that takes the command.
        QCOMPARE(reports, Reports({{2, outcome}, {6, outcome}}));
        QVERIFY(!kiosk.injected.contains(12.0));
    }

    void testStateOutsideTheTableFailsTheTest()
    {
        MakeReady();
        QVERIFY(tester->Start(1));
        // The first tick takes the command and the second starts the flow, so the odd test state
        // arrives in the middle of a test.
        Ticks(2);
        kiosk.status = ScriptedKiosk::Status(4, 5); // calibrating
        Ticks(2);
        QCOMPARE(tester->Outcome(), int(tTester::OutcomeNotReady));
        QCOMPARE(tester->State(), int(tTester::StateFinished));
    }

    void stopDuringARunStopsTheFlow()
    {
        MakeReady();
        QVERIFY(tester->Start(4));
        Ticks(2);
        QCOMPARE(kiosk.injected, QList<double>{12.0});
        QVERIFY(tester->Stop());
        Ticks(2);
        // Just the last two reports matter, as those before belong to the start. Stop ends all
        // four tests at once, not the current one alone.
        QCOMPARE(reports.mid(reports.size() - 2), Reports({{6, 6}, {1, 6}}));
        QCOMPARE(kiosk.injected.last(), 0.0);
    }

    void reenteredTickIsSkipped()
    {
        int nested = 0;
        // Runs inside the kiosk's request, that is, in the middle of a tick. The counter lets only
        // the first request tick again; otherwise a tester without protection would recurse
        // without end.
        kiosk.duringRequest = [this, &nested] {
            if (nested++ == 0)
                tester->Tick(); // as a timer would while the request waits
        };
        kiosk.status = ScriptedKiosk::Status(0, 0);
        tester->Tick();
        // The inner tick returned before asking the kiosk; had it gone on, there would be two
        // requests and possibly a second report.
        QCOMPARE(kiosk.requests, 1);
        QCOMPARE(reports, Reports({{0, 0}}));
        // The hook refers to the local counter, so it is removed before that counter goes out of
        // scope.
        kiosk.duringRequest = nullptr;
        tester->Tick();
        QCOMPARE(kiosk.requests, 2);
        QCOMPARE(tester->State(), int(tTester::StateReady));
    }

    void interfaceGoesWithTheTester()
    {
        tester.reset();
        // The flag lives in the shared record and not in the kiosk object, so it can still be read
        // once the tester has destroyed the object.
        QVERIFY(kiosk.destroyed);
    }

    void simulatedKioskPassesATest()
    {
        // The simulated kiosk and the tester use the same clock, so each tick's step moves both on
        // together. This tester replaces the scripted one made by init().
        auto dummy = std::make_unique<tInterfaceDummy>([this] { return now; });
        tester = std::make_unique<tTester>(
            std::move(dummy),
            [this](const tTester::tState &state) {
                reports.append({state.state, state.outcome});
                lastResults = state.results;
            },
            [this] { return now; });
        Ticks(2, 500);
        QVERIFY(tester->Start(1));
        // Takes the command out first. Without this tick the state would still be Ready and the
        // loop below would end before the test began.
        Ticks(1, 500);
        // The bound of 60 ticks, 30 simulated seconds, makes a run that hangs fail at the
        // comparison after the loop instead of going on for ever.
        for (int i = 0; i < 60 && tester->State() != tTester::StateReady; ++i)
            Ticks(1, 500);
        QCOMPARE(reports.last(), qMakePair(1, int(tTester::OutcomeSuccess)));
        QCOMPARE(lastResults.size(), 1);
        QVERIFY(qAbs(lastResults.at(0).result.Value() - 0.1) < 0.001);
        QVERIFY(lastResults.at(0).blowTimeMs >= 5000);
    }
};

// No widgets are involved, so the main without a GUI is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestQATester)
#include "tst_qatester.moc"
