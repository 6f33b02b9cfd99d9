#include "diagnostics/TDiagnosticsForm.h"

#include "foundation/guiutils.h"

namespace Kestrova::Utility {

TDiagnosticsForm::TDiagnosticsForm(QWidget *parent) : QWidget(parent)
{
    ShowPageNotAvailable(this);
}

void TDiagnosticsForm::SetActive(bool isActive)
{
    active = isActive;
}
} // namespace Kestrova::Utility
