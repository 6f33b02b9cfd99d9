#pragma once

#include "samplesystem/TSSConnectionManager.h"

class QTcpSocket;

namespace Kestrova {
namespace Utility {

// The module reached over TCP, with its request engine on a socket. Declared for the family;
// nothing creates it.
class TSSConnectionManagerEthernet : public TSSConnectionManager
{
public:
    explicit TSSConnectionManagerEthernet(QObject *parent = nullptr, SS::TSSClock *clock = nullptr);
    SS::Comms::tComms &GetComms() override;

private:
    QTcpSocket *socket = nullptr;
    SS::Comms::tComms *comms = nullptr;
};

} // namespace Utility
} // namespace Kestrova
