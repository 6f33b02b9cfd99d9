/*
 * Extends the base user's CSV and JSON forms with the database key and list memberships. Each
 * method runs the base conversion first and adds or reads its own fields only if that succeeded
 * where it can fail. The CSV form carries no Users key, while the JSON form does.
 */
#include "database/TDBUser.h"

#include <QJsonArray>
#include <QStringList>

namespace Kestrova::Database {

namespace {

const QString ListsKey = QStringLiteral("Lists");
const QString UserIdKey = QStringLiteral("UserID");
const QString AllListsKey = QStringLiteral("AllLists");

// Fields of a CSV line after the user's own four.
constexpr int AllListsField = 4;
constexpr int ListsField = 5;

} // namespace

TDBUser::~TDBUser() = default;

bool TDBUser::FromCsvLine(const QString &line)
{
    const QStringList fields = line.split(QLatin1Char(','));
    if (!FromFields(fields)) {
        return false;
    }
    // Clears what an earlier use of this object left, since a four-field line sets none of these.
    m_usersId = -1;
    m_lists.clear();
    m_allLists = false;
    if (fields.size() > AllListsField) {
        bool ok = false;
        m_allLists = fields.at(AllListsField).trimmed().toInt(&ok) == 1 && ok;
    }
    if (fields.size() > ListsField) {
        // Pieces that are no number are dropped: "3;;x;7" gives 3 and 7, and an empty field gives
        // no lists.
        for (const QString &piece : fields.at(ListsField).trimmed().split(QLatin1Char(';'))) {
            bool ok = false;
            const qlonglong key = piece.toLongLong(&ok, 10);
            if (ok) {
                m_lists << key;
            }
        }
    }
    return true;
}

QString TDBUser::ToCsv() const
{
    // An empty base line stays empty, without a suffix. Otherwise a user in lists 3 and 7 gains
    // ",0,3;7".
    const QString line = TUser::ToCsv();
    if (line.isEmpty()) {
        return line;
    }
    QStringList keys;
    for (const qint64 key : m_lists) {
        keys << QString::number(key);
    }
    return line + (m_allLists ? QStringLiteral(",1,") : QStringLiteral(",0,")) + keys.join(';');
}

QJsonObject TDBUser::ToJson() const
{
    QJsonObject object = TUser::ToJson();
    QJsonArray lists;
    // Keys are written as strings because a JSON number read as a double loses exactness above
    // 2^53.
    for (const qint64 key : m_lists) {
        lists.append(QString::number(key));
    }
    object.insert(ListsKey, lists);
    object.insert(UserIdKey, QString::number(m_usersId));
    object.insert(AllListsKey, m_allLists);
    return object;
}

bool TDBUser::FromJson(const QJsonObject &object)
{
    if (!TUser::FromJson(object)) {
        return false;
    }
    m_lists.clear();
    for (const QJsonValue &element : object.value(ListsKey).toArray()) {
        // A key that is not a decimal string reads as 0.
        m_lists << element.toString().toLongLong();
    }
    m_usersId = object.value(UserIdKey).toString().toLongLong();
    m_allLists = object.value(AllListsKey).toBool(false);
    return true;
}

} // namespace Kestrova::Database
