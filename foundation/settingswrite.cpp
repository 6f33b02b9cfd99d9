/*
 * Forces pending QSettings changes out with sync(), which returns nothing, so the outcome is read
 * from the status afterwards; the reason is optional.
 */
#include "foundation/settingswrite.h"

#include <QDir>
#include <QSettings>

namespace Kestrova {

bool CommitSettings(QSettings &settings, QString *error)
{
    settings.sync();
    if (settings.status() != QSettings::AccessError)
        return true;
    if (error)
        *error = QStringLiteral("The settings could not be saved to \"%1\": the file cannot be "
                                "written")
                     .arg(QDir::toNativeSeparators(settings.fileName()));
    return false;
}

} // namespace Kestrova
