#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Kestrova {
class TCommsAPI;
class TDiagnostics;
class TKVUSettings;
class TPlatform;
} // namespace Kestrova

// The kiosk's firmware update through its SD card: the image goes to the card's root as
// "KESTROVA.S19", the kiosk restarts and updates itself from it.
namespace Kestrova::Utility {

// Platform codes under which an image is chosen (the kiosk's hardware and system family).
enum TFirmwarePlatform : qint32 {
    FirmwarePlatformUnknown = 0,
    FirmwarePlatformK60Mqx = 1,
    FirmwarePlatformSimulator = 2,
    FirmwarePlatformK60Ksdk = 3,
    FirmwarePlatformImx = 4,
};

// "Unknown", "K60_MQX", "Simulator", "K60_KSDK", "IMX"; empty for any other code.
QString FirmwarePlatformName(qint32 code);
// The open-file filter for the code's images: "Kestrova <name> (<patterns>)".
QString KioskFirmwareFileFilter(qint32 code);
// Where the image goes on the kiosk: "sd:\KESTROVA.S19".
QString KioskFirmwareDevicePath();

// The code under which the kiosk's image is chosen: a K60 of raw type 1 runs the KSDK family
// from revision 10 on, and at revision 0 (not set in the factory) from firmware "1.1000" on;
// types 3 and 4 stand; every other type gives 0.
qint32 GetEffectiveFirmwarePlatform(const QString &firmwareVersion, const TPlatform &platform);

// Whether the connected kiosk can take an image through its card; false with the reason in
// errorText, which is left alone on success.
bool CheckFirmwareUpdatePossible(const TDiagnostics &diagnostics, const TPlatform &platform,
                                 QString &errorText);

// The image check: every non-blank line (up to the first NUL byte) is a valid S-record, and at
// least one of them carries data (S1 to S3), so an empty file or a file of only header, count
// or start records is refused.
bool ValidateKioskFirmwareFile(const QByteArray &bytes);
// The image check of a whole local file; false when it cannot be read.
bool LoadAndValidateFirmwareFile(const QString &path);

// What an upload leaves behind besides its result.
struct TFirmwareUploadOutcome
{
    // The restart request went out and got no answer: the kiosk may be updating itself.
    bool restartUnanswered = false;
    // The card may still hold the image unchecked, on a kiosk whose bootloader does not check
    // an image itself: the removal that follows a failed upload or check did not succeed.
    bool uncheckedImageLeft = false;
};

// Checks the image, writes it to the card, reads it back for comparison on bootloaders older
// than "1.1000", then asks the kiosk to restart. An image that failed on the way is removed
// from the card again; after a failed restart request it stays. True only when every step
// succeeded; otherwise errorText says what failed. A restart request that got no answer is no
// refusal: errorText then says that the kiosk may be updating.
bool UploadFirmwareToSDCard(const TDiagnostics &diagnostics, TCommsAPI &comms,
                            const QByteArray &bytes, QString &errorText,
                            TFirmwareUploadOutcome *outcome = nullptr);

// Kiosks whose card may hold an image that was never checked (an upload whose clean-up could not
// be made), by serial, as the settings keep them across connections and runs of the program.
bool HoldsUncheckedFirmwareImage(const TKVUSettings &settings, const QString &serial);
// False when the settings could not take the mark.
bool RememberUncheckedFirmwareImage(TKVUSettings &settings, const QString &serial, bool holds);

} // namespace Kestrova::Utility
