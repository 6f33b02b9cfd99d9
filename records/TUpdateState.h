#pragma once

#include <QJsonObject>
#include <QString>

namespace Kestrova {

// Attempts at one update step and whether another may follow.
struct TUpdateAttemptCounter
{
    qint32 count = 0;
    bool ok = false;
};

// The kiosk's update state, kept as JSON in the "UpdateState" column of its Devices row.
class TUpdateState
{
public:
    QJsonObject ToJson() const;
    // A missing, non-text or unreadable version reads as 0. Always true.
    bool FromJson(const QJsonObject &object);
    bool IsValid() const { return true; }

    // Five attempts or more reset the count and refuse; fewer allow another. Returns ok.
    static bool CountAttempt(TUpdateAttemptCounter &counter);

    static QString TableName();
    static QString ColumnName();

    qint64 userListVersion = 0;
};

} // namespace Kestrova
