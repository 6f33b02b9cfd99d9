// Feeds arbitrary bytes to the reader of the kiosk's "key=value" files: the bytes come back
// unchanged when nothing is edited, setting a key to what it reads as changes nothing, and a
// value set reads back the same, also after the file is read again from its bytes.
#include "records/TKioskIniFile.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Kestrova;

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    TKioskIniFile file;
    file.Parse(bytes);
    Require(file.Bytes() == bytes);

    const QStringList keys = file.Keys();
    for (const QString &key : keys)
        file.SetValue(key, file.Value(key));
    Require(file.Bytes() == bytes);

    const QString value = QStringLiteral("a,b; c=\"d\" \u00E9");
    const QString key = keys.isEmpty() ? QStringLiteral("subject") : keys.first();
    file.SetValue(key, value);
    Require(file.Value(key) == value);
    TKioskIniFile again;
    again.Parse(file.Bytes());
    Require(again.Value(key) == value);
    for (const QString &other : keys)
        Require(other == key || again.Value(other) == file.Value(other));
    return 0;
}
