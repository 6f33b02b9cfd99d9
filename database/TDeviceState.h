#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace Kestrova::Database {

// One row of Devices: a known kiosk, when it was last seen and its connection state.
class TDeviceState
{
public:
    enum : int {
        Offline = 0,
        Online = 1,
        OnlineSyncingLog = 2,
        CommsError = 4,
        UnknownState = 5,
        // Never set, only constructed; shown and treated as unknown too.
        OtherUnknownState = 6,
    };
    // The highest state that SetState and the State column accept.
    static constexpr int MaxSettableState = UnknownState;

    TDeviceState() = default;
    TDeviceState(const QString &serial, const QDateTime &lastUpdated, int state);
    TDeviceState(const TDeviceState &) = default;
    // Takes the other kiosk's serial, time and state but keeps this record's own DevicesID, so
    // a freshly polled state can be written into the record of the row it belongs to.
    TDeviceState &operator=(const TDeviceState &other);

    qint64 DevicesID() const { return m_devicesId; }
    void SetDevicesID(qint64 id) { m_devicesId = id; }
    QString Serial() const { return m_serial; }
    void SetSerial(const QString &serial) { m_serial = serial; }
    QDateTime LastUpdated() const { return m_lastUpdated; }
    void SetLastUpdated(const QDateTime &lastUpdated) { m_lastUpdated = lastUpdated; }
    int State() const { return m_state; }
    // States above MaxSettableState are ignored.
    void SetState(int state);

    QString StateText() const { return StateText(m_state); }
    bool IsConnected() const { return IsConnectedState(m_state); }
    // The serial is a kiosk serial: 8 characters that read as a decimal number.
    bool IsValid() const;

    // "Offline", "Online", "Online, Syncing Log", "Comms Error", "Unknown State" (5 and 6);
    // empty for any other state.
    static QString StateText(int state);
    // False for 0, 5 and 6, true for any other state.
    static bool IsConnectedState(int state);

    bool operator==(const TDeviceState &other) const;
    bool operator!=(const TDeviceState &other) const { return !(*this == other); }

private:
    qint64 m_devicesId = -1;
    QString m_serial;
    QDateTime m_lastUpdated;
    int m_state = UnknownState;
};

} // namespace Kestrova::Database

Q_DECLARE_METATYPE(Kestrova::Database::TDeviceState)
