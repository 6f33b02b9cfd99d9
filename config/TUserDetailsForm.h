#pragma once

#include "records/TUser.h"

#include <QDialog>

namespace Ui {
class UserDetailsForm;
}

namespace Kestrova::Utility {

// The details of one kiosk user: first name, last name, ID and type. The dialog checks nothing;
// every run hands back the user built from its fields, and the caller may run it again with
// the fields as they were left.
class TUserDetailsForm : public QDialog
{
    Q_OBJECT

public:
    // A valid user fills the fields; any other leaves them empty with "Subject" checked.
    explicit TUserDetailsForm(const TUser &user, QWidget *parent = nullptr);
    ~TUserDetailsForm() override;

    TUserDetailsForm(const TUserDetailsForm &) = delete;
    TUserDetailsForm &operator=(const TUserDetailsForm &) = delete;

    // Runs the dialog modally, then builds the user from the fields whatever the result:
    // 1 when accepted through "OK", 0 otherwise.
    int exec() override;

    // The user given at construction until the first run returns; then the user of the last run.
    // Surrounding spaces are trimmed from the ID and names; an ID or name that a user list cannot
    // hold leaves a default user whose InputError says why.
    TUser User() const { return user; }

private:
    TUser UserFromFields() const;

    Ui::UserDetailsForm *ui;
    TUser user;
};

} // namespace Kestrova::Utility
