/*
 * Applies the chunk cipher in both directions with the key phrase that the registered settings
 * object holds at the moment of each call.
 */
#include "comms/linkcipher.h"

#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "foundation/chunkcipher.h"

namespace Kestrova {

QString LinkKeyPhrase()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    return settings ? settings->LinkKeyPhrase() : QString();
}

bool EncryptData(const QByteArray &data, QByteArray *out)
{
    QByteArray result;
    const bool ok = EncryptChunks(data, result, LinkKeyPhrase());
    // The output pointer may be null when only the outcome matters; otherwise it is written on
    // failure too.
    if (out)
        *out = result;
    return ok;
}

bool DecryptData(const QByteArray &data, QByteArray *out)
{
    QByteArray result;
    const bool ok = DecryptChunks(data, result, LinkKeyPhrase());
    if (out)
        *out = result;
    return ok;
}

} // namespace Kestrova
