#pragma once

#include "foundation/TNVXSQLSettingsList.h"
#include "foundation/TUnitsOfMeasure.h"

#include <QDateTime>
#include <QMutex>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include <functional>

namespace Kestrova {

// What the database code sees of the settings: the setup folder, the unit of measure, the
// database connections, the time zone and the current time, and the style sheet.
class TKVSettingsBase
{
public:
    TKVSettingsBase() = default;
    virtual ~TKVSettingsBase();
    TKVSettingsBase(const TKVSettingsBase &) = delete;
    TKVSettingsBase &operator=(const TKVSettingsBase &) = delete;

    virtual QString SetupPath() const = 0;
    virtual TUnitsOfMeasure UnitsOfMeasure() const = 0;
    // The setters answer false when the value did not reach the settings' file.
    virtual bool SetUnitsOfMeasure(TUnitsOfMeasure units) = 0;
    // The time-zone identifiers offered for locations.
    virtual QStringList TimeZoneNames() const = 0;
    virtual void NoOperation(const QVariant &argument) = 0;
    // The system time zone and the current local time (the program's clock); each holds the
    // mutex for the call, as the communication thread asks for them too.
    virtual QTimeZone TimeZone();
    virtual QDateTime CurrentDateTime();
    virtual TNVXSQLSettingsList DatabaseList() = 0;
    virtual bool SetDatabaseList(const TNVXSQLSettingsList &list) = 0;
    virtual TNVXSQLSettings Database() = 0;
    virtual bool SetDatabase(const TNVXSQLSettings &record) = 0;
    virtual QString StyleSheet() const = 0;
    // Why the last write did not reach the settings' file, naming it; empty when it did.
    virtual QString WriteError() const;
    // The name under which the SQL Server ODBC driver is registered on this computer.
    virtual QString OdbcDriver();
    static const char *const DefaultOdbcDriver;

    // The current time in the settings' time zone, or unchanged when that zone is not valid.
    QDateTime LocalNow();

    // The one clock behind every "now" of the program: CurrentDateTime reads it, and so does
    // code that has no settings object (the log records). Tests fix it; an empty clock is the
    // computer's own. Safe from any thread.
    using TClock = std::function<QDateTime()>;
    static void SetClock(TClock clock);
    // The clock's current local date and time.
    static QDateTime ClockNow();

protected:
    QMutex mutex;
};

} // namespace Kestrova
