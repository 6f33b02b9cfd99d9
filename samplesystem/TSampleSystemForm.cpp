#include "samplesystem/TSampleSystemForm.h"

#include "foundation/guiutils.h"

namespace Kestrova::Utility {

TSampleSystemForm::TSampleSystemForm(QWidget *parent) : QWidget(parent)
{
    ShowPageNotAvailable(this);
}

void TSampleSystemForm::SetActive(bool isActive)
{
    active = isActive;
}
} // namespace Kestrova::Utility
