#include "comms/TCommsSerial.h"

namespace Kestrova {

TCommsSerial::TCommsSerial(QObject *parent) : TCommsBase(parent), port(this)
{
    connect(&port, &TNVXRS232Comms::PortsChanged, this, &TCommsSerial::PortsChanged);
    // Queued, so the port has finished its own error handling before the link closes.
    connect(&port, &TNVXRS232Comms::PortNoLongerAvailable, this, &TCommsSerial::PortLost,
            Qt::QueuedConnection);
    connect(&port, &QSerialPort::readyRead, this, &TCommsSerial::DataReceivedFromRS232);
}

TCommsSerial::~TCommsSerial() = default;

int TCommsSerial::MaxCommandLength() const
{
    return ExtendedLength() ? 507 : 63;
}

void TCommsSerial::SetPortName(const QString &name)
{
    if (!IsConnected())
        port.setPortName(name);
}

void TCommsSerial::OpenConnectionActual()
{
    if (!port.Open()) {
        OpenConnectionActualFinished(false);
        return;
    }
    port.clear(QSerialPort::AllDirections);
    OpenConnectionActualFinished(true);
}

void TCommsSerial::CloseConnectionActual()
{
    // What the port still holds is dropped, not sent first: a flush waits, without a limit, for
    // the adapter to pass on every byte, and a kiosk that has stopped reading would hold the
    // close (and the communication thread) for as long as it stays so. What is dropped belongs
    // to a request the close ends anyway.
    if (port.isOpen()) {
        port.clear(QSerialPort::AllDirections);
        port.close();
    }
    CloseConnectionActualFinished();
}

void TCommsSerial::PortLost()
{
    // A port that goes while the link is closed has nothing to report: one quiet Disconnected
    // per lost link.
    if (IsConnected())
        CloseConnectionActual();
}

void TCommsSerial::DataReceivedFromRS232()
{
    // Exactly what has arrived: readAll sizes its result for a whole read buffer first, which
    // costs more than the few bytes each arrival brings at 115200 baud.
    DataReceived(port.read(port.bytesAvailable()));
}

void TCommsSerial::ReadWaiting()
{
    if (port.bytesAvailable() > 0)
        DataReceivedFromRS232();
}

void TCommsSerial::WriteCommand(const TCommsCommand &command)
{
    const QByteArray request = (command.Text() + QLatin1Char('\n')).toLocal8Bit();
    port.flush();
    // What waits before the request is no part of its reply: what the port has read, and what
    // the system still holds for it. Unless it is owed: then it is read as the answers it
    // belongs to, never dropped unseen.
    if (!RealignDue()) {
        port.readAll();
        port.clear(QSerialPort::Input);
    }
    if (port.write(request) < request.size())
        CommandFinishedWithError(ErrorWriteFailed, QStringLiteral("Failed to send"));
}

} // namespace Kestrova
