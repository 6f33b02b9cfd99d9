#pragma once

#include "foundation/TConcentration.h"
#include "foundation/TUnitsOfMeasure.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Kestrova {

// The kiosk's status from "status.cgi": serial, what it is doing, the state of the current test,
// the last outcome, its error state, firmware versions, counters and the last result. The state
// texts are kept exactly as the kiosk sent them; the name tables only interpret them.
class TStatus
{
public:
    explicit TStatus(const QString &serial = QString());

    // Both read a reply over an empty record; true when the XML is well formed and its
    // "success" is 1.
    bool FromXml(const QByteArray &body);
    bool ParseXml(const QByteArray &body);

    // Valid when the serial is a kiosk serial number: 8 characters that read as a decimal.
    void Validate();
    bool IsValid() const { return m_valid; }

    QString Serial() const { return m_serial; }
    QString StateText() const { return m_state; }
    QString TestStateText() const { return m_testState; }
    QString LastOutcomeText() const { return m_lastOutcome; }
    QString ErrorStateText() const { return m_errorState; }
    QString Firmware() const { return m_firmware; }
    QString Bootloader() const { return m_bootloader; }
    QString SSSerial() const { return m_ssSerial; }
    QString SSFirmware() const { return m_ssFirmware; }
    qint32 TestCount() const { return m_testCount; }
    qint32 DaysTillService() const { return m_daysTillService; }
    qint32 CoinCount() const { return m_coinCount; }

    // The position of the state text in its name table, or the table's length when no name
    // matches (ASCII letters compared without case).
    int ProcessState() const;
    int TestState() const;
    int LastOutcome() const;
    int ErrorState() const;

    // The last result, held in base counts, shown in the given unit.
    TConcentration LastResult(TUnitsOfMeasure unit) const;
    bool IsTestInProgress() const;

    // The Devices column form, shared with the companion server.
    QJsonObject ToJson() const;
    bool FromJson(const QJsonObject &json);
    static QString TableName();
    static QString ColumnName();

    QList<QPair<QString, QString>> ToPairs() const;
    bool FromPairs(const QList<QPair<QString, QString>> &pairs);

    // The kiosk's names, in number order.
    static QStringList ProcessStateNames();
    static QStringList TestStateNames();
    static QStringList OutcomeNames();
    static QStringList ErrorStateNames();

private:
    QString m_serial;
    QString m_state;
    QString m_testState;
    QString m_lastOutcome;
    QString m_errorState;
    QString m_firmware;
    QString m_bootloader;
    QString m_ssSerial;
    QString m_ssFirmware;
    qint32 m_testCount = 0;
    qint32 m_daysTillService = 0;
    qint32 m_coinCount = 0;
    quint32 m_lastResult = 0;
    bool m_valid = false;
};

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TStatus)
