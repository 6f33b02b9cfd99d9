#include "records/TUser.h"

#include <QJsonValue>

namespace Kestrova {

namespace {

const QString& SubjectName()
{
    static const QString name = QStringLiteral("subject");
    return name;
}

const QString& OperatorName()
{
    static const QString name = QStringLiteral("operator");
    return name;
}

const QString& UnknownName()
{
    static const QString name = QStringLiteral("unknown");
    return name;
}

}  // namespace

TUser::TUser()
    : m_id(QChar(0xFFFF))
{
}

TUser::TUser(const QString& id, const QString& firstName, const QString& lastName, int type)
    : m_id(id)
    , m_firstName(firstName)
    , m_lastName(lastName)
    , m_type(type)
{
}

TUser::~TUser() = default;

void TUser::SetFirstName(const QString& name)
{
    m_firstName = name.left(MaxNameLength);
}

void TUser::SetLastName(const QString& name)
{
    m_lastName = name.left(MaxNameLength);
}

void TUser::SetTypeFromName(const QString& name)
{
    if (name == SubjectName())
        m_type = Subject;
    else if (name == OperatorName())
        m_type = Operator;
}

QString TUser::TypeNameOf(int type)
{
    switch (type) {
    case Subject:
        return SubjectName();
    case Operator:
        return OperatorName();
    default:
        return UnknownName();
    }
}

bool TUser::IsValid() const
{
    return !m_id.isEmpty() && m_id.size() <= MaxIdLength && (!m_firstName.isEmpty() || !m_lastName.isEmpty());
}

bool TUser::FromFields(const QStringList& fields)
{
    // A line without its four fields is not read; reporting the user's earlier validity would
    // make an unread line look like a good one.
    if (fields.size() < 4)
        return false;
    m_id = fields.at(0).trimmed();
    SetFirstName(fields.at(1).trimmed());
    SetLastName(fields.at(2).trimmed());
    // The kiosk writes lower-case names; anything holding "operator" counts as one.
    m_type = fields.at(3).contains(OperatorName()) ? Operator : Subject;
    return IsValid();
}

bool TUser::FromCsvLine(const QString& line)
{
    return FromFields(line.split(QLatin1Char(',')));
}

QString TUser::ToCsv() const
{
    if (!IsValid())
        return QString();
    return m_id + QLatin1Char(',') + m_firstName + QLatin1Char(',') + m_lastName + QLatin1Char(',') + TypeName();
}

QJsonObject TUser::ToJson() const
{
    return QJsonObject{
        {QStringLiteral("ID"), m_id},
        {QStringLiteral("FirstName"), m_firstName},
        {QStringLiteral("LastName"), m_lastName},
        {QStringLiteral("Type"), TypeName()},
    };
}

bool TUser::FromJson(const QJsonObject& object)
{
    m_id = object.value(QStringLiteral("ID")).toString();
    SetFirstName(object.value(QStringLiteral("FirstName")).toString());
    SetLastName(object.value(QStringLiteral("LastName")).toString());
    SetTypeFromName(object.value(QStringLiteral("Type")).toString());
    return IsValid();
}

}  // namespace Kestrova
