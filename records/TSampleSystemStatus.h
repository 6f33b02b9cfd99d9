#pragma once

#include <QByteArray>
#include <QString>

namespace Kestrova {

// The status of the kiosk's sample-system module, as the kiosk relays it in its reply to
// "sampleSystem.cgi?status".
class TSampleSystemStatus
{
public:
    // Merges a reply into the record; valid, and true, when the XML is well formed and named
    // the module's serial.
    bool ParseXml(const QByteArray &body);

    bool IsValid() const { return m_valid; }
    QString Serial() const { return m_serial; }
    QString Firmware() const { return m_firmware; }
    quint16 StatusFlags() const { return m_statusFlags; }
    quint16 Errors() const { return m_errors; }
    // Degrees; the kiosk sends tenths.
    double CurrentTemp() const { return m_currentTemp; }
    quint32 Liquid() const { return m_liquid; }

private:
    bool m_valid = false;
    QString m_serial;
    QString m_firmware;
    quint16 m_statusFlags = 0;
    quint16 m_errors = 0;
    double m_currentTemp = 0.0;
    quint32 m_liquid = 0;
};

} // namespace Kestrova
