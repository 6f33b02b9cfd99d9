#pragma once

#include <QString>

class QSettings;

namespace Kestrova {

// Keeps secrets (the device access password, database passwords) in the settings file in a
// form that only this user can open. The key is 32 random bytes in a file of its own folder,
// both for their owner only: the key folder lies in the folder of the settings file (the setup
// folder, which the database shares and whose mode is left alone). A protected value is a
// marked text: the mark followed by Base64 of the nonce and libsodium's secretbox of the text.
//
// Every failure comes back to the caller as false with the reason in the system's own words;
// nothing is logged here.
class TProtectedValue
{
public:
    explicit TProtectedValue(const QString &keyFolder);

    // The protector whose key folder lies in the folder of the settings file.
    static TProtectedValue ForSettings(const QSettings &settings);

    static QString KeyFolderName();
    static QString KeyFileName();
    static QString Mark();
    static bool IsProtected(const QString &stored);

    QString KeyFolder() const;
    QString KeyFilePath() const;

    // The protected form of the text; the key is made on first use, when the key file is
    // missing. False and an empty output when no key can be had. An empty text stays empty:
    // there is nothing to hide.
    bool Protect(const QString &plain, QString &stored, QString *error = nullptr) const;

    // The text inside a protected value. A value without the mark is taken as the plain text.
    // False and an empty output when the value cannot be opened with this user's key: the key
    // file is missing or unusable, or the value was changed or protected under another key.
    bool Unprotect(const QString &stored, QString &plain, QString *error = nullptr) const;

private:
    class Key;
    bool LoadKey(Key &key, bool create, QString &error) const;

    QString keyFolder;
};

} // namespace Kestrova
