/*
 * Steps a series of simulated blows through a state machine, one step for each tick. A tick takes
 * at most one queued command, enters the state chosen before, reads the kiosk's status, lets that
 * state choose the next one, and reports if the state changed. Within a run, the injecting and
 * processing steps follow changes in the kiosk's test state to switch the flow and time the blow,
 * and the recovering step stores the result and decides whether to go on. Failures and
 * cancellation end in the finished state, which turns the flow off.
 */
#include "diagnostics/tTester.h"

#include <QStringList>

#include <chrono>

namespace Kestrova::Utility::AutomatedTester {

namespace {

// The kiosk's numbers that the tester looks at.
constexpr uint8_t ProcessNone = 0;
constexpr uint8_t ProcessQATest = 4;
constexpr uint8_t ProcessError = 9;
// The test states are also compared by order: everything up to this one counts as before the blow.
constexpr uint8_t TestWaitingForBlowStart = 2;
constexpr uint8_t TestWaitingForBlowFinish = 3;
constexpr uint8_t TestFindingResults = 4;
constexpr uint8_t TestRecovering = 6;
constexpr uint8_t TestOutcomeNotRetrieved = 7;
constexpr uint8_t KioskTestSuccessful = 1;
constexpr uint8_t NoTestState = 10;

bool IdleOrQA(uint8_t process)
{
    return process == ProcessNone || process == ProcessQATest;
}

// Idle or in a QA test, and not in the middle of one.
bool ReadyForTest(const tTester::tStatus &status)
{
    return IdleOrQA(status.processState) && status.testState != TestFindingResults
           && status.testState != TestRecovering;
}

// Resets a flag when the scope ends, however it ends.
class tFlagGuard
{
public:
    explicit tFlagGuard(bool &flag) : flag(flag) { flag = true; }
    ~tFlagGuard() { flag = false; }

private:
    bool &flag;
};

} // namespace

tTester::tTester(std::unique_ptr<tInterface> interface, tReport report, tClock clock)
    : interface(std::move(interface)), report(std::move(report)), clock(std::move(clock))
{
}

tTester::~tTester() = default;

QString tTester::StateName(int32_t state)
{
    // The order must follow tStates, whose values index this list; other numbers give an empty
    // text.
    static const QStringList names
        = {QStringLiteral("Disconnected"),    QStringLiteral("Ready"),
           QStringLiteral("Starting Tests"),  QStringLiteral("Injecting Sample"),
           QStringLiteral("Processing Test"), QStringLiteral("Recovering"),
           QStringLiteral("Finished")};
    return state >= 0 && state < names.size() ? names.at(state) : QString();
}

QString tTester::OutcomeName(int32_t outcome)
{
    static const QStringList names = {QStringLiteral("None"),
                                      QStringLiteral("Completed Successfully"),
                                      QStringLiteral("Failed to Start"),
                                      QStringLiteral("Failed to detect a blow"),
                                      QStringLiteral("Failed to complete a blow"),
                                      QStringLiteral("Failed test, device not ready"),
                                      QStringLiteral("Cancelled"),
                                      QStringLiteral("Device is disconnected")};
    return outcome >= 0 && outcome < names.size() ? names.at(outcome) : QString();
}

bool tTester::Push(int32_t value, int32_t kind)
{
    if (count >= RingSize)
        return false;
    // The initial 0xFFFF wraps to 0 here, so the first command lands in slot 0, where readIndex
    // starts.
    writeIndex = writeIndex >= RingSize - 1 ? 0 : writeIndex + 1;
    ring[writeIndex] = tCommand{value, kind};
    ++count;
    return true;
}

qint64 tTester::SteadyClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

qint64 tTester::Now() const
{
    return clock ? clock() : SteadyClockMs();
}

qint64 tTester::Elapsed(const tTimer &timer) const
{
    // A timer that was never started reads 0, so it cannot exceed a limit.
    return timer.started < 0 ? 0 : Now() - timer.started;
}

void tTester::Tick()
{
    if (ticking)
        return;
    const tFlagGuard guard(ticking);

    if (count > 0) {
        const tCommand command = ring[readIndex];
        readIndex = readIndex >= RingSize - 1 ? 0 : readIndex + 1;
        --count;
        // A start counts only in the ready state and a stop only outside it; otherwise the command
        // is used up without effect. A stop replaces whatever state the previous tick had chosen.
        if (command.kind == CommandStart && command.value != 0 && state == StateReady) {
            nextState = StateStarting;
            requested = command.value;
        } else if (command.kind == CommandStop && state != StateReady) {
            outcome = OutcomeCancelled;
            nextState = StateFinished;
        }
    }

    // A state chosen in one tick is entered in the next. The changed flag stays set through the
    // step and the report, so a step can tell its first tick in a state.
    if (nextState != state) {
        changed = true;
        state = nextState;
    }

    status = interface->GetStatus();

    switch (state) {
    case StateDisconnected:
        if (status.valid)
            nextState = StateReady;
        break;
    case StateReady:
        if (!status.valid)
            nextState = StateDisconnected;
        break;
    case StateStarting:
        if (!status.valid) {
            outcome = OutcomeDisconnected;
            nextState = StateFinished;
        } else if (ReadyForTest(status)) {
            outcome = OutcomeNone;
            results.clear();
            // The kiosk's test state of an earlier run does not count for this one: its first
            // reading is a change, so the flow starts and the limits count from there.
            previousTestState = NoTestState;
            nextState = StateInjecting;
        } else {
            outcome = OutcomeNotReady;
            nextState = StateFinished;
        }
        break;
    case StateInjecting:
    case StateProcessing:
        StepInjectingOrProcessing();
        break;
    case StateRecovering:
        StepRecovering();
        break;
    case StateFinished:
        nextState = StateReady;
        // A failing step leaves the flow as it is, and this turns it off one tick later. It comes
        // before the report, during which the window synchronises the logs.
        interface->Inject(0.0);
        break;
    default:
        break;
    }

    // The flag starts out true, so the very first tick reports even though the state has not
    // moved.
    if (changed) {
        if (report)
            report(tState{state, outcome, results, true});
        changed = false;
    }
}

// Compares the kiosk's test state with the last one seen: a change acts on the flow and restarts
// the state timer, while an unchanged state is checked against its time limit.
void tTester::StepInjectingOrProcessing()
{
    const uint8_t test = status.testState;
    const uint8_t previous = previousTestState;
    bool transition = false;
    // Setting transition keeps the check at the end from replacing the finished state with
    // processing.
    auto fail = [this, &transition](int32_t failure) {
        outcome = failure;
        nextState = StateFinished;
        transition = true;
    };

    if (test == previous) {
        const qint64 elapsed = Elapsed(stateTimer);
        // The limit counts from the last change of test state, so going from 1 to 2 starts a new
        // 4000 ms. Exactly 4000 ms already fails.
        if (test <= TestWaitingForBlowStart && elapsed >= BlowStartLimitMs)
            fail(OutcomeNoBlow);
        else if (test == TestWaitingForBlowFinish && elapsed >= BlowFinishLimitMs)
            fail(OutcomeBlowIncomplete);
        else if (test > TestWaitingForBlowFinish && test != TestFindingResults
                 && test != TestRecovering && test != TestOutcomeNotRetrieved)
            fail(OutcomeNotReady);
    } else {
        stateTimer.started = Now();
        if (test <= TestWaitingForBlowStart) {
            if (!status.valid || !IdleOrQA(status.processState)) {
                fail(OutcomeNotReady);
            } else {
                // Each change to a state up to 2 sends the flow again and restarts the blow time.
                interface->Inject(InjectFlowSLM);
                blowTimer.started = Now();
            }
        } else if (test == TestWaitingForBlowFinish) {
        } else if (test == TestFindingResults) {
            interface->Inject(0.0);
            // Measured from the flow request, not from the kiosk noticing the blow: flow requested
            // at 1000 and results being found at 6200 gives 5200 ms.
            blowTimeMs = uint64_t(Elapsed(blowTimer));
        } else if (test == TestRecovering || test == TestOutcomeNotRetrieved) {
            interface->Inject(0.0);
            // StepRecovering leaves previousTestState alone, so the next test may begin with the
            // kiosk still showing the end of the last one. A move from 6 to 7 then is not a new
            // end, and the finished test is not recorded twice.
            if (previous != TestRecovering && previous != TestOutcomeNotRetrieved) {
                nextState = StateRecovering;
                transition = true;
            }
        } else {
            fail(OutcomeNotReady);
        }
    }
    previousTestState = test;

    if (!transition && state == StateInjecting && status.valid
        && (test == TestFindingResults || test == TestRecovering))
        nextState = StateProcessing;
}

void tTester::StepRecovering()
{
    // True only on the first tick of recovering, so each test adds one result however long the
    // kiosk takes to recover.
    if (changed) {
        results.append(tState::tResult{status.result, blowTimeMs});
        if (status.lastOutcome == KioskTestSuccessful && status.valid)
            outcome = OutcomeSuccess;
    }
    // With 3 requested, the second result waits here until the kiosk can go on, while the third
    // finishes the run without waiting for it to recover.
    if (results.size() < requested) {
        if (!status.valid || ReadyForTest(status) || status.processState == ProcessError)
            nextState = outcome == OutcomeSuccess ? StateInjecting : StateFinished;
    } else {
        nextState = StateFinished;
    }
}

} // namespace Kestrova::Utility::AutomatedTester
