#pragma once

#include "records/configitemlimits.h"

#include <QtGlobal>

namespace Kestrova {

// One kiosk configuration item: a 32-bit word whose range and default come from the fixed limits
// table of its index. An item built with an index above 126 is invalid and names no item.
class TConfigItem
{
public:
    // The item at its default value; an index above 126 gives the invalid item {127, 0}.
    explicit TConfigItem(quint32 index = kNoConfigItem);
    // The item at the given value, or at 0 when the value is out of range.
    TConfigItem(quint32 index, quint32 value);

    // Makes this the item of another index. Returns false, and changes nothing but the valid
    // flag, for an index above 126; an out-of-range value keeps the old value.
    bool Assign(quint32 index, quint32 value);
    // Takes the value only when the item is valid and the value is in its range.
    void SetValue(quint32 value);
    void ResetToDefault();
    TConfigItem &SetRawValue(quint32 value);

    qint32 Value() const { return static_cast<qint32>(m_value); }
    quint32 UnsignedValue() const { return m_value; }
    quint32 Index() const { return m_index; }
    bool IsValid() const { return m_valid; }

    quint32 Minimum() const;
    quint32 Maximum() const;
    quint32 DefaultValue() const;

    // True when every bit of the mask is set.
    bool HasFlags(quint32 mask) const;
    // Sets or clears the mask's bits and returns the new value.
    quint32 SetFlags(quint32 mask, bool on);

private:
    quint32 m_index = kNoConfigItem;
    quint32 m_value = 0;
    bool m_valid = false;
};

} // namespace Kestrova
