/*
 * Joins the tester to a real kiosk: flow goes out through the controller, status comes back
 * through the connection manager. The two paths share no state, so a status can be read while no
 * controller is in use.
 */
#include "diagnostics/tInterfaceDevice.h"

#include "comms/TCommsConnectionManager.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "records/TStatus.h"

namespace Kestrova::Utility::AutomatedTester {

tInterfaceDevice::tInterfaceDevice(std::shared_ptr<TCommsConnectionManager> manager,
                                   std::function<bool()> useMFC, tNotice notice)
    : manager(std::move(manager)), useMFC(std::move(useMFC)), notice(std::move(notice))
{
}

tInterfaceDevice::~tInterfaceDevice()
{
    controller.Close();
}

// useMFC is asked at each call. Without the controller the answer is true, because a person
// blowing is no failure.
bool tInterfaceDevice::Inject(double flow)
{
    if (!useMFC || !useMFC())
        return true;
    const bool taken = controller.SetFlow(flow);
    // Set before the notice is called, so a further Inject from within it does not tell the
    // technician twice.
    if (!told && controller.IsStandIn()) {
        told = true;
        if (notice)
            notice(TMFCController::StandInNotice());
    }
    return taken;
}

tTester::tStatus tInterfaceDevice::GetStatus()
{
    tTester::tStatus result;
    if (!manager || !manager->IsLoggedIn())
        return result;
    // Each early return hands back the untouched result; valid is set last, once all fields are
    // filled. Without settings the result is read in unit 10.
    TStatus status;
    if (!manager->GetStatus(status).Success())
        return result;
    result.processState = uint8_t(status.ProcessState());
    result.testState = uint8_t(status.TestState());
    result.lastOutcome = uint8_t(status.LastOutcome());
    result.errorState = uint8_t(status.ErrorState());
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    result.result = status.LastResult(settings ? settings->UnitsOfMeasure() : TUnitsOfMeasure(10));
    result.valid = true;
    return result;
}

std::unique_ptr<tTester::tInterface>
MakeDeviceInterface(std::shared_ptr<TCommsConnectionManager> manager, std::function<bool()> useMFC,
                    tInterfaceDevice::tNotice notice)
{
    return std::make_unique<tInterfaceDevice>(std::move(manager), std::move(useMFC),
                                              std::move(notice));
}

} // namespace Kestrova::Utility::AutomatedTester
