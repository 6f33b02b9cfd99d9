#pragma once

#include <QtGlobal>

namespace Kestrova {

// One sample-system configuration item to write; the writer refuses an invalid one.
struct TSSConfigItem
{
    TSSConfigItem() = default;
    // Valid when the index names one of the 40 items; the value is taken as given.
    TSSConfigItem(quint32 index, quint16 value);

    quint16 value = 0;
    quint32 index = 0;
    bool valid = false;
};

} // namespace Kestrova
