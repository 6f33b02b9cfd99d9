#include "config/TMessagesForm.h"

#include "foundation/guiutils.h"

namespace Kestrova::Utility {

TMessagesForm::TMessagesForm(QWidget *parent) : QWidget(parent)
{
    ShowPageNotAvailable(this);
}

} // namespace Kestrova::Utility
