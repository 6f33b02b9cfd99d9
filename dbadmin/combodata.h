#pragma once

#include <QVariant>

class QComboBox;

// The record editors' combo boxes keep the key of each entry as its item data (Qt::UserRole).
namespace Kestrova {

// Selects the entry whose data equals the value; with several, the last. A negative or invalid
// value is not looked for. When nothing is selected that way, an entry 0 without data (the
// "None" entry) is selected, or else no entry.
void SelectComboData(QComboBox *combo, const QVariant &value);
// The current entry's data; invalid when there is no current entry.
QVariant ComboCurrentData(QComboBox *combo);
// The current entry's data as a 64-bit key; -1 without a current entry or data.
qint64 ComboCurrentInt(QComboBox *combo);

} // namespace Kestrova
