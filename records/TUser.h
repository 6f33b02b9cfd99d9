#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace Kestrova {

// A kiosk user: a test subject or an operator, known by the ID (PIN) typed at the kiosk.
// Its CSV line form is also the line form of the kiosk's own user-list file.
class TUser
{
public:
    enum : int { Subject = 0, Operator = 1 };
    static constexpr int MaxIdLength = 20;
    static constexpr int MaxNameLength = 50;

    TUser();
    // Takes the values as they are, without cutting.
    TUser(const QString& id, const QString& firstName, const QString& lastName, int type);
    virtual ~TUser();
    TUser(const TUser&) = default;
    TUser& operator=(const TUser&) = default;

    virtual bool FromCsvLine(const QString& line);
    virtual QString ToCsv() const;
    virtual QJsonObject ToJson() const;
    virtual bool FromJson(const QJsonObject& object);

    QString ID() const { return m_id; }
    void SetID(const QString& id) { m_id = id; }
    QString FirstName() const { return m_firstName; }
    void SetFirstName(const QString& name);
    QString LastName() const { return m_lastName; }
    void SetLastName(const QString& name);
    int Type() const { return m_type; }
    void SetType(int type) { m_type = type; }
    // "subject" and "operator", compared exactly; any other text leaves the type alone.
    void SetTypeFromName(const QString& name);
    QString TypeName() const { return TypeNameOf(m_type); }
    static QString TypeNameOf(int type);

    bool IsValid() const;
    // Fills the user from the fields of one CSV line; fewer than four fields change nothing.
    bool FromFields(const QStringList& fields);

private:
    QString m_id;
    QString m_firstName;
    QString m_lastName;
    int m_type = Subject;
};

}  // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TUser)
