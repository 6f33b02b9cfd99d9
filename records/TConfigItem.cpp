/*
 * Keeps a 32-bit value together with the index whose limits govern it. The constructors, Assign
 * and SetValue test a value against that range before storing it, while SetRawValue and SetFlags
 * store without a test. Limits and the default are looked up by index on each call, so the item
 * holds no copy of them.
 */
#include "records/TConfigItem.h"

namespace Kestrova {

TConfigItem::TConfigItem(quint32 index) : TConfigItem(index, ConfigItemDefault(index)) {}

TConfigItem::TConfigItem(quint32 index, quint32 value)
{
    if (index >= kConfigItemCount)
        return;
    m_index = index;
    m_valid = true;
    if (IsConfigValueInRange(index, value))
        m_value = value;
}

bool TConfigItem::Assign(quint32 index, quint32 value)
{
    m_valid = false;
    if (index >= kConfigItemCount)
        return false;
    m_index = index;
    m_valid = true;
    if (IsConfigValueInRange(index, value))
        m_value = value;
    return true;
}

void TConfigItem::SetValue(quint32 value)
{
    if (m_valid && IsConfigValueInRange(m_index, value))
        m_value = value;
}

void TConfigItem::ResetToDefault()
{
    if (m_valid)
        m_value = ConfigItemDefault(m_index);
}

TConfigItem &TConfigItem::SetRawValue(quint32 value)
{
    m_value = value;
    return *this;
}

quint32 TConfigItem::Minimum() const
{
    return m_valid ? ConfigItemMinimum(m_index) : 0u;
}

quint32 TConfigItem::Maximum() const
{
    return m_valid ? ConfigItemMaximum(m_index) : 0u;
}

quint32 TConfigItem::DefaultValue() const
{
    return m_valid ? ConfigItemDefault(m_index) : 0u;
}

bool TConfigItem::HasFlags(quint32 mask) const
{
    // A zero mask gives true, since no bit of it can be missing.
    return (m_value & mask) == mask;
}

quint32 TConfigItem::SetFlags(quint32 mask, bool on)
{
    // Value 5 with mask 4 becomes 1 when off.
    if (on)
        m_value |= mask;
    else
        m_value &= ~mask;
    return m_value;
}

} // namespace Kestrova
