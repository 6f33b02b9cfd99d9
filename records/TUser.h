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
    // Takes the values as they are, without cutting. An ID or name that the CSV line form
    // cannot hold (see InputError) refuses them all: the user stays a default one.
    TUser(const QString &id, const QString &firstName, const QString &lastName, int type);
    virtual ~TUser();
    TUser(const TUser &) = default;
    TUser &operator=(const TUser &) = default;

    virtual bool FromCsvLine(const QString &line);
    virtual QString ToCsv() const;
    virtual QJsonObject ToJson() const;
    virtual bool FromJson(const QJsonObject &object);

    // The setters refuse, and keep the field, a text holding "," or a line break; false then.
    QString ID() const { return m_id; }
    bool SetID(const QString &id);
    QString FirstName() const { return m_firstName; }
    bool SetFirstName(const QString &name);
    QString LastName() const { return m_lastName; }
    bool SetLastName(const QString &name);
    int Type() const { return m_type; }
    void SetType(int type) { m_type = type; }
    // "subject" and "operator", compared exactly; any other text leaves the type alone.
    void SetTypeFromName(const QString &name);
    QString TypeName() const { return TypeNameOf(m_type); }
    static QString TypeNameOf(int type);

    bool IsValid() const;
    // Fills the user from the fields of one CSV line; fewer than four fields change nothing,
    // and neither does an ID or name that is refused.
    bool FromFields(const QStringList &fields);

    // The CSV line form has no quoting: a "," or a line break in an ID or name would split the
    // user or plant another one. Such texts are refused wherever a user enters the program
    // (constructor, setters, CSV fields, JSON); this is why the last entry was refused, to show
    // to whoever made it, and empty when it was taken.
    QString InputError() const { return m_inputError; }
    // Whether the text may be an ID or a name.
    static bool IsSafeField(const QString &text);
    // Takes the fields as a row of the shared database holds them, unchecked (names cut to 50):
    // such a user loads as it is, and only writing it as a CSV line is refused.
    void SetStoredFields(const QString &id, const QString &firstName, const QString &lastName);
    // Why this user cannot be written as a CSV line, naming it; empty when it can. ToCsv gives
    // an empty text for such a user.
    QString CsvError() const;

private:
    bool RefuseUnsafe(const QString &id, const QString &firstName, const QString &lastName);

    QString m_id;
    QString m_firstName;
    QString m_lastName;
    int m_type = Subject;
    QString m_inputError;
};

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TUser)
