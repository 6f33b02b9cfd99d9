/*
 * Matches a serial against an anchored pattern, compiled once; "1234567" and "1234567A" both fail.
 */
#include "config/registrycomms.h"

#include <QRegularExpression>

namespace Kestrova::Utility {

bool IsFileSerial(const QString &serial)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{8}$"));
    return digits.match(serial).hasMatch();
}

} // namespace Kestrova::Utility
