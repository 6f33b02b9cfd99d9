#include "config/TUserListForm.h"

#include "foundation/guiutils.h"

namespace Kestrova::Utility {

TUserListForm::TUserListForm(QWidget *parent) : QWidget(parent)
{
    ShowPageNotAvailable(this);
}

} // namespace Kestrova::Utility
