#pragma once

#include <QString>

class QFile;

namespace Kestrova::Utility {

// The settings with which the kiosk itself reaches a remote server: kept on the kiosk as
// "sd:\SRVCFG.TXT" and in configuration files under "Server Config", both as INI text.
// The shared key is stored enciphered under the settings' shared-key phrase
// (comms/sharedKeyPhrase), which the kiosk uses too.
class TServerConfig
{
public:
    static constexpr int MaxSharedKeyLength = 20;
    // Shorter keys are not refused here; callers that write one check IsSharedKeyLongEnough.
    static constexpr int MinSharedKeyLength = 5;
    static constexpr quint16 DefaultPort = 26001;
    // The server named when a stored record has no host name.
    static QString DefaultHostname();

    QString Hostname() const { return hostname; }
    QString SharedKey() const { return sharedKey; }
    quint16 Port() const { return port; }
    bool Encrypted() const { return encrypted; }
    bool Enabled() const { return enabled; }
    bool ValidateSSL() const { return validateSSL; }

    // Keeps the host part of "host[:port]", a dotted address in its plain form ("010.001.2.3"
    // becomes "10.1.2.3"); an empty text changes nothing and the port is never touched.
    void SetHostname(const QString &text);
    // A key longer than MaxSharedKeyLength is ignored.
    void SetSharedKey(const QString &key);
    void SetPort(quint16 value) { port = value; }
    void SetEncrypted(bool on) { encrypted = on; }
    void SetEnabled(bool on) { enabled = on; }
    void SetValidateSSL(bool on) { validateSSL = on; }

    // The empty key, or one of MinSharedKeyLength characters or more.
    static bool IsSharedKeyLongEnough(const QString &key);

    // The stored (Base64 of the enciphered key) form and back; empty when the key is too long
    // or the phrase is refused by the cipher.
    static QString EncodeSharedKey(const QString &key);
    static QString DecodeSharedKey(const QString &stored);
    // The same under a given phrase.
    static QString EncodeSharedKey(const QString &key, const QString &phrase);
    static QString DecodeSharedKey(const QString &stored, const QString &phrase);

    // Read and write the six keys of the named INI file (it need not be open), inside the group
    // when one is given. A missing file reads as one without keys. Save answers false when the
    // keys did not reach the file.
    void Load(const QFile &file, const QString &group);
    bool Save(const QFile &file, const QString &group) const;

    bool operator==(const TServerConfig &other) const;
    bool operator!=(const TServerConfig &other) const { return !(*this == other); }

private:
    QString hostname;
    QString sharedKey;
    quint16 port = DefaultPort;
    bool encrypted = false;
    bool enabled = false;
    bool validateSSL = false;
};

} // namespace Kestrova::Utility
