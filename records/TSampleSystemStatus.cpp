/*
 * Copies the sample-system module's details out of the kiosk's XML reply, leaving fields that the
 * reply does not name as they were.
 */
#include "records/TSampleSystemStatus.h"

#include "records/TXmlReplyReader.h"

namespace Kestrova {

bool TSampleSystemStatus::ParseXml(const QByteArray &body)
{
    // Tracked per call, so a serial kept from an earlier reply cannot make this one valid.
    bool serialRead = false;
    TXmlReplyReader reader(body);
    while (reader.ReadNextElement()) {
        if (!reader.HasValue())
            continue;
        const auto is = [&reader](const char *name) { return reader.IsNamed(QLatin1String(name)); };
        if (is("serial")) {
            m_serial = reader.Value();
            serialRead = true;
        } else if (is("firmware")) {
            m_firmware = reader.Value();
        } else if (is("statusFlags")) {
            m_statusFlags = static_cast<quint16>(reader.IntValue());
        } else if (is("errors")) {
            m_errors = static_cast<quint16>(reader.IntValue());
        } else if (is("currentTemp")) {
            // 345 becomes 34.5; an integer divisor would drop the tenth.
            m_currentTemp = reader.IntValue() / 10.0;
        } else if (is("liquid")) {
            m_liquid = reader.UnsignedValue();
        }
    }
    m_valid = !reader.HasError() && serialRead;
    return m_valid;
}

} // namespace Kestrova
