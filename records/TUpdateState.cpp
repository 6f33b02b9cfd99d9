/*
 * Turns the update state into a JSON object and back, and decides whether an update step may be
 * tried again.
 */
#include "records/TUpdateState.h"

#include <QJsonValue>

namespace Kestrova {

namespace {
const QString kVersionKey = QStringLiteral("userListVersion");
}

QJsonObject TUpdateState::ToJson() const
{
    // Written as text: a JSON number would lose precision above 2^53.
    return QJsonObject{{kVersionKey, QString::number(userListVersion)}};
}

bool TUpdateState::FromJson(const QJsonObject &object)
{
    const QJsonValue value = object.value(kVersionKey);
    bool ok = false;
    // A JSON number is not text, so it reads as 0 just like a missing entry.
    const qint64 version = value.isString() ? value.toString().toLongLong(&ok, 10) : 0;
    userListVersion = ok ? version : 0;
    return true;
}

bool TUpdateState::CountAttempt(TUpdateAttemptCounter &counter)
{
    // The count is not raised here. A count of 4 passes and stays 4; a 5 is refused and becomes 0,
    // so the next call allows again.
    if (counter.count >= 5) {
        counter.count = 0;
        counter.ok = false;
    } else {
        counter.ok = true;
    }
    return counter.ok;
}

QString TUpdateState::TableName()
{
    return QStringLiteral("Devices");
}

QString TUpdateState::ColumnName()
{
    return QStringLiteral("UpdateState");
}

} // namespace Kestrova
