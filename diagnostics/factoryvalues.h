#pragma once

#include <QDate>
#include <QtGlobal>

// The numbers the Diagnostics page writes into the kiosk's configuration items from its editors.
namespace Kestrova::Utility {

// The editor's value in the item's fixed-point unit, rounded to the nearest whole number
// (calibration factor × 10000, short-term gain × 1000).
quint32 RoundedItemValue(double value, int scale);
// Gas PPM in tenths, cut toward zero rather than rounded, unlike the scaled items above.
quint32 GasPpmItemValue(double ppm);
// A date item: 0xYYMMDD in BCD, the year modulo 100.
quint32 DateItemValue(const QDate &date);

} // namespace Kestrova::Utility
