#pragma once

#include <QJsonValue>
#include <QtGlobal>

namespace Kestrova {

// JSON numbers are doubles. These read them back into the records' integer fields, cutting off
// any fraction and clamping values outside the field's range (NaN, a missing key or a value that
// is not a number reads as 0), so that a hand-edited or foreign Devices row cannot cause an
// undefined conversion.
qint32 JsonToInt32(const QJsonValue &value);
quint32 JsonToUInt32(const QJsonValue &value);
quint64 JsonToUInt64(const QJsonValue &value);

} // namespace Kestrova
