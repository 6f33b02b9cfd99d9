/*
 * Takes a kiosk firmware image from the choice of file to the restart that installs it. The
 * platform code picks the name and file patterns, the S-record check decides whether a file is an
 * image at all, and UploadFirmwareToSDCard carries it over the card with the comms calls. The
 * upload repeats the image check but does not call CheckFirmwareUpdatePossible, which is left to
 * the caller. When an unchecked image may remain on the card, the upload only reports it in the
 * outcome; the last two functions keep that mark by serial in the settings.
 */
#include "diagnostics/kioskfirmware.h"

#include "comms/TCommsAPI.h"
#include "devicelib/srecord.h"
#include "foundation/TKVUSettings.h"
#include "foundation/sharedfunctions.h"
#include "records/TDiagnostics.h"
#include "records/TPlatform.h"
#include "records/firmwarepatterns.h"

#include <QFile>
#include <QList>

namespace Kestrova::Utility {

namespace {

// The bound is inclusive: 1.0003 itself passes, and anything older is sent to the USB stick by
// CheckFirmwareUpdatePossible.
const char *const kFirstUpdatableBootloader = "1.0003";
// From this bootloader on the kiosk checks the copy itself.
const char *const kSelfCheckingBootloader = "1.1000";
// From this firmware on a K60 without a revision runs the KSDK family.
const char *const kKsdkFirmware = "1.1000";

// S1, S2 and S3 carry data at 16, 24 and 32-bit addresses; S0 is a header, S5 a count, S7 to S9
// start records.
bool IsDataRecord(const TSRecord &record)
{
    return record.type >= 1 && record.type <= 3;
}

// Works on its own copy, so the caller's bytes stay whole. NULs inside the data are kept, and data
// of nothing but NULs ends up empty, which stops the loop.
QByteArray WithoutTrailingNuls(QByteArray data)
{
    while (data.endsWith('\0'))
        data.chop(1);
    return data;
}

} // namespace

QString FirmwarePlatformName(qint32 code)
{
    switch (code) {
    case FirmwarePlatformUnknown:
        return QStringLiteral("Unknown");
    case FirmwarePlatformK60Mqx:
        return QStringLiteral("K60_MQX");
    case FirmwarePlatformSimulator:
        return QStringLiteral("Simulator");
    case FirmwarePlatformK60Ksdk:
        return QStringLiteral("K60_KSDK");
    case FirmwarePlatformImx:
        return QStringLiteral("IMX");
    default:
        return QString();
    }
}

QString KioskFirmwareFileFilter(qint32 code)
{
    return QStringLiteral("Kestrova ") + FirmwarePlatformName(code) + QStringLiteral(" (")
           + FirmwarePatterns(code).join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString KioskFirmwareDevicePath()
{
    return TCommsAPI::SDCardRoot() + QStringLiteral("\\KESTROVA.S19");
}

// The firmware version counts only at revision 0: revision 9 stays K60_MQX whatever it runs, and
// revision 10 is K60_KSDK whatever it runs. The simulator's type 2 falls to the default and gives
// Unknown.
qint32 GetEffectiveFirmwarePlatform(const QString &firmwareVersion, const TPlatform &platform)
{
    switch (platform.type) {
    case FirmwarePlatformK60Mqx:
        if (platform.revision > 9
            || (platform.revision == 0 && VersionAtLeast(firmwareVersion, kKsdkFirmware)))
            return FirmwarePlatformK60Ksdk;
        return FirmwarePlatformK60Mqx;
    case FirmwarePlatformK60Ksdk:
    case FirmwarePlatformImx:
        return platform.type;
    default:
        return FirmwarePlatformUnknown;
    }
}

// The order matters: the card and the bootloader are read from the diagnostics, so their validity
// comes first, and an absent or "unknown" bootloader is turned away before its text is compared as
// a version. The last test looks at the raw platform type, not at the effective one.
bool CheckFirmwareUpdatePossible(const TDiagnostics &diagnostics, const TPlatform &platform,
                                 QString &errorText)
{
    if (!diagnostics.IsValid()) {
        errorText = QStringLiteral("Device not connected");
        return false;
    }
    if (!diagnostics.SDCardInserted()) {
        errorText = QStringLiteral("Device must have an SD Card");
        return false;
    }
    const QString bootloader = diagnostics.Bootloader();
    if (bootloader.isEmpty()
        || bootloader.contains(QLatin1String("unknown"), Qt::CaseInsensitive)) {
        errorText = QStringLiteral("No bootloader detected in connected device");
        return false;
    }
    if (!VersionAtLeast(bootloader, kFirstUpdatableBootloader)) {
        errorText = QStringLiteral(
            "The firmware in the connected device must be updated manually via USB stick");
        return false;
    }
    if (platform.type == 0) {
        errorText = QStringLiteral("The platform of the connected device could not be determined");
        return false;
    }
    return true;
}

// The first bad line refuses the whole file, wherever it stands. For lines of S0, S1 and S9, all
// valid, hasData turns true at the S1 and stays so; with S0 and S9 alone the file is refused at
// the end.
bool ValidateKioskFirmwareFile(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\0');
    const QByteArray text = end < 0 ? bytes : bytes.left(end);
    bool hasData = false;
    for (const QByteArray &part : text.split('\n')) {
        // A blank line of a CR LF file is a lone CR: blank all the same.
        if (part.trimmed().isEmpty())
            continue;
        QByteArray line = part; // the parser trims its own copy in place
        TSRecord record;
        if (!ParseSRecordLine(record, line.data()))
            return false;
        hasData = hasData || IsDataRecord(record);
    }
    return hasData;
}

bool LoadAndValidateFirmwareFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return ValidateKioskFirmwareFile(file.readAll());
}

// One result runs through write, read-back and restart, and each stage runs only while it is a
// success. An invalid image returns before the card is touched, so nothing has to be removed. A
// failed write or comparison falls through to the removal at the end, while a failed restart
// returns earlier and keeps the image.
bool UploadFirmwareToSDCard(const TDiagnostics &diagnostics, TCommsAPI &comms,
                            const QByteArray &bytes, QString &errorText,
                            TFirmwareUploadOutcome *outcome)
{
    TFirmwareUploadOutcome ignored;
    // A reference either to the caller's outcome or to a local one, so the steps below need no
    // null test. It is reset at once, so no flag of an earlier upload survives.
    TFirmwareUploadOutcome &left = outcome ? *outcome : ignored;
    left = TFirmwareUploadOutcome();
    const bool selfChecking = VersionAtLeast(diagnostics.Bootloader(), kSelfCheckingBootloader);
    if (!ValidateKioskFirmwareFile(bytes)) {
        errorText = QStringLiteral("Invalid firmware file");
        return false;
    }
    const QString path = KioskFirmwareDevicePath();
    TCommsManagerResult result = comms.FileWrite(path, bytes, false);
    if (!result.Success())
        errorText = QStringLiteral("Failed to upload file to device");

    if (result.Success() && !selfChecking) {
        result = comms.FileRead(path, 0);
        if (!result.Success()) {
            errorText = QStringLiteral("Failed to download file from device for validation");
        } else {
            // The card pads the file it hands back with NUL bytes, and an image may end in
            // them too; the image check reads neither.
            if (WithoutTrailingNuls(result.Data()) != WithoutTrailingNuls(bytes)) {
                errorText = QStringLiteral("File on device did not match original file");
                // The read itself succeeded; marking it failed is what skips the restart and leads
                // to the removal.
                result.SetResult(false, QString());
            }
        }
    }

    if (result.Success()) {
        const TCommsManagerResult restart = comms.RestartDevice();
        if (restart.Success())
            return true;
        // The image stays on the card: the kiosk takes it at its next restart.
        if (restart.Unanswered()) {
            // A kiosk that restarts at once drops the link before it answers; a power cycle
            // now could cut its update short.
            left.restartUnanswered = true;
            errorText = QStringLiteral(
                "The device did not answer the restart request, so it may be updating itself "
                "now.\n\nDo not power it off. Wait about 2 minutes, then reconnect and check its "
                "firmware version before restarting it manually.");
        } else {
            errorText = QStringLiteral(
                "Failed to restart device, restart it manually to update firmware");
        }
        return false;
    }

    // Reached only after a failed write, read-back or comparison. Each of these has set errorText,
    // so the text here is appended to the reason and does not replace it. A failed write is
    // cleaned up too, since part of the file may be on the card.
    if (!comms.FileRemove(path).Success()) {
        errorText
            += QStringLiteral(
                   "\n\nFailed to remove file from device.\n\nRemove SD Card and manually delete ")
               + path + QStringLiteral(" if it exists");
        left.uncheckedImageLeft = !selfChecking;
    }
    return false;
}

bool HoldsUncheckedFirmwareImage(const TKVUSettings &settings, const QString &serial)
{
    return !serial.isEmpty() && settings.UncheckedFirmwareImages().contains(serial);
}

// A serial that cannot be listed cannot be marked, so holds gives false; clearing it gives true,
// as there is nothing to clear. A list that already says the right thing is not written again.
bool RememberUncheckedFirmwareImage(TKVUSettings &settings, const QString &serial, bool holds)
{
    // The list is kept comma-separated.
    if (serial.isEmpty() || serial.contains(QLatin1Char(',')))
        return !holds;
    QStringList serials = settings.UncheckedFirmwareImages();
    if (holds == serials.contains(serial))
        return true;
    if (holds)
        serials << serial;
    else
        serials.removeAll(serial);
    return settings.SetUncheckedFirmwareImages(serials);
}

} // namespace Kestrova::Utility
