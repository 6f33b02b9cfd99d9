#pragma once

#include <QByteArray>
#include <QString>

namespace Kestrova {

// The key phrases that the kiosk knows. The utility reads them from its settings (group
// "comms"); these are the defaults written there.
// The link key phrase: enciphered kiosk replies and enciphered file uploads.
QString DefaultLinkKeyPhrase();
// The shared-key phrase: the server-connection shared key as stored and uploaded.
QString DefaultSharedKeyPhrase();

// XXTEA over the input in independent chunks of 128 bytes, the last one zero-padded to whole
// 32-bit words, so the output is the input's length rounded up to a multiple of 4. Nothing
// records the padding: deciphering returns the padded length. A last chunk of 1 to 4 bytes is a
// single word, which XXTEA leaves unchanged. Only the first 16 bytes of the phrase form the key;
// a phrase of 16 bytes or fewer is refused with false and an empty output.
bool EncryptChunks(const QByteArray &input, QByteArray &output, const QString &keyPhrase);
bool DecryptChunks(const QByteArray &input, QByteArray &output, const QString &keyPhrase);

} // namespace Kestrova
