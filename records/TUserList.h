#pragma once

#include "records/TUser.h"
#include "records/TUserListBase.h"

#include <QMetaType>

namespace Kestrova {

// The users of one kiosk or one local user-list file, in the kiosk's CSV line form.
class TUserList : public TUserListBase<TUser>
{
public:
    TUserList() = default;
    TUserList(const TUserList &) = default;
    TUserList &operator=(const TUserList &) = default;
    ~TUserList() override;

    // Replaces the list with the valid users of the file; true when at least one was read,
    // or when the file is empty. The file is Latin-1 unless it starts with a byte-order mark.
    // A file that does not open or read, or exceeds the limits of a user list, leaves the list
    // empty and gives the reason in error when one is given.
    [[nodiscard]] bool LoadFromFile(const QString &path, QString *error = nullptr);
    // Writes one CSV line per user, in list order, in Latin-1 when every character fits and
    // else in UTF-8 with a byte-order mark; true when all of it was written. A list with a user
    // that the line form cannot hold (CsvError) is refused and nothing is written.
    [[nodiscard]] bool SaveToFile(const QString &path, QString *error = nullptr) const;
};

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TUserList)
