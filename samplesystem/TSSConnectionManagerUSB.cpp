#include "samplesystem/TSSConnectionManagerUSB.h"

#include "samplesystem/TSSClock.h"
#include "samplesystem/sscomms.h"
#include "samplesystem/tComms.h"
#include "samplesystem/tRequestBase.h"

#include "comms/TNVXRS232Comms.h"

namespace Kestrova {
namespace Utility {

using SS::Comms::Request::tRequestBase;

namespace {

const QString NoModule = QStringLiteral("No Sample System Connected");
const QString TooMany = QStringLiteral("Too many Sample Systems Connected");
const QString Invalid = QStringLiteral("Invalid Device Connected");
const QString OpenFailed = QStringLiteral("Unable to open USB port");
const QString NoAnswer = QStringLiteral("Unable to communicate with Sample System");

// One request with a one-byte payload; true when it ended with a reply.
bool Ask(SS::Comms::tComms &comms, quint8 command, SS::Comms::tFrame &reply)
{
    tRequestBase request;
    request.frame = SS::Comms::MakeFrame(QByteArray(1, static_cast<char>(command)));
    if (!SS::Comms::Submit(comms, request) || request.status != tRequestBase::Replied)
        return false;
    reply = request.frame;
    return true;
}

// A version text: payload bytes from 1 on, up to a NUL or a byte that is not printable, at most
// nine characters.
QString AskText(SS::Comms::tComms &comms, quint8 command)
{
    SS::Comms::tFrame reply;
    if (!Ask(comms, command, reply) || reply.length < 2)
        return QString();
    QString text;
    for (int i = 1; i < reply.length && text.size() < 9; ++i) {
        const quint8 byte = reply.payload[i];
        if (byte < 32 || byte > 126)
            break;
        text += QLatin1Char(static_cast<char>(byte));
    }
    return text;
}

bool SamePort(const TSerialPortInfo &a, const TSerialPortInfo &b)
{
    return a.portName() == b.portName() && a.vendorIdentifier() == b.vendorIdentifier()
           && a.productIdentifier() == b.productIdentifier();
}

} // namespace

TSSConnectionManagerUSB::TSSConnectionManagerUSB(QObject *parent, SS::TSSClock *clock)
    : TSSConnectionManager(clock ? *clock : SS::TSSClock::System(), parent),
      port(std::make_unique<TNVXRS232Comms>())
{
    comms = std::make_unique<SS::Comms::tComms>(port.get(), Clock());
    connect(
        port.get(), &TNVXRS232Comms::PortsChanged, port.get(), [this] { CheckConnection(); },
        Qt::DirectConnection);
    TNVXRS232Comms *watched = port.get();
    Clock().StartRepeating(watched, 1000, [this, watched] {
        if (!released)
            watched->Poll();
    });
}

TSSConnectionManagerUSB::~TSSConnectionManagerUSB()
{
    comms.reset();
    port.reset();
}

void TSSConnectionManagerUSB::CheckConnection()
{
    if (released)
        return;
    // A change of the port list while a check waits for the module is checked once that check
    // is done, instead of reopening the port under it.
    if (checking) {
        checkAgain = true;
        return;
    }
    checking = true;
    do {
        checkAgain = false;
        CheckOnce();
    } while (checkAgain && !released);
    checking = false;
}

void TSSConnectionManagerUSB::Release()
{
    released = true;
    comms->Stop();
    if (port->isOpen())
        port->close();
}

void TSSConnectionManagerUSB::CheckOnce()
{
    const QList<TSerialPortInfo> ports = TNVXRS232Comms::PortsWithIds(
        {TCommsDeviceInfo::VendorId}, {TCommsDeviceInfo::SampleSystemProductId,
                                       TCommsDeviceInfo::SampleSystemBootloaderProductId});
    QString message;
    TCommsDeviceInfo result;

    if (ports.isEmpty()) {
        message = NoModule;
    } else if (ports.size() > 1) {
        message = TooMany;
    } else {
        const TSerialPortInfo found = ports.first();
        // The module identified before is still there on its open port: another device on the
        // port list is no reason to reopen it.
        if (statusMessage.isEmpty() && port->isOpen() && SamePort(found, currentDevice.port))
            return;

        Clock().Sleep(200);
        // A port left open by a module that has gone cannot be opened again; close it first.
        if (port->isOpen())
            port->close();
        port->setPortName(found.portName());
        result.port = found;
        result.kind = TCommsDeviceInfo::KindOfPort(found);
        result.mode = TCommsDeviceInfo::Unknown;

        if (result.kind != TCommsDeviceInfo::SampleSystem
            && result.kind != TCommsDeviceInfo::SampleSystemBootloader) {
            message = Invalid;
        } else if (!port->Open()) {
            message = OpenFailed;
        } else if (!comms->device || !comms->device->isOpen()) {
            port->close();
            message = NoAnswer;
        } else {
            SS::Comms::tFrame reply;
            result.mode = Ask(*comms, SS::Comms::CommandMode, reply)
                              ? int(reply.At(1))
                              : int(TCommsDeviceInfo::Unknown);
            result.bootloaderVersion = AskText(*comms, SS::Comms::CommandBootloaderVersion);
            if (result.mode == TCommsDeviceInfo::SampleSystem) {
                result.firmwareVersion = AskText(*comms, SS::Comms::CommandFirmwareVersion);
            } else if (result.mode != TCommsDeviceInfo::SampleSystemBootloader) {
                port->close();
                message = NoAnswer;
            }
        }
    }

    // Released while it waited for the module: its window is closing and is told nothing more.
    if (released)
        return;
    if (!message.isEmpty())
        result = TCommsDeviceInfo();

    if (result.SameDevice(currentDevice)) {
        if (message == statusMessage)
            return;
        statusMessage = message;
        emit ConnectedDeviceChanged(currentDevice);
        return;
    }
    currentDevice = result;
    statusMessage = message;
    emit ConnectedDeviceChanged(currentDevice);
}

} // namespace Utility
} // namespace Kestrova
