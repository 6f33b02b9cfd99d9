#pragma once

#include "comms/TCommsCommand.h"

#include <QMetaType>
#include <QString>

namespace Kestrova {

// A request whose one argument is too long for a single command: the value travels in pieces,
// the first appended to start, each further one to a copy of middle, and end (when its text is
// not empty) closes the sequence unchanged. The manager sends it as one transaction. Make it
// with TCommsManager::MakeLongCommand so that the three commands carry the link's limit.
class TCommsCommandLong
{
public:
    TCommsCommand start;
    TCommsCommand middle;
    TCommsCommand end;
    // Name of the split argument; with an empty name only the value is appended.
    QString argumentName;
    // The whole value as plain text.
    QString argumentValue;
    bool percentEncode = true;
};

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TCommsCommandLong)
