/*
 * Plays a kiosk's test without a device, driven by the clock and by polling. A positive flow
 * starts state 3, and GetStatus then moves through 4 and 6 back to 0.
 */
#include "diagnostics/tInterfaceDummy.h"

namespace Kestrova::Utility::AutomatedTester {

namespace {

constexpr uint8_t SimulatedProcess = 5;
constexpr qint64 FindResultAfterMs = 5000;
constexpr qint64 RecoverAfterMs = 2000;
constexpr qint64 IdleAfterMs = 10000;

} // namespace

std::unique_ptr<tTester::tInterface> tTester::tInterface::MakeDummyInterface()
{
    return std::make_unique<tInterfaceDummy>();
}

tInterfaceDummy::tInterfaceDummy(tTester::tClock clock) : clock(std::move(clock))
{
    status.valid = true;
    since = Now();
}

qint64 tInterfaceDummy::Now() const
{
    return clock ? clock() : tTester::SteadyClockMs();
}

// Each positive flow restarts the five seconds. Zero flow cancels the test only in state 3; later
// states run on.
bool tInterfaceDummy::Inject(double flow)
{
    if (flow > 0.0) {
        status.processState = SimulatedProcess;
        status.testState = 3;
        status.result.InitFromBase(0.0, 10);
        since = Now();
    } else if (status.testState == 3) {
        status.processState = 0;
        status.testState = 0;
        since = Now();
    }
    return true;
}

// One call moves at most one state, and the next wait counts from that call: a first poll 20 s
// after the flow gives 4, not 6.
tTester::tStatus tInterfaceDummy::GetStatus()
{
    const qint64 elapsed = Now() - since;
    if (status.testState == 3 && elapsed >= FindResultAfterMs) {
        status.testState = 4;
        since = Now();
    } else if (status.testState == 4 && elapsed >= RecoverAfterMs) {
        status.testState = 6;
        status.lastOutcome = 1;
        status.result.Set(0.1, 10);
        since = Now();
    } else if (status.testState == 6 && elapsed >= IdleAfterMs) {
        status.processState = 0;
        status.testState = 0;
        since = Now();
    }
    return status;
}

} // namespace Kestrova::Utility::AutomatedTester
