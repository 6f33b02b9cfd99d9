#pragma once

#include "diagnostics/tTester.h"

namespace Kestrova::Utility::AutomatedTester {

// A simulated kiosk that is always there: a flow starts a test that waits for the blow to
// finish, finds its result 5 s later, recovers with a successful 0.1 g/210L 2 s after that and
// is idle again 10 s later; stopping the flow while it waits for the blow ends the test.
class tInterfaceDummy : public tTester::tInterface
{
public:
    // clock: none for the system's steady clock.
    explicit tInterfaceDummy(tTester::tClock clock = {});

    bool Inject(double flow) override;
    tTester::tStatus GetStatus() override;

private:
    qint64 Now() const;

    tTester::tClock clock;
    tTester::tStatus status;
    // When the present test state began.
    qint64 since = 0;
};

} // namespace Kestrova::Utility::AutomatedTester
