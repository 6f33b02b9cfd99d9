#include "config/TCustomDataForm.h"

#include "foundation/guiutils.h"



TCustomDataForm::TCustomDataForm(QWidget *parent) : QWidget(parent)
{
    ShowPageNotAvailable(this);
}


