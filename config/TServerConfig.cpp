/*
 * Holds the remote server's settings and converts them to and from six INI keys. The setters guard
 * the host name and the shared key, and Load goes through them, so stored values meet the same
 * rules as typed ones. The shared key is enciphered and put in Base64 on its way to the file, and
 * the reverse on its way back, both under the phrase SharedKeyPhrase supplies. The comparison
 * operators let the configuration page notice an edit.
 */
#include "config/TServerConfig.h"

#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "foundation/chunkcipher.h"
#include "foundation/filesandhosts.h"
#include "foundation/settingswrite.h"

#include <QFile>
#include <QSettings>

namespace Kestrova::Utility {

namespace {

// These names are the file format: a renamed key would make Load fall back to its default for
// files already written.
const QString KeyEnabled = QStringLiteral("enabled");
const QString KeyHostname = QStringLiteral("hostname");
const QString KeySharedKey = QStringLiteral("sharedKey");
const QString KeyPort = QStringLiteral("port");
const QString KeyEncrypted = QStringLiteral("encrypted");
const QString KeyValidateSSL = QStringLiteral("validateSSL");

// Asked for on each call, so a phrase changed in the settings applies to the next key encoded or
// decoded. A key must be decoded under the phrase it was encoded with.
QString SharedKeyPhrase()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    return settings ? settings->SharedKeyPhrase() : DefaultSharedKeyPhrase();
}

} // namespace

QString TServerConfig::DefaultHostname()
{
    return QStringLiteral("server.kestrova.example");
}

void TServerConfig::SetHostname(const QString &text)
{
    QString host;
    if (ParseIPv4Address(text, host) != kIPv4Empty)
        hostname = host;
}

void TServerConfig::SetSharedKey(const QString &key)
{
    // A longer key is dropped whole, not cut: 21 characters leave the earlier key in place. The
    // empty key is accepted and clears it.
    if (key.size() <= MaxSharedKeyLength)
        sharedKey = key;
}

bool TServerConfig::IsSharedKeyLongEnough(const QString &key)
{
    // Lengths 0 and 5 pass, lengths 1 to 4 do not.
    return key.isEmpty() || key.size() >= MinSharedKeyLength;
}

QString TServerConfig::EncodeSharedKey(const QString &key)
{
    return EncodeSharedKey(key, SharedKeyPhrase());
}

QString TServerConfig::DecodeSharedKey(const QString &stored)
{
    return DecodeSharedKey(stored, SharedKeyPhrase());
}

QString TServerConfig::EncodeSharedKey(const QString &key, const QString &phrase)
{
    if (key.size() > MaxSharedKeyLength)
        return QString();
    QByteArray enciphered;
    if (!EncryptChunks(key.toLocal8Bit(), enciphered, phrase))
        return QString();
    // The cipher's output is binary, and Base64 makes it text an INI value can hold.
    return QString::fromLatin1(enciphered.toBase64());
}

QString TServerConfig::DecodeSharedKey(const QString &stored, const QString &phrase)
{
    QByteArray plain;
    if (!DecryptChunks(QByteArray::fromBase64(stored.toLocal8Bit()), plain, phrase))
        return QString();
    // The cipher works in whole words; the key ends at the first padding zero. Read back in the
    // code page it was stored in, so that a key outside ASCII survives on every system.
    const int end = plain.indexOf('\0');
    // A key that fills its last word has no padding zero, so all bytes count. "abcde" followed by
    // zeros is cut at index 5.
    return QString::fromLocal8Bit(end < 0 ? plain : plain.left(end));
}

void TServerConfig::Load(const QFile &file, const QString &group)
{
    QSettings ini(file.fileName(), QSettings::IniFormat);
    if (!group.isEmpty())
        ini.beginGroup(group);
    enabled = ini.value(KeyEnabled, false).toBool();
    // An absent key gives the default host, while a key that is present but empty leaves the host
    // name this object already had.
    SetHostname(ini.value(KeyHostname, DefaultHostname()).toString());
    const QString key = DecodeSharedKey(ini.value(KeySharedKey, QString()).toString());
    SetSharedKey(key);
    port = quint16(ini.value(KeyPort, int(DefaultPort)).toInt());
    encrypted = ini.value(KeyEncrypted, false).toBool();
    validateSSL = ini.value(KeyValidateSSL, true).toBool();
}

bool TServerConfig::Save(const QFile &file, const QString &group) const
{
    QSettings ini(file.fileName(), QSettings::IniFormat);
    if (!group.isEmpty())
        ini.beginGroup(group);
    ini.setValue(KeyEnabled, enabled);
    // Only these six keys are set, so other entries of the same INI file stay.
    ini.setValue(KeyHostname, hostname);
    ini.setValue(KeySharedKey, EncodeSharedKey(sharedKey));
    ini.setValue(KeyPort, int(port));
    ini.setValue(KeyEncrypted, encrypted);
    ini.setValue(KeyValidateSSL, validateSSL);
    return Kestrova::CommitSettings(ini);
}

bool TServerConfig::operator==(const TServerConfig &other) const
{
    // A new setting has to be compared here too, or an edit of it alone would go unnoticed.
    return hostname == other.hostname && sharedKey == other.sharedKey && port == other.port
           && encrypted == other.encrypted && enabled == other.enabled
           && validateSSL == other.validateSSL;
}

} // namespace Kestrova::Utility
