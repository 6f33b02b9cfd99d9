/*
 * Checks e-mail settings in the order of their fields and returns at the first problem, so a text
 * names one fault even when several exist. Both validators read the key/value file through the
 * same helper and leave it unchanged. The account check depends on the kiosk's firmware; the mail
 * check depends only on the file.
 */
#include "config/emailvalidation.h"

#include "config/TEmailDetailsForm.h"
#include "foundation/sharedfunctions.h"

#include "records/TKioskIniFile.h"

namespace Kestrova::Utility {

namespace {

// The first firmware that can use encryption and a host name, and the first with a default relay.
const QString NamedHostFirmware = QStringLiteral("1.1000");
const QString DefaultRelayFirmware = QStringLiteral("1.1036");

QString Text(const TKioskIniFile *settings, const QString &key)
{
    return settings->Value(key);
}

} // namespace

QString ValidateSmtpSettings(const TKioskIniFile *settings, const QString &firmware)
{
    const bool known = !firmware.isEmpty();
    // The default relay ends the check here: address, port and login are not examined, so they may
    // be blank.
    if (settings->BoolValue(QStringLiteral("usedefault"), false)) {
        if (known && !VersionAtLeast(firmware, DefaultRelayFirmware))
            return QStringLiteral(
                "This device must have its firmware upgraded to at least 1.1036 to use the "
                "default SMTP configuration.");
        return QString();
    }
    // Older firmware needs an IP address even when a host name is given. Newer or unknown firmware
    // takes the other branch, where either one is enough and encryption is not tested.
    if (known && !VersionAtLeast(firmware, NamedHostFirmware)) {
        if (Text(settings, QStringLiteral("ip")).isEmpty())
            return QStringLiteral("An IP address must be supplied");
        if (settings->IntValue(QStringLiteral("security"), 0) != 0)
            return QStringLiteral("The connected device cannot use encryption");
    } else if (Text(settings, QStringLiteral("ip")).isEmpty()
               && Text(settings, QStringLiteral("hostname")).isEmpty()) {
        return QStringLiteral("An IP address or hostname must be supplied");
    }
    // Text that is no number converts to 0, so the range test also refuses an empty or mistyped
    // port; 65535 passes, 65536 does not.
    const int port = Text(settings, QStringLiteral("port")).toInt();
    if (port < 1 || port > 65535)
        return QStringLiteral("Invalid port number");
    if (Text(settings, QStringLiteral("username")).isEmpty())
        return QStringLiteral("Username cannot be empty");
    if (Text(settings, QStringLiteral("password")).isEmpty()
        && settings->BoolValue(QStringLiteral("authenticate"), false))
        return QStringLiteral("If authentication is enabled, password cannot be empty");
    return QString();
}

QString ValidateEmailFile(const TKioskIniFile *settings)
{
    if (!settings->BoolValue(QStringLiteral("enabled"), false))
        return QString();
    if (!IsValidEmailAddress(Text(settings, QStringLiteral("from"))))
        return QStringLiteral("From address is malformed");
    // Set only after an addressee has passed, so it still tells "none found" from "found and
    // valid" when the loop ends.
    bool addressed = false;
    const QStringList keys = settings->Keys();
    for (const QString &key : keys) {
        if (!IsAddresseeKey(key))
            continue;
        if (!IsValidEmailAddress(Text(settings, key)))
            return QStringLiteral("To address is malformed");
        addressed = true;
    }
    return addressed ? QString() : QStringLiteral("Missing To address");
}

} // namespace Kestrova::Utility
