#pragma once

#include "samplesystem/TCommsDeviceInfo.h"

#include <QObject>
#include <QString>

namespace Kestrova {
namespace SS {
class TSSClock;
namespace Comms {
class tComms;
}
} // namespace SS

namespace Utility {

// A link to the sample-system module: what is attached, why nothing is, and the request engine
// that carries all traffic to the module.
class TSSConnectionManager : public QObject
{
    Q_OBJECT

public:
    explicit TSSConnectionManager(SS::TSSClock &clock, QObject *parent = nullptr);

    virtual SS::Comms::tComms &GetComms() = 0;
    SS::TSSClock &Clock() const { return clock; }

    TCommsDeviceInfo currentDevice;
    // Empty while a module is identified, otherwise the reason why none is.
    QString statusMessage;

signals:
    void ConnectedDeviceChanged(Kestrova::Utility::TCommsDeviceInfo info);

private:
    SS::TSSClock &clock;
};

} // namespace Utility
} // namespace Kestrova
