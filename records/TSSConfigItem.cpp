/*
 * Builds one item whose validity rests on its index alone: 39 passes, 40 does not.
 */
#include "records/TSSConfigItem.h"

#include "records/TSSConfig.h"

namespace Kestrova {

TSSConfigItem::TSSConfigItem(quint32 itemIndex, quint16 itemValue)
    : value(itemValue), index(itemIndex), valid(itemIndex < TSSConfig::kItemCount)
{
}

} // namespace Kestrova
