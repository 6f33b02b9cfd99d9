#pragma once

#include "comms/TSerialPortInfo.h"

#include <QList>
#include <QSerialPort>
#include <QTimer>

#include <functional>

namespace Kestrova {

// The program's serial port: opens at 115200 baud, 8 data bits, no parity, one stop bit, no
// flow control; takes any error of the open port as the port's loss; and, while polling, watches
// the list of serial ports for ports that come and go.
class TNVXRS232Comms : public QSerialPort
{
    Q_OBJECT

public:
    // Where the list of serial ports comes from; empty for the system's own list.
    using TPortListSource = std::function<QList<TSerialPortInfo>()>;

    explicit TNVXRS232Comms(QObject *parent = nullptr);
    ~TNVXRS232Comms() override;

    // Opens and configures the port in the calling thread; false, without a signal, when it is
    // open already or an open is under way. Ends in OpenComplete otherwise.
    virtual bool Open();
    void close() override;

    void SetBaud(int rate) { baud = rate; }
    void StartPortPolling() { pollTimer.start(); }
    void StopPortPolling() { pollTimer.stop(); }
    void SetPortPollInterval(int milliseconds) { pollTimer.setInterval(milliseconds); }

    // Class-level questions about the ports present; safe from any thread. The system's list is
    // read again only when its device folder has changed, or while a change there is recent
    // (udev may still be setting a new port up): listing costs far more than that look.
    // A source given with a folder is read as the system's list is; without one, at every ask.
    static void SetPortListSource(TPortListSource source, const QString &watchedFolder = QString());
    static QList<TSerialPortInfo> AvailablePorts();
    // Sorted case-sensitively.
    static QStringList PortNames();
    static bool IsPortAvailable(const QString &name);
    // The last port in list order with both identifiers; a null entry when there is none.
    static TSerialPortInfo FindPortByIds(quint16 vendorId, quint16 productId);
    static QList<TSerialPortInfo> PortsWithIds(const QList<quint16> &vendorIds,
                                               const QList<quint16> &productIds);

signals:
    void PortsChanged();
    void PortsChangedNew(QList<Kestrova::TSerialPortInfo> newPorts);
    void PortNoLongerAvailable();
    void OpenComplete(bool success);

public slots:
    // One comparison of the port list with the last one seen.
    void Poll();
    void OnError(QSerialPort::SerialPortError error);

private:
    int baud = 115200;
    QIODevice::OpenMode openMode = QIODevice::ReadWrite;
    bool opening = false;
    QTimer pollTimer;
    QList<TSerialPortInfo> knownPorts;
    QMetaObject::Connection errorConnection;
};

} // namespace Kestrova
