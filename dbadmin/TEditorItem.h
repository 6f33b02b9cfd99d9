#pragma once

#include <QString>
#include <QVariant>

namespace Kestrova {

// One entry of a record editor's item list: the text shown and the record it stands for (a list
// index or a database key, as the editor chooses). An invalid id means no record.
struct TEditorItem
{
    QString name;
    QVariant id;

    bool IsEmpty() const { return name.isEmpty() && !id.isValid(); }
};

} // namespace Kestrova
