/*
 * Keeps a kiosk's connection state as a plain number and derives its text and its connected flag
 * from that number on request. Equality takes in the key, while assignment leaves it alone.
 */
#include "database/TDeviceState.h"

#include "foundation/sharedfunctions.h"

namespace Kestrova::Database {

TDeviceState::TDeviceState(const QString &serial, const QDateTime &lastUpdated, int state)
    : m_serial(serial), m_lastUpdated(lastUpdated), m_state(state)
{
}

// Copy construction does take the key over. After an assignment between records with different
// keys, the two still compare unequal.
TDeviceState &TDeviceState::operator=(const TDeviceState &other)
{
    m_serial = other.m_serial;
    m_lastUpdated = other.m_lastUpdated;
    m_state = other.m_state;
    return *this;
}

void TDeviceState::SetState(int state)
{
    // A refused state leaves the previous one in place. The constructor makes no such test, which
    // is how a record can hold 6.
    if (state <= MaxSettableState) {
        m_state = state;
    }
}

bool TDeviceState::IsValid() const
{
    return IsValidSerialNumber(m_serial);
}

QString TDeviceState::StateText(int state)
{
    switch (state) {
    case Offline:
        return QStringLiteral("Offline");
    case Online:
        return QStringLiteral("Online");
    case OnlineSyncingLog:
        return QStringLiteral("Online, Syncing Log");
    case CommsError:
        return QStringLiteral("Comms Error");
    case UnknownState:
    case OtherUnknownState:
        return QStringLiteral("Unknown State");
    default:
        return QString();
    }
}

bool TDeviceState::IsConnectedState(int state)
{
    // Names the unconnected states, so CommsError counts as connected.
    return state != Offline && state != UnknownState && state != OtherUnknownState;
}

bool TDeviceState::operator==(const TDeviceState &other) const
{
    return m_devicesId == other.m_devicesId && m_serial == other.m_serial
           && m_lastUpdated == other.m_lastUpdated && m_state == other.m_state;
}

} // namespace Kestrova::Database
