#pragma once

#include <QByteArray>
#include <QString>

namespace Kestrova {

// The key phrase shared with the kiosk for enciphered replies and file uploads: the setting
// "comms/linkKeyPhrase" of the program's settings object. Empty while no settings object is
// registered, which makes every use below fail. Never to be logged or shown.
QString LinkKeyPhrase();

// XXTEA in 128-byte blocks with the link key phrase (see EncryptChunks). False, with an empty
// output, when the phrase is refused.
bool EncryptData(const QByteArray &data, QByteArray *out);
bool DecryptData(const QByteArray &data, QByteArray *out);

} // namespace Kestrova
