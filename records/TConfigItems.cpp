/*
 * Holds the configuration items in a fixed array where position equals index, fills it from an XML
 * reply and hands out values, copies, references or lists. ParseXml and SetValue store only values
 * that pass the range check, whereas SetItem, ApplyList and the flag setters store what they are
 * given. VisibleItems joins the index lists below according to the bits of the access level.
 */
#include "records/TConfigItems.h"

#include "records/TXmlReplyReader.h"
#include "records/kioskitems.h"

namespace Kestrova {

namespace {

// Like the three lists after it, this one is built on the first call and then shared by reference.
// The order of the numbers is the order of display.
const QVector<quint32> &ItemsForEveryLevel()
{
    static const QVector<quint32> items
        = {4,  6,  9,  11, 12, 13, 14, 29, 30, 31, 32, 33, 34, 35, 36, 37, 39, 40, 41, 42, 43,
           46, 50, 52, 53, 55, 57, 58, 59, 65, 66, 76, 77, 78, 79, 80, 83, 84, 86, 87, 93, 94};
    return items;
}

const QVector<quint32> &ItemsForServiceLevels()
{
    static const QVector<quint32> items = {3, 5, 47, 88, 89};
    return items;
}

const QVector<quint32> &ItemsForDistributorLevels()
{
    static const QVector<quint32> items = {10};
    return items;
}

const QVector<quint32> &ItemsForFactoryLevel()
{
    static const QVector<quint32> items = {0, 24, 28, 49, 74};
    return items;
}

} // namespace

TConfigItems::TConfigItems()
{
    // The spare entry needs no filling, because its default constructor has already made it the
    // invalid item.
    ResetToDefaults();
}

void TConfigItems::ResetToDefaults()
{
    for (quint32 i = 0; i < kConfigItemCount; ++i)
        m_items[i] = TConfigItem(i);
}

void TConfigItems::SetItem(quint32 index, quint32 value, bool valid)
{
    if (!valid || index >= kConfigItemCount)
        return;
    // Rebuilding the entry first gives it its own index and the valid flag, as SetRawValue changes
    // nothing but the value.
    m_items[index] = TConfigItem(index);
    m_items[index].SetRawValue(value);
}

TConfigItem TConfigItems::Item(quint32 index) const
{
    return index < kConfigItemCount ? m_items[index] : TConfigItem();
}

const TConfigItem &TConfigItems::ItemRef(quint32 index) const
{
    // This spare can be shared by all callers because it is const; the writable overload has to
    // clear its own spare on each lookup.
    static const TConfigItem spare;
    return index < kConfigItemCount ? m_items[index] : spare;
}

TConfigItem &TConfigItems::ItemRef(quint32 index)
{
    if (index < kConfigItemCount)
        return m_items[index];
    TConfigItem &spare = m_items[kConfigItemCount];
    spare = TConfigItem();
    return spare;
}

quint32 TConfigItems::Value(quint32 index) const
{
    return index < kConfigItemCount ? m_items[index].UnsignedValue() : 0u;
}

bool TConfigItems::SetValue(quint32 index, quint32 value)
{
    if (index >= kConfigItemCount || !m_items[index].IsValid()
        || !IsConfigValueInRange(index, value))
        return false;
    // The range was tested just above, so the raw store is enough.
    m_items[index].SetRawValue(value);
    return true;
}

bool TConfigItems::TestFlags39(quint32 mask) const
{
    return m_items[ItemOptions].HasFlags(mask);
}

bool TConfigItems::TestFlags50(quint32 mask) const
{
    return m_items[ItemFormalOptions].HasFlags(mask);
}

void TConfigItems::SetFlags39(quint32 mask, bool on)
{
    m_items[ItemOptions].SetFlags(mask, on);
}

void TConfigItems::SetFlags50(quint32 mask, bool on)
{
    m_items[ItemFormalOptions].SetFlags(mask, on);
}

quint32 TConfigItems::EditableFlags39(quint32 level) const
{
    return m_items[ItemOptions].UnsignedValue() & ConfigFlagsMaskForLevel(level);
}

bool TConfigItems::DynamicIP() const
{
    return TestFlags39(OptDynamicIP);
}

bool TConfigItems::DaylightSaving() const
{
    return TestFlags39(OptDaylightSaving);
}

bool TConfigItems::MirrorsServiceLogToSD() const
{
    return !TestFlags39(OptNoMirrorLogToSD);
}

bool TConfigItems::ParseXml(const QByteArray &body)
{
    // Items that the reply leaves out, or gives with a bad value, therefore read as their defaults
    // and not as values from an earlier reply.
    ResetToDefaults();
    bool stored = false;
    TXmlReplyReader reader(body, QStringLiteral("config.cgi"));
    while (reader.ReadNextElement()) {
        quint32 index = 0;
        if (!reader.IsNamed(QLatin1String("item")) || !reader.IndexValue(index)
            || index >= kConfigItemCount)
            continue;
        QString text;
        if (!reader.ReadText(text))
            break;
        bool ok = false;
        const quint32 value = text.toUInt(&ok, 10);
        // Text such as "-1" or "abc" fails the conversion. Such an item is skipped without ending
        // the loop, and it does not count as stored.
        if (!ok || !IsConfigValueInRange(index, value))
            continue;
        m_items[index].SetRawValue(value);
        stored = true;
    }
    // Items stored before the error stay in place, so a caller must go by the result and not by
    // the contents.
    if (reader.HasError())
        return false;
    return stored;
}

QList<TConfigItem> TConfigItems::ToList() const
{
    QList<TConfigItem> list;
    list.reserve(kConfigItemCount);
    for (quint32 i = 0; i < kConfigItemCount; ++i)
        list.append(m_items[i]);
    return list;
}

QList<TConfigItem> TConfigItems::VisibleItems(quint32 level) const
{
    QList<TConfigItem> list;
    AppendConfigItems(ItemsForEveryLevel(), list);
    // The tests nest: a service level gets two lists, a distributor level three and a factory
    // level all four.
    if (level & (kAccessFactory | kAccessDistributor | kAccessService))
        AppendConfigItems(ItemsForServiceLevels(), list);
    if (level & (kAccessFactory | kAccessDistributor))
        AppendConfigItems(ItemsForDistributorLevels(), list);
    if (level & kAccessFactory)
        AppendConfigItems(ItemsForFactoryLevel(), list);
    return list;
}

void TConfigItems::AppendConfigItems(const QVector<quint32> &indices,
                                     QList<TConfigItem> &list) const
{
    for (const quint32 index : indices) {
        if (index >= kConfigItemCount)
            break;
        list.append(m_items[index]);
    }
}

void TConfigItems::ApplyList(const QList<TConfigItem> &list)
{
    for (const TConfigItem &item : list) {
        if (item.IsValid() && item.Index() < kConfigItemCount)
            m_items[item.Index()] = item;
    }
}

} // namespace Kestrova
