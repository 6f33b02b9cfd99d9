/*
 * Decides whether a file suits a device as firmware: the device must be a sample system or its
 * bootloader, the file name must fit the pattern of its kind, and the file must load. The tables
 * are indexed by device kind, so their entries must keep the order of the kinds.
 */
#include "samplesystem/firmwarefiles.h"

#include "samplesystem/TBootloader.h"
#include "samplesystem/TCommsDeviceInfo.h"

#include <QRegularExpression>

namespace Kestrova {
namespace Utility {

const QString DeviceKindNames[5] = {
    QStringLiteral("VR7"),
    QStringLiteral("VR7 Bootloader"),
    QStringLiteral("VR7 Sample System"),
    QStringLiteral("VR7 Sample System Bootloader"),
    QStringLiteral("Unknown"),
};

const QString FirmwareFileFilters[5] = {
    QString(),
    QString(),
    QStringLiteral("Kestrova SS Firmware (KVSS_*.S19)"),
    QStringLiteral("Kestrova SS Firmware (KVSS_*.S19)"),
    QString(),
};

// Exactly five characters stand between the underscore and the extension: KVSS_01.02.S19 fits,
// KVSS_1.2.S19 does not.
const QString FirmwareFileNamePatterns[5] = {
    QString(),
    QString(),
    QStringLiteral("^(KVSS_)(.{5})(\\.S19)$"),
    QStringLiteral("^(KVSS_)(.{5})(\\.S19)$"),
    QString(),
};

QString FirmwareFileFilter(int kind)
{
    return kind >= 0 && kind < 5 ? FirmwareFileFilters[kind] : QString();
}

bool IsSampleSystemDevice(const TCommsDeviceInfo &device)
{
    return device.kind == TCommsDeviceInfo::SampleSystem
           || device.kind == TCommsDeviceInfo::SampleSystemBootloader;
}

bool FirmwareFileNameMatches(const QString &fileName, const TCommsDeviceInfo &device)
{
    if (!IsSampleSystemDevice(device))
        return false;
    // The check above keeps the index inside the table and also keeps out the kinds with an empty
    // pattern, which would match every name.
    const QRegularExpression pattern(FirmwareFileNamePatterns[device.kind],
                                     QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

bool IsLoadableFirmwareFile(const QFileInfo &file)
{
    QStringList lines;
    return TBootloader::LoadFirmwareFile(file, lines);
}

bool IsFirmwareFileForDevice(const QFileInfo &file, const TCommsDeviceInfo &device)
{
    return IsSampleSystemDevice(device) && FirmwareFileNameMatches(file.fileName(), device)
           && IsLoadableFirmwareFile(file);
}

} // namespace Utility
} // namespace Kestrova
