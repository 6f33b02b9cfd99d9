#pragma once

#include "records/TConfigItem.h"

#include <QByteArray>
#include <QList>
#include <QVector>

#include <array>

namespace Kestrova {

// The kiosk's 127 configuration items, entry i holding item i, plus a spare invalid entry that
// every lookup of an index above 126 lands on.
class TConfigItems
{
public:
    TConfigItems();

    // Entries 0 to 126 back to their defaults; the spare stays as it is.
    void ResetToDefaults();

    // Stores {index, value} with no range check when valid is true; other calls do nothing.
    void SetItem(quint32 index, quint32 value, bool valid);
    TConfigItem Item(quint32 index) const;
    // The entry of the index; above 126, the spare, which starts every lookup invalid and at 0
    // so that writes through one lookup never show through another.
    const TConfigItem &ItemRef(quint32 index) const;
    TConfigItem &ItemRef(quint32 index);
    quint32 Value(quint32 index) const;
    // Stores the value when the index names a valid item and the value is in its range.
    bool SetValue(quint32 index, quint32 value);

    // Option words 39 and 50.
    bool TestFlags39(quint32 mask) const;
    bool TestFlags50(quint32 mask) const;
    void SetFlags39(quint32 mask, bool on);
    void SetFlags50(quint32 mask, bool on);
    // Item 39 limited to the bits a login at this access level may change.
    quint32 EditableFlags39(quint32 level) const;
    // Named bits of item 39.
    bool DynamicIP() const;
    bool DaylightSaving() const;
    // Stored inverted: the kiosk mirrors unless its option bit says not to.
    bool MirrorsServiceLogToSD() const;

    // Reads the kiosk's reply to "config.cgi?getAllItems" or "getItem" over freshly reset
    // items; true when at least one item was stored and the XML had no error.
    bool ParseXml(const QByteArray &body);

    QList<TConfigItem> ToList() const;
    // The items shown to a login at this access level, in display order.
    QList<TConfigItem> VisibleItems(quint32 level) const;
    // Appends the entries named by the indices, stopping at the first index above 126.
    void AppendConfigItems(const QVector<quint32> &indices, QList<TConfigItem> &list) const;
    // Stores every valid item of the list in the entry of its index, value unchecked.
    void ApplyList(const QList<TConfigItem> &list);

private:
    std::array<TConfigItem, kConfigItemCount + 1> m_items;
};

} // namespace Kestrova
