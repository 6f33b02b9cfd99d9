#pragma once

#include <QJsonArray>
#include <QJsonObject>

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
    TUserListBase(const TUserListBase&) = default;
    TUserListBase& operator=(const TUserListBase&) = default;
    virtual ~TUserListBase() = 0;

    // {"Users": [...]}: the JSON form of every user in list order.
    virtual QJsonObject ToJson() const
    {
        QJsonArray users;
        for (const T& user : m_users)
            users.append(user.ToJson());
        return QJsonObject{{QStringLiteral("Users"), users}};
    }

    void Append(const T& user) { m_users.push_back(user); }
    void Clear() { m_users.clear(); }
    int Size() const { return int(m_users.size()); }
    bool IsEmpty() const { return m_users.empty(); }
    const T& At(int index) const { return m_users.at(std::size_t(index)); }
    T& At(int index) { return m_users.at(std::size_t(index)); }

    const_iterator begin() const { return m_users.begin(); }
    const_iterator end() const { return m_users.end(); }
    iterator begin() { return m_users.begin(); }
    iterator end() { return m_users.end(); }

protected:
    std::vector<T> m_users;
};

template <typename T>
TUserListBase<T>::~TUserListBase() = default;

}  // namespace Kestrova
