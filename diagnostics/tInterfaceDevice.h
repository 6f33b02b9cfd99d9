#pragma once

#include "diagnostics/TMFCController.h"
#include "diagnostics/tTester.h"

#include <functional>
#include <memory>

namespace Kestrova {
class TCommsConnectionManager;
}

namespace Kestrova::Utility::AutomatedTester {

// The tester's kiosk through the connection manager, and its flow through a flow controller of
// its own, which is closed (flow 0, port closed) when the interface goes.
class tInterfaceDevice : public tTester::tInterface
{
public:
    // What the interface tells the technician, once.
    using tNotice = std::function<void(const QString &text)>;

    // useMFC: whether to drive the controller at all; none or false leaves the blowing to a
    // person. notice: told once that no air flows when a stand-in of the driver answered.
    tInterfaceDevice(std::shared_ptr<TCommsConnectionManager> manager, std::function<bool()> useMFC,
                     tNotice notice = {});
    ~tInterfaceDevice() override;

    bool Inject(double flow) override;
    // Read from the kiosk while the manager is logged in; not valid otherwise.
    tTester::tStatus GetStatus() override;

private:
    std::shared_ptr<TCommsConnectionManager> manager;
    std::function<bool()> useMFC;
    tNotice notice;
    bool told = false;
    TMFCController controller;
};

std::unique_ptr<tTester::tInterface>
MakeDeviceInterface(std::shared_ptr<TCommsConnectionManager> manager, std::function<bool()> useMFC,
                    tInterfaceDevice::tNotice notice = {});

} // namespace Kestrova::Utility::AutomatedTester
