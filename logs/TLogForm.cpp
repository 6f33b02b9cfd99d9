#include "logs/TLogForm.h"

#include "foundation/guiutils.h"

namespace Kestrova::Utility {

TLogForm::TLogForm(QWidget *parent) : QWidget(parent)
{
    ShowPageNotAvailable(this);
}

void TLogForm::UpdateDeviceList(const QList<Database::TDeviceState> &, const Database::TDeviceState &)
{
}

QString LogImageOptionName(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("Always");
    case 1:
        return QStringLiteral("Never");
    case 2:
        return QStringLiteral("Prompt");
    default:
        return QString();
    }
}
} // namespace Kestrova::Utility
