#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <vector>

namespace Kestrova {

// A list of users of type T (TUser or a type derived from it), held by value in insertion order.
template <typename T>
class TUserListBase
{
public:
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = typename std::vector<T>::iterator;

    TUserListBase() = default;
    TUserListBase(const TUserListBase &) = default;
    TUserListBase &operator=(const TUserListBase &) = default;
    virtual ~TUserListBase() = 0;

    // {"Users": [...]}: the JSON form of every user in list order.
    virtual QJsonObject ToJson() const
    {
        QJsonArray users;
        for (const T &user : m_users)
            users.append(user.ToJson());
        return QJsonObject{{QStringLiteral("Users"), users}};
    }

    // Why the list cannot be written as CSV lines (a file or the kiosk's list), naming the
    // first user whose ID or name the line form cannot hold; empty when every user can be.
    QString CsvError() const
    {
        for (const T &user : m_users) {
            const QString error = user.CsvError();
            if (!error.isEmpty())
                return error;
        }
        return QString();
    }

    void Append(const T &user) { m_users.push_back(user); }
    void Clear() { m_users.clear(); }
    int Size() const { return int(m_users.size()); }
    bool IsEmpty() const { return m_users.empty(); }
    // The user at the index; a default user for an index outside the list.
    const T &At(int index) const
    {
        static const T spare;
        return IsIndex(index) ? m_users[std::size_t(index)] : spare;
    }
    // The same, writable; writing to the default user changes nothing of the list.
    T &At(int index)
    {
        if (IsIndex(index))
            return m_users[std::size_t(index)];
        m_spare = T();
        return m_spare;
    }

    const_iterator begin() const { return m_users.begin(); }
    const_iterator end() const { return m_users.end(); }
    iterator begin() { return m_users.begin(); }
    iterator end() { return m_users.end(); }

protected:
    bool IsIndex(int index) const { return index >= 0 && index < Size(); }

    std::vector<T> m_users;
    T m_spare;
};

template <typename T>
TUserListBase<T>::~TUserListBase() = default;

} // namespace Kestrova
