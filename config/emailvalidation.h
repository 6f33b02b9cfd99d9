#pragma once

#include <QString>

namespace Kestrova {
class TKioskIniFile;
}

namespace Kestrova::Utility {

// The checks before the kiosk's e-mail files are uploaded; each gives the first problem, or an
// empty text when the file may go.

// The SMTP account file, for a kiosk with this firmware (empty: no kiosk polled, the firmware
// rules are skipped).
QString ValidateSmtpSettings(const TKioskIniFile *settings, const QString &firmware);
// A mail file: a disabled mail passes; an enabled one needs a valid sender and at least one
// addressee, each valid.
QString ValidateEmailFile(const TKioskIniFile *settings);

} // namespace Kestrova::Utility
