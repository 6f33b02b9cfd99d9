/*
 * Runs a text of bytes through XXTEA piece by piece, in either direction. EncryptChunks and
 * DecryptChunks differ only in the cipher function that they hand to ApplyInChunks.
 */
#include "foundation/chunkcipher.h"

#include "devicelib/xxtea.h"

#include <algorithm>
#include <cstring>

namespace Kestrova {

namespace {

// Both directions must use the same size. It is a multiple of 4, so only the last chunk can need
// padding.
constexpr int ChunkSize = 128;

using ByteCipher = bool (*)(uint8_t *, uint32_t &, uint32_t, const char *);

bool ApplyInChunks(ByteCipher cipher, const QByteArray &input, QByteArray &output,
                   const QString &keyPhrase)
{
    output.clear();
    const QByteArray key = keyPhrase.toUtf8();
    for (int offset = 0; offset < input.size(); offset += ChunkSize) {
        uint8_t chunk[ChunkSize] = {};
        uint32_t length = uint32_t(std::min(ChunkSize, input.size() - offset));
        std::memcpy(chunk, input.constData() + offset, length);
        // The cipher takes length by reference, and the value it leaves there decides how much is
        // appended: a last chunk of 2 bytes adds 4. A refusal also discards the chunks already
        // done.
        if (!cipher(chunk, length, ChunkSize, key.constData())) {
            output.clear();
            return false;
        }
        output.append(reinterpret_cast<const char *>(chunk), int(length));
    }
    return true;
}

} // namespace

QString DefaultLinkKeyPhrase()
{
    return QStringLiteral("Quartz lanterns drift over amber hills.");
}

QString DefaultSharedKeyPhrase()
{
    return QStringLiteral("MarbleOtterSingsSoft");
}

bool EncryptChunks(const QByteArray &input, QByteArray &output, const QString &keyPhrase)
{
    return ApplyInChunks(XxteaEncryptBytes, input, output, keyPhrase);
}

bool DecryptChunks(const QByteArray &input, QByteArray &output, const QString &keyPhrase)
{
    return ApplyInChunks(XxteaDecryptBytes, input, output, keyPhrase);
}

} // namespace Kestrova
