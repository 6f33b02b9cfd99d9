#pragma once

#include <QFileInfo>
#include <QString>

namespace Kestrova {
namespace Utility {

struct TCommsDeviceInfo;

// Names of the device kinds 0..4 of TCommsDeviceInfo.
extern const QString DeviceKindNames[5];
// File-dialog filters and file-name patterns of firmware images by device kind; empty for kinds
// that take none here.
extern const QString FirmwareFileFilters[5];
extern const QString FirmwareFileNamePatterns[5];

// The filter of kinds 0..4; empty for any other value.
QString FirmwareFileFilter(int kind);
// Kind 2 or 3.
bool IsSampleSystemDevice(const TCommsDeviceInfo &device);
// Whether the file name (without its folder) is a firmware name for the device's kind, in any
// letter case.
bool FirmwareFileNameMatches(const QString &fileName, const TCommsDeviceInfo &device);
// Whether the file loads as a module image.
bool IsLoadableFirmwareFile(const QFileInfo &file);
// The device is a sample system, the name fits it and the file loads.
bool IsFirmwareFileForDevice(const QFileInfo &file, const TCommsDeviceInfo &device);

} // namespace Utility
} // namespace Kestrova
