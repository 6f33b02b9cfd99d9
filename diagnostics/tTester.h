#pragma once

#include "foundation/TConcentration.h"

#include <QString>
#include <QVector>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace Kestrova::Utility::AutomatedTester {

// Runs a series of breath tests on a kiosk without anyone blowing: for each test it injects
// 12 SLM when the kiosk waits for a blow, stops the flow when the kiosk finds its result,
// records the result and the blow time, and goes on until the requested number is done or a
// test goes wrong. It is ticked from outside (every 50 ms) and sees the kiosk and the flow
// controller only through its interface.
class tTester
{
public:
    enum tStates : int32_t {
        StateDisconnected = 0,
        StateReady = 1,
        StateStarting = 2,
        StateInjecting = 3,
        StateProcessing = 4,
        StateRecovering = 5,
        StateFinished = 6,
    };
    enum tOutcomes : int32_t {
        OutcomeNone = 0,
        OutcomeSuccess = 1,
        OutcomeFailedToStart = 2,
        OutcomeNoBlow = 3,
        OutcomeBlowIncomplete = 4,
        OutcomeNotReady = 5,
        OutcomeCancelled = 6,
        OutcomeDisconnected = 7,
    };
    enum tCommandKinds : int32_t { CommandStart = 0, CommandStop = 1 };

    static constexpr double InjectFlowSLM = 12.0;
    static constexpr qint64 BlowStartLimitMs = 4000;
    static constexpr qint64 BlowFinishLimitMs = 10000;
    static constexpr int RingSize = 3;

    // The kiosk's status as the tester reads it; the states are numbered as the kiosk's status
    // record numbers its names.
    struct tStatus
    {
        tStatus() { result.InitFromBase(0.0, 10); }

        uint8_t processState = 0;
        uint8_t testState = 0;
        uint8_t lastOutcome = 0;
        uint8_t errorState = 0;
        TConcentration result;
        bool valid = false;
    };

    // The kiosk and the flow controller.
    class tInterface
    {
    public:
        virtual ~tInterface() = default;
        // Sets the flow in SLM; true when it was taken.
        virtual bool Inject(double flow) = 0;
        virtual tStatus GetStatus() = 0;

        // A simulated kiosk, for trying the tester without hardware.
        static std::unique_ptr<tInterface> MakeDummyInterface();
    };

    // What the tester reports after each tick that changed its state.
    struct tState
    {
        struct tResult
        {
            TConcentration result;
            uint64_t blowTimeMs = 0;
        };

        int32_t state = 0;
        int32_t outcome = 0;
        QVector<tResult> results;
        bool valid = true;
    };

    using tReport = std::function<void(const tState &)>;
    // Milliseconds of a steady clock.
    using tClock = std::function<qint64()>;

    // clock: none for the system's steady clock.
    tTester(std::unique_ptr<tInterface> interface, tReport report, tClock clock = {});
    ~tTester();

    tTester(const tTester &) = delete;
    tTester &operator=(const tTester &) = delete;

    // Queues a command for the next tick; false, dropped, when three are waiting.
    bool Push(int32_t value, int32_t kind);
    bool Start(int32_t tests) { return Push(tests, CommandStart); }
    bool Stop() { return Push(0, CommandStop); }

    // One step of the state machine. A tick that comes while another still runs (its status
    // request or its report waiting in a local event loop) does nothing.
    void Tick();

    int32_t State() const { return state; }
    int32_t Outcome() const { return outcome; }
    const QVector<tState::tResult> &Results() const { return results; }

    // The system's steady clock in milliseconds.
    static qint64 SteadyClockMs();

    static QString StateName(int32_t state);
    static QString OutcomeName(int32_t outcome);

private:
    struct tCommand
    {
        int32_t value = 0;
        int32_t kind = 0;
    };
    // A started-at time in ms of the clock; negative until started.
    struct tTimer
    {
        qint64 started = -1;
    };

    qint64 Now() const;
    qint64 Elapsed(const tTimer &timer) const;
    void StepInjectingOrProcessing();
    void StepRecovering();

    int32_t state = StateDisconnected;
    int32_t nextState = StateDisconnected;
    bool changed = true;

    std::array<tCommand, RingSize> ring{};
    uint16_t readIndex = 0;
    uint16_t writeIndex = 0xFFFF;
    uint16_t count = 0;

    std::unique_ptr<tInterface> interface;
    tReport report;
    tClock clock;

    int32_t requested = 0;
    tTimer blowTimer;
    tTimer stateTimer;
    uint64_t blowTimeMs = 0;
    int32_t outcome = OutcomeNone;
    QVector<tState::tResult> results;
    tStatus status;
    // No kiosk test state reads 10: the next one seen counts as a change.
    uint8_t previousTestState = 10;
    bool ticking = false;
};

} // namespace Kestrova::Utility::AutomatedTester
