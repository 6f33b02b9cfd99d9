#include "config/TEmailConfigForm.h"

#include "foundation/guiutils.h"

namespace Kestrova::Utility {

TEmailConfigForm::TEmailConfigForm(QWidget *parent) : QWidget(parent)
{
    ShowPageNotAvailable(this);
}

void TEmailConfigForm::UnitsOfMeasureChanged()
{
}
} // namespace Kestrova::Utility
