/*
 * Holds one kiosk user and converts it to and from a CSV line and a JSON object. Entered texts
 * pass RefuseUnsafe before a field changes, so a refused entry alters nothing but the message in
 * m_inputError. SetStoredFields skips that check, which is why ToCsv tests the fields again before
 * it writes. Validity is a separate question: FromFields and FromJson store the accepted fields
 * first and then report whether they make a valid user.
 */
#include "records/TUser.h"

#include <QJsonValue>

namespace Kestrova {

namespace {

const QString &SubjectName()
{
    static const QString name = QStringLiteral("subject");
    return name;
}

const QString &OperatorName()
{
    static const QString name = QStringLiteral("operator");
    return name;
}

const QString &UnknownName()
{
    static const QString name = QStringLiteral("unknown");
    return name;
}

} // namespace

// The ID starts as the single character U+FFFF, not as an empty text. A default user is still
// invalid, because both names are empty.
TUser::TUser() : m_id(QChar(0xFFFF)) {}

TUser::TUser(const QString &id, const QString &firstName, const QString &lastName, int type)
    : TUser()
{
    // The delegated constructor has already set the defaults, so returning here leaves a complete
    // default user that carries just the input error.
    if (RefuseUnsafe(id, firstName, lastName))
        return;
    m_id = id;
    m_firstName = firstName;
    m_lastName = lastName;
    m_type = type;
}

TUser::~TUser() = default;

bool TUser::SetID(const QString &id)
{
    // The empty texts pass the check, so only the ID is judged.
    if (RefuseUnsafe(id, QString(), QString()))
        return false;
    m_id = id;
    return true;
}

bool TUser::SetFirstName(const QString &name)
{
    if (RefuseUnsafe(QString(), name, QString()))
        return false;
    m_firstName = name.left(MaxNameLength);
    return true;
}

bool TUser::SetLastName(const QString &name)
{
    if (RefuseUnsafe(QString(), QString(), name))
        return false;
    m_lastName = name.left(MaxNameLength);
    return true;
}

bool TUser::IsSafeField(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return false;
    }
    return true;
}

bool TUser::RefuseUnsafe(const QString &id, const QString &firstName, const QString &lastName)
{
    // Cleared first, so that an accepted entry also removes the message of an earlier refusal.
    // With several bad fields, the first in the order ID, first name, last name is reported.
    m_inputError.clear();
    if (!IsSafeField(id))
        m_inputError = QStringLiteral("The ID must not hold \",\" or a line break.");
    else if (!IsSafeField(firstName))
        m_inputError = QStringLiteral("The first name must not hold \",\" or a line break.");
    else if (!IsSafeField(lastName))
        m_inputError = QStringLiteral("The last name must not hold \",\" or a line break.");
    return !m_inputError.isEmpty();
}

void TUser::SetStoredFields(const QString &id, const QString &firstName, const QString &lastName)
{
    m_inputError.clear();
    m_id = id;
    m_firstName = firstName.left(MaxNameLength);
    m_lastName = lastName.left(MaxNameLength);
}

QString TUser::CsvError() const
{
    if (IsSafeField(m_id) && IsSafeField(m_firstName) && IsSafeField(m_lastName))
        return QString();
    // Line breaks shown as spaces, so that the message stays on one line.
    QString shown = m_id + QLatin1String(" (") + m_firstName + QLatin1Char(' ') + m_lastName
                    + QLatin1Char(')');
    shown.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("User %1 cannot be written to a user list: its ID or a name holds \",\" "
                          "or a line break.")
        .arg(shown);
}

void TUser::SetTypeFromName(const QString &name)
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
    // Reachable because SetType and the constructor take any number.
    default:
        return UnknownName();
    }
}

bool TUser::IsValid() const
{
    // One name is enough. An ID of 20 UTF-16 units passes and one of 21 does not.
    return !m_id.isEmpty() && m_id.size() <= MaxIdLength
           && (!m_firstName.isEmpty() || !m_lastName.isEmpty());
}

bool TUser::FromFields(const QStringList &fields)
{
    // A line without its four fields is not read; reporting the user's earlier validity would
    // make an unread line look like a good one.
    if (fields.size() < 4)
        return false;
    const QString id = fields.at(0).trimmed();
    const QString firstName = fields.at(1).trimmed();
    const QString lastName = fields.at(2).trimmed();
    // The check sees the trimmed texts, so a line break at either end of a field is dropped, not
    // refused.
    if (RefuseUnsafe(id, firstName, lastName))
        return false;
    m_id = id;
    // Trimmed again after the cut, so that the name reads back from the list as it is written.
    m_firstName = firstName.left(MaxNameLength).trimmed();
    m_lastName = lastName.left(MaxNameLength).trimmed();
    // The kiosk writes lower-case names; anything holding "operator" counts as one.
    m_type = fields.at(3).contains(OperatorName()) ? Operator : Subject;
    // False may also come after the fields were stored: ",A,B,subject" leaves an empty ID in the
    // user.
    return IsValid();
}

bool TUser::FromCsvLine(const QString &line)
{
    // Empty parts are kept, so "12,,B,subject" still has four fields. Parts after the fourth are
    // ignored.
    return FromFields(line.split(QLatin1Char(',')));
}

QString TUser::ToCsv() const
{
    if (!IsValid() || !CsvError().isEmpty())
        return QString();
    return m_id + QLatin1Char(',') + m_firstName + QLatin1Char(',') + m_lastName + QLatin1Char(',')
           + TypeName();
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

bool TUser::FromJson(const QJsonObject &object)
{
    const QString id = object.value(QStringLiteral("ID")).toString();
    const QString firstName = object.value(QStringLiteral("FirstName")).toString();
    const QString lastName = object.value(QStringLiteral("LastName")).toString();
    if (RefuseUnsafe(id, firstName, lastName))
        return false;
    m_id = id;
    m_firstName = firstName.left(MaxNameLength);
    m_lastName = lastName.left(MaxNameLength);
    // A missing or unknown type keeps the one the user had, whereas FromFields turns it into a
    // subject.
    SetTypeFromName(object.value(QStringLiteral("Type")).toString());
    return IsValid();
}

} // namespace Kestrova
