#pragma once

#include "comms/TNVXRS232Comms.h"
#include "comms/TSerialPortInfo.h"

#include <QList>
#include <QMutex>

// The serial ports the system reports, set by the test, for as long as the object lives. The
// port watcher reads them from the communication thread.
class TFedPortList
{
public:
    TFedPortList()
    {
        Kestrova::TNVXRS232Comms::SetPortListSource([this] { return Get(); });
    }
    ~TFedPortList() { Kestrova::TNVXRS232Comms::SetPortListSource(nullptr); }

    TFedPortList(const TFedPortList &) = delete;
    TFedPortList &operator=(const TFedPortList &) = delete;

    void Set(const QList<Kestrova::TSerialPortInfo> &list)
    {
        QMutexLocker lock(&mutex);
        ports = list;
    }
    QList<Kestrova::TSerialPortInfo> Get() const
    {
        QMutexLocker lock(&mutex);
        return ports;
    }

private:
    mutable QMutex mutex;
    QList<Kestrova::TSerialPortInfo> ports;
};
