#pragma once

#include "diagnostics/tTester.h"

#include <QList>

#include <functional>

// A kiosk for the tester that answers whatever status the test sets, counts the status
// requests, records the flows injected, and runs a hook inside each status request.
class ScriptedKiosk : public Kestrova::Utility::AutomatedTester::tTester::tInterface
{
public:
    using tStatus = Kestrova::Utility::AutomatedTester::tTester::tStatus;

    struct Shared
    {
        tStatus status;
        QList<double> injected;
        int requests = 0;
        std::function<void()> duringRequest;
        bool destroyed = false;
    };

    explicit ScriptedKiosk(Shared &shared) : shared(shared) {}
    ~ScriptedKiosk() override { shared.destroyed = true; }

    bool Inject(double flow) override
    {
        shared.injected << flow;
        return true;
    }
    tStatus GetStatus() override
    {
        ++shared.requests;
        if (shared.duringRequest)
            shared.duringRequest();
        return shared.status;
    }

    // A valid status with the kiosk's process and test state, last outcome and result (base
    // counts, in g/210L).
    static tStatus Status(int process, int test, int outcome = 0, double base = 0.0)
    {
        tStatus status;
        status.valid = true;
        status.processState = uint8_t(process);
        status.testState = uint8_t(test);
        status.lastOutcome = uint8_t(outcome);
        status.result.InitFromBase(base, 10);
        return status;
    }

private:
    Shared &shared;
};
