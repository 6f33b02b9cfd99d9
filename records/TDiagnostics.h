#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QTime>
#include <QTimeZone>

namespace Kestrova {

// The kiosk's live hardware picture from "diagnostics.cgi": serial, internal log range,
// firmware, clock, error and status flags, sensor readings in the kiosk's own units, and the
// states of its outputs, inputs and coin mechanism.
class TDiagnostics
{
public:
    explicit TDiagnostics(const QString &serial = QString());

    // Resets to the initial values with an empty serial, then reads the reply.
    bool FromXml(const QByteArray &body);
    // Merges a reply into the record: fields the reply leaves out keep their values. True when
    // the XML is well formed and its "success" is 1.
    bool ParseXml(const QByteArray &body);

    void Validate();
    bool IsValid() const { return m_valid; }

    QString Serial() const { return m_serial; }
    qint32 LogRecord() const { return m_logRecord; }
    qint32 OldestLogRecord() const { return m_oldestLogRecord; }
    QString Firmware() const { return m_firmware; }
    QString Bootloader() const { return m_bootloader; }
    QDate RTCDate() const { return m_rtcDate; }
    QTime RTCTime() const { return m_rtcTime; }
    QDate RTCDateLastSet() const { return m_rtcDateLastSet; }
    QTime RTCTimeLastSet() const { return m_rtcTimeLastSet; }
    quint64 ErrorFlags() const { return m_errorFlags; }
    quint64 StatusFlags() const { return m_statusFlags; }
    qint32 KeypadButton() const { return m_keypadButton; }
    qint32 FuelCell() const { return m_fuelCell; }
    bool FuelCellShort() const { return m_fuelCellShort; }
    qint32 Pressure() const { return m_pressure; }
    qint32 USBVRG() const { return m_USBVRG; }
    qint32 Barometer() const { return m_barometer; }
    qint32 Altitude() const { return m_altitude; }
    qint32 Temperature() const { return m_temperature; }
    qint32 Flow() const { return m_flow; }
    bool Beeper() const { return m_beeper; }
    bool Pump() const { return m_pump; }
    bool AutoCal() const { return m_autoCal; }
    bool SpareOut() const { return m_spareOut; }
    bool SpareIn1() const { return m_spareIn1; }
    bool SpareIn2() const { return m_spareIn2; }
    qint32 CoinSum() const { return m_coinSum; }
    bool CoinEnabled() const { return m_coinEnabled; }
    bool CoinInhibit() const { return m_coinInhibit; }
    qint32 RTCCompensation() const { return m_rtcCompensation; }

    // The kiosk clock as a local date-time, or taken in the given zone.
    QDateTime RTCDateTime() const;
    QDateTime RTCDateTimeInZone(const QTimeZone &zone) const;
    // True when any bit of the mask is set in bits 0 to 31 of the status flags.
    bool HasStatusFlag(quint32 mask) const;
    // Named status flags.
    bool ServerConnected() const;
    bool SDCardInserted() const;
    bool SyncingLogToSD() const;

    // The Devices column form, shared with the companion server.
    QJsonObject ToJson() const;
    bool FromJson(const QJsonObject &json);
    static QString TableName();
    static QString ColumnName();

    QList<QPair<QString, QString>> ToPairs() const;
    void FromPairs(const QList<QPair<QString, QString>> &pairs);

private:
    bool m_valid = false;
    QString m_serial;
    qint32 m_logRecord = -1;
    qint32 m_oldestLogRecord = -1;
    QString m_firmware;
    QString m_bootloader;
    QDate m_rtcDate;
    QTime m_rtcTime;
    QDate m_rtcDateLastSet;
    QTime m_rtcTimeLastSet;
    quint64 m_errorFlags = 0;
    quint64 m_statusFlags = 0;
    qint32 m_keypadButton = 48;
    qint32 m_fuelCell = 0;
    bool m_fuelCellShort = false;
    qint32 m_pressure = 0;
    qint32 m_USBVRG = 0;
    qint32 m_barometer = 0;
    qint32 m_altitude = 0;
    qint32 m_temperature = 0;
    qint32 m_flow = 0;
    bool m_beeper = false;
    bool m_pump = false;
    bool m_autoCal = false;
    bool m_spareOut = false;
    bool m_spareIn1 = false;
    bool m_spareIn2 = false;
    qint32 m_coinSum = 0;
    bool m_coinEnabled = false;
    bool m_coinInhibit = false;
    qint32 m_rtcCompensation = 0;
};

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TDiagnostics)
