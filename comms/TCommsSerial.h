#pragma once

#include "comms/TCommsBase.h"
#include "comms/TNVXRS232Comms.h"

#include <QStringList>

namespace Kestrova {

// The link over a serial port, the kiosk's USB port or a COM port: a request is the command
// text and a line feed. The line is the same line however often the port is closed and opened
// again: what the kiosk owed when it closed is owed still.
class TCommsSerial : public TCommsBase
{
    Q_OBJECT

public:
    explicit TCommsSerial(QObject *parent = nullptr);
    ~TCommsSerial() override;

    // 63 characters, 507 while the extended length is on.
    int MaxCommandLength() const override;

    // Ignored while the link is connected.
    void SetPortName(const QString &name);
    QString PortName() const { return port.portName(); }

    static QStringList PortNames() { return TNVXRS232Comms::PortNames(); }
    static QList<TSerialPortInfo> AvailablePorts() { return TNVXRS232Comms::AvailablePorts(); }

signals:
    void PortsChanged();

public slots:
    void CloseConnectionActual() override;
    void DataReceivedFromRS232();

protected:
    void OpenConnectionActual() override;
    void WriteCommand(const TCommsCommand &command) override;
    bool OpenIsNewLink() const override { return false; }
    void ReadWaiting() override;

private:
    void PortLost();

    TNVXRS232Comms port;
};

} // namespace Kestrova
