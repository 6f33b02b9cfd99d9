/*
 * Shows one user's details in a dialog and turns the fields back into a user. The constructor
 * fills the fields, and each run ends by rebuilding the user from them.
 */
#include "config/TUserDetailsForm.h"

#include "ui_TUserDetailsForm.h"

namespace Kestrova::Utility {

TUserDetailsForm::TUserDetailsForm(const TUser &shown, QWidget *parent)
    : QDialog(parent), ui(new Ui::UserDetailsForm), user(shown)
{
    ui->setupUi(this);
    ui->lFirstName->setMaxLength(TUser::MaxNameLength);
    ui->lLastName->setMaxLength(TUser::MaxNameLength);
    ui->lPIN->setMaxLength(TUser::MaxIdLength);
    // Checked first as the default, so a type other than Operator shows as a subject.
    ui->rbSubject->setChecked(true);

    if (shown.IsValid()) {
        ui->lFirstName->setText(shown.FirstName());
        ui->lLastName->setText(shown.LastName());
        ui->lPIN->setText(shown.ID());
        if (shown.Type() == TUser::Operator)
            ui->rbOperator->setChecked(true);
    }

    connect(ui->pbOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->pbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TUserDetailsForm::~TUserDetailsForm()
{
    delete ui;
}

int TUserDetailsForm::exec()
{
    const int result = QDialog::exec();
    // This also happens after a cancel, so a caller that ignores the result would take over edits
    // that were dismissed.
    user = UserFromFields();
    return result;
}

TUser TUserDetailsForm::UserFromFields() const
{
    // Spaces around an ID would make " AB" and "AB" two users that the kiosk cannot tell apart.
    return TUser(ui->lPIN->text().trimmed(), ui->lFirstName->text().trimmed(),
                 ui->lLastName->text().trimmed(),
                 ui->rbOperator->isChecked() ? TUser::Operator : TUser::Subject);
}

} // namespace Kestrova::Utility
