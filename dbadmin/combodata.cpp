/*
 * Translates between a combo box's current entry and the key kept in its item data. The -1 that
 * ComboCurrentInt gives for no key can be passed back to SelectComboData, which then falls back to
 * an entry 0 without data or to no entry.
 */
#include "dbadmin/combodata.h"

#include <QComboBox>

namespace Kestrova {

void SelectComboData(QComboBox *combo, const QVariant &value)
{
    bool selected = false;
    bool isNumber = false;
    const qint64 number = value.toLongLong(&isNumber);
    if (value.isValid() && !(isNumber && number < 0)) {
        for (int i = 0; i < combo->count(); ++i) {
            const QVariant data = combo->itemData(i, Qt::UserRole);
            // The search runs on after a hit, so a later duplicate replaces an earlier one.
            if (data.isValid() && data == value) {
                combo->setCurrentIndex(i);
                selected = true;
            }
        }
    }
    if (selected)
        return;
    if (combo->count() > 0 && !combo->itemData(0, Qt::UserRole).isValid())
        combo->setCurrentIndex(0);
    else
        combo->setCurrentIndex(-1);
}

QVariant ComboCurrentData(QComboBox *combo)
{
    const int index = combo->currentIndex();
    return index < 0 ? QVariant() : combo->itemData(index, Qt::UserRole);
}

qint64 ComboCurrentInt(QComboBox *combo)
{
    const QVariant data = ComboCurrentData(combo);
    if (!data.isValid())
        return -1;
    bool isNumber = false;
    const qint64 key = data.toLongLong(&isNumber);
    // Data that does not convert to a number gives -1 too.
    return isNumber ? key : -1;
}

} // namespace Kestrova
