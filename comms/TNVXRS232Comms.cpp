#include "comms/TNVXRS232Comms.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace Kestrova {

namespace {

QMutex sourceMutex;

TNVXRS232Comms::TPortListSource &Source()
{
    static TNVXRS232Comms::TPortListSource source;
    return source;
}

bool SameNames(const QList<TSerialPortInfo> &a, const QList<TSerialPortInfo> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).portName() != b.at(i).portName())
            return false;
    }
    return true;
}

bool HasName(const QList<TSerialPortInfo> &ports, const QString &name)
{
    return std::any_of(ports.cbegin(), ports.cend(),
                       [&name](const TSerialPortInfo &port) { return port.portName() == name; });
}

} // namespace

TNVXRS232Comms::TNVXRS232Comms(QObject *parent)
    : QSerialPort(parent)
    , pollTimer(this)
{
    setPortName(QStringLiteral("COM1"));
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
    qRegisterMetaType<TSerialPortInfo>("TSerialPortInfo");
    qRegisterMetaType<QList<TSerialPortInfo>>("QList<TSerialPortInfo>");
    pollTimer.setInterval(1000);
    connect(&pollTimer, &QTimer::timeout, this, &TNVXRS232Comms::Poll);
}

TNVXRS232Comms::~TNVXRS232Comms()
{
    if (isOpen())
        close();
}

bool TNVXRS232Comms::Open()
{
    if (isOpen() || opening)
        return false;
    opening = true;
    const bool opened = open(openMode);
    if (opened) {
        setBaudRate(baud, QSerialPort::AllDirections);
        setDataBits(QSerialPort::Data8);
        setParity(QSerialPort::NoParity);
        setStopBits(QSerialPort::OneStop);
        setFlowControl(QSerialPort::NoFlowControl);
        disconnect(errorConnection);
        errorConnection =
            connect(this, &QSerialPort::errorOccurred, this, &TNVXRS232Comms::OnError, Qt::QueuedConnection);
    }
    opening = false;
    emit OpenComplete(opened);
    return opened;
}

void TNVXRS232Comms::close()
{
    if (errorConnection)
        disconnect(errorConnection);
    QSerialPort::close();
}

void TNVXRS232Comms::OnError(QSerialPort::SerialPortError error)
{
    // Errors queued before the port was closed arrive after it; the loss was reported once.
    if (error == QSerialPort::NoError || !isOpen())
        return;
    emit PortNoLongerAvailable();
    close();
}

void TNVXRS232Comms::Poll()
{
    const QList<TSerialPortInfo> current = AvailablePorts();
    if (SameNames(current, knownPorts))
        return;
    const QList<TSerialPortInfo> previous = knownPorts;
    knownPorts = current;
    emit PortsChanged();

    QList<TSerialPortInfo> added;
    for (const TSerialPortInfo &port : current) {
        if (!HasName(previous, port.portName()))
            added << port;
    }
    if (!added.isEmpty())
        emit PortsChangedNew(added);

    const QString own = portName();
    if (HasName(previous, own) && !HasName(current, own))
        emit PortNoLongerAvailable();
}

void TNVXRS232Comms::SetPortListSource(TPortListSource source)
{
    QMutexLocker lock(&sourceMutex);
    Source() = std::move(source);
}

QList<TSerialPortInfo> TNVXRS232Comms::AvailablePorts()
{
    TPortListSource source;
    {
        QMutexLocker lock(&sourceMutex);
        source = Source();
    }
    if (source)
        return source();
    QList<TSerialPortInfo> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports << TSerialPortInfo(info);
    return ports;
}

QStringList TNVXRS232Comms::PortNames()
{
    QStringList names;
    for (const TSerialPortInfo &port : AvailablePorts())
        names << port.portName();
    names.sort(Qt::CaseSensitive);
    return names;
}

bool TNVXRS232Comms::IsPortAvailable(const QString &name)
{
    return HasName(AvailablePorts(), name);
}

TSerialPortInfo TNVXRS232Comms::FindPortByIds(quint16 vendorId, quint16 productId)
{
    TSerialPortInfo found;
    for (const TSerialPortInfo &port : AvailablePorts()) {
        if (port.vendorIdentifier() == vendorId && port.productIdentifier() == productId)
            found = port;
    }
    return found;
}

QList<TSerialPortInfo> TNVXRS232Comms::PortsWithIds(const QList<quint16> &vendorIds, const QList<quint16> &productIds)
{
    QList<TSerialPortInfo> ports;
    for (const TSerialPortInfo &port : AvailablePorts()) {
        if (vendorIds.contains(port.vendorIdentifier()) && productIds.contains(port.productIdentifier()))
            ports << port;
    }
    return ports;
}

} // namespace Kestrova
