#include "foundation/TProtectedValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryFile>
#include <QtDebug>

#include <array>

namespace Kestrova {

namespace {

constexpr int KeySize = 32;
constexpr int NonceSize = 16;
constexpr int TagSize = 32;

QByteArray RandomBytes(int count)
{
    std::array<quint32, 8> words{};
    QByteArray bytes;
    while (bytes.size() < count) {
        QRandomGenerator::system()->generate(words.begin(), words.end());
        bytes.append(reinterpret_cast<const char*>(words.data()), int(sizeof(words)));
    }
    bytes.truncate(count);
    return bytes;
}

QByteArray Hmac(const QByteArray& key, const QByteArray& message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// Separate keys for enciphering and for the tag, both derived from the stored key.
QByteArray CipherKey(const QByteArray& key) { return Hmac(key, "Kestrova protected value cipher"); }
QByteArray TagKey(const QByteArray& key) { return Hmac(key, "Kestrova protected value tag"); }

// XOR with the key stream HMAC(key, nonce || block counter); the same call enciphers and deciphers.
QByteArray ApplyKeyStream(const QByteArray& key, const QByteArray& nonce, const QByteArray& data)
{
    QByteArray out = data;
    const QByteArray cipherKey = CipherKey(key);
    quint32 counter = 0;
    for (int offset = 0; offset < out.size(); offset += TagSize, ++counter) {
        QByteArray block = nonce;
        for (int shift = 24; shift >= 0; shift -= 8)
            block.append(char((counter >> shift) & 0xFF));
        const QByteArray stream = Hmac(cipherKey, block);
        for (int i = 0; i < TagSize && offset + i < out.size(); ++i)
            out[offset + i] = char(out[offset + i] ^ stream[i]);
    }
    return out;
}

bool EqualInConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

TProtectedValue::TProtectedValue(const QString& keyFilePath)
    : keyFilePath(keyFilePath)
{
}

TProtectedValue TProtectedValue::ForSettings(const QSettings& settings)
{
    return TProtectedValue(QFileInfo(settings.fileName()).absolutePath() + QLatin1Char('/') + KeyFileName());
}

QString TProtectedValue::KeyFileName()
{
    return QStringLiteral("KestrovaUtility.key");
}

QString TProtectedValue::Mark()
{
    return QStringLiteral("protected:");
}

bool TProtectedValue::IsProtected(const QString& stored)
{
    return stored.startsWith(Mark());
}

QString TProtectedValue::KeyFilePath() const
{
    return keyFilePath;
}

bool TProtectedValue::LoadKey(QByteArray& key, bool create) const
{
    key.clear();
    QFile file(keyFilePath);
    if (!file.exists()) {
        if (!create) {
            qWarning().noquote() << QStringLiteral("The key file \"%1\" is missing").arg(keyFilePath);
            return false;
        }
        const QString folder = QFileInfo(keyFilePath).absolutePath();
        QDir().mkpath(folder);
        // A temporary file is created readable by its owner only; it gets its name once the key
        // is complete, and never replaces a key file that another process made meanwhile.
        QTemporaryFile temporary(keyFilePath + QStringLiteral(".XXXXXX"));
        if (temporary.open()) {
            temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const QByteArray fresh = RandomBytes(KeySize);
            const bool written = temporary.write(fresh) == KeySize && temporary.flush();
            if (written && temporary.rename(keyFilePath)) {
                temporary.setAutoRemove(false);
                key = fresh;
                return true;
            }
        }
        if (!file.exists()) {
            qWarning().noquote() << QStringLiteral("The key file \"%1\" cannot be created").arg(keyFilePath);
            return false;
        }
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("The key file \"%1\" cannot be read").arg(keyFilePath);
        return false;
    }
    const QByteArray stored = file.read(KeySize + 1);
    if (stored.size() != KeySize) {
        qWarning().noquote() << QStringLiteral("The key file \"%1\" is damaged").arg(keyFilePath);
        return false;
    }
    key = stored;
    return true;
}

bool TProtectedValue::Protect(const QString& plain, QString& stored) const
{
    stored.clear();
    if (plain.isEmpty())
        return true;
    QByteArray key;
    if (!LoadKey(key, true))
        return false;
    const QByteArray nonce = RandomBytes(NonceSize);
    const QByteArray enciphered = ApplyKeyStream(key, nonce, plain.toUtf8());
    const QByteArray body = nonce + enciphered;
    stored = Mark() + QString::fromLatin1((body + Hmac(TagKey(key), body)).toBase64());
    return true;
}

bool TProtectedValue::Unprotect(const QString& stored, QString& plain) const
{
    plain.clear();
    if (!IsProtected(stored)) {
        plain = stored;
        return true;
    }
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Mark().size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < NonceSize + TagSize) {
        qWarning() << "A protected stored value is damaged";
        return false;
    }
    QByteArray key;
    if (!LoadKey(key, false))
        return false;
    const QByteArray& data = decoded.decoded;
    const QByteArray body = data.left(data.size() - TagSize);
    if (!EqualInConstantTime(Hmac(TagKey(key), body), data.right(TagSize))) {
        qWarning() << "A protected stored value is damaged or was protected with another key";
        return false;
    }
    plain = QString::fromUtf8(ApplyKeyStream(key, body.left(NonceSize), body.mid(NonceSize)));
    return true;
}

} // namespace Kestrova
