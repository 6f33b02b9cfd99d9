#pragma once

#include <QString>

class QSettings;

namespace Kestrova {

// Keeps secrets (the device access password, database passwords) in the settings file in a
// form that only this user can open. The key is 32 random bytes in a file that only its owner
// may read, kept beside the settings file, in the setup folder. A protected value is a marked
// text: the mark followed by Base64 of nonce, enciphered text and authentication tag. The cipher
// is HMAC-SHA256 in counter mode with an HMAC-SHA256 tag over the nonce and enciphered text.
class TProtectedValue
{
public:
    explicit TProtectedValue(const QString& keyFilePath);

    // The protector whose key file lies in the folder of the settings file.
    static TProtectedValue ForSettings(const QSettings& settings);

    static QString KeyFileName();
    static QString Mark();
    static bool IsProtected(const QString& stored);

    QString KeyFilePath() const;

    // The protected form of the text; the key file is created on first use. False and an empty
    // output when no key can be had. An empty text stays empty: there is nothing to hide.
    bool Protect(const QString& plain, QString& stored) const;

    // The text inside a protected value. A value without the mark is taken as the plain text.
    // False and an empty output when the value cannot be opened with this user's key.
    bool Unprotect(const QString& stored, QString& plain) const;

private:
    bool LoadKey(QByteArray& key, bool create) const;

    QString keyFilePath;
};

} // namespace Kestrova
