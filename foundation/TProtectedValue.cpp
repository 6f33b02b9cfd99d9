/*
 * Seals texts under a key kept in a file and opens them again. Protect and Unprotect both get the
 * key from LoadKey, which first checks the key folder and then opens the key file relative to that
 * folder's descriptor. An existing file goes through ReadKey; a missing one is made by MakeKey,
 * but only on behalf of Protect. The key is loaded afresh for each value and lives in a Key object
 * that wipes it on return. The folder must be checked before the file in it is touched.
 */
#include "foundation/TProtectedValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kestrova {

// The key bytes, wiped when they leave scope.
class TProtectedValue::Key
{
public:
    Key() = default;
    // sodium_memzero is used because the compiler may drop a plain memset on memory that is about
    // to die.
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;

    unsigned char bytes[crypto_secretbox_KEYBYTES] = {};
};

namespace {

constexpr int KeySize = crypto_secretbox_KEYBYTES;
constexpr int NonceSize = crypto_secretbox_NONCEBYTES;
constexpr int TagSize = crypto_secretbox_MACBYTES;

// A file descriptor, closed when it leaves scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        // A failed open leaves a negative number here, which must not be passed to close.
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    bool IsOpen() const { return fd >= 0; }
    int Get() const { return fd; }

private:
    int fd;
};

// ByAnother means that the key file's name was already taken when the new key was to be linked to
// it, so the key to use is the one in that file.
enum class Made { Yes, ByAnother, Failed };

bool SodiumReady()
{
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure. The static keeps the first result, failure included, for the rest of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString Missing(const QString &path)
{
    return QStringLiteral("The key file \"%1\" is missing").arg(path);
}

// One write may take fewer bytes than asked for, so the loop moves on by what was written and asks
// again. A call interrupted by a signal is repeated.
bool WriteAll(int fd, const unsigned char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Up to size bytes; fewer only at the end of the file. -1 on a read error.
ssize_t ReadAll(int fd, unsigned char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        // A short read is not yet the end of the file; only a read of 0 bytes is.
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += size_t(got);
    }
    return ssize_t(done);
}

// Flushes a folder's entries, so that a file just named in it survives a power cut.
bool SyncFolder(const QByteArray &folder)
{
    const Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.IsOpen() && ::fsync(dir.Get()) == 0;
}

// Reads the key from an open key file, which must be a plain file of this user that nobody
// else may read or change.
bool ReadKey(int fd, const QString &path, unsigned char *key, QString &error)
{
    struct stat info
    {};
    // The checks ask the open descriptor, not the path, so they concern the very file that is read
    // below even if the name is given to another one meanwhile.
    if (::fstat(fd, &info) != 0) {
        error = QStringLiteral("The key file \"%1\" cannot be read: %2")
                    .arg(path, qt_error_string(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = QStringLiteral("The key file \"%1\" is not a plain file; it is not used").arg(path);
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        error = QStringLiteral("The key file \"%1\" belongs to another user; it is not used")
                    .arg(path);
        return false;
    }
    // The mask 077 covers all group and other bits: mode 0640 leaves 040 and is refused, while
    // 0600 and 0400 leave 0 and pass.
    if ((info.st_mode & 077) != 0) {
        error = QStringLiteral("The key file \"%1\" is open to other users (mode %2); it is used "
                               "only when its owner "
                               "alone may read it (mode 600)")
                    .arg(path, QString::number(info.st_mode & 0777, 8));
        return false;
    }
    // The extra byte reveals a file that is too long: a file of 40 bytes gives 33, not 32, and
    // counts as damaged, just as a short one does.
    unsigned char buffer[KeySize + 1];
    const ssize_t got = ReadAll(fd, buffer, sizeof buffer);
    const bool whole = got == KeySize;
    if (whole)
        std::copy(buffer, buffer + KeySize, key);
    // The wipe comes before the result is judged, so key bytes do not stay on the stack on any
    // path from here.
    sodium_memzero(buffer, sizeof buffer);
    if (got < 0)
        error = QStringLiteral("The key file \"%1\" cannot be read: %2")
                    .arg(path, qt_error_string(errno));
    else if (!whole)
        error = QStringLiteral("The key file \"%1\" is damaged").arg(path);
    return whole;
}

// Makes a new key in the key folder: written and flushed under a name of its own, then linked
// to the key file's name, which never replaces a key that another process made meanwhile, and
// the folder flushed, so that no value is protected under a key that a power cut could lose.
Made MakeKey(int dir, const QString &path, unsigned char *key, QString &error)
{
    // The new key is put straight into the caller's buffer. After ByAnother it is not the key to
    // use, and ReadKey overwrites it.
    randombytes_buf(key, KeySize);
    unsigned char suffix[8];
    randombytes_buf(suffix, sizeof suffix);
    const QByteArray name = QFile::encodeName(TProtectedValue::KeyFileName());
    const QByteArray temporary
        = name + ".new-"
          + QByteArray(reinterpret_cast<const char *>(suffix), sizeof suffix).toHex();

    auto failed = [&](int code) {
        error = QStringLiteral("The key file \"%1\" cannot be created: %2")
                    .arg(path, qt_error_string(code));
        return Made::Failed;
    };
    // O_EXCL makes the open fail if the temporary name exists, so a file or link already there is
    // not written to. Opening relative to dir stays in the folder that LoadKey checked.
    const Descriptor file(::openat(dir, temporary.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.IsOpen())
        return failed(errno);
    // The umask can take bits away from the mode given to openat; fchmod sets exactly 0600. The
    // flush must come before the link, so that the final name does not appear with contents that
    // are not yet on disk.
    if (::fchmod(file.Get(), 0600) != 0 || !WriteAll(file.Get(), key, KeySize)
        || ::fsync(file.Get()) != 0) {
        // Saved first, because unlinkat may overwrite errno.
        const int code = errno;
        ::unlinkat(dir, temporary.constData(), 0);
        return failed(code);
    }
    // linkat fails with EEXIST when the name is taken, where a rename would replace the other key
    // and make the values sealed under it unreadable. After success the file has two names, and
    // removing the temporary one leaves the key file in place.
    const int linked = ::linkat(dir, temporary.constData(), dir, name.constData(), 0);
    const int code = errno;
    ::unlinkat(dir, temporary.constData(), 0);
    if (linked != 0)
        return code == EEXIST ? Made::ByAnother : failed(code);
    if (::fsync(dir) != 0)
        return failed(errno);
    return Made::Yes;
}

} // namespace

TProtectedValue::TProtectedValue(const QString &keyFolder) : keyFolder(keyFolder) {}

TProtectedValue TProtectedValue::ForSettings(const QSettings &settings)
{
    // Settings in /a/b/x.ini give the key folder /a/b/keys.
    return TProtectedValue(QFileInfo(settings.fileName()).absolutePath() + QLatin1Char('/')
                           + KeyFolderName());
}

QString TProtectedValue::KeyFolderName()
{
    return QStringLiteral("keys");
}

QString TProtectedValue::KeyFileName()
{
    return QStringLiteral("KestrovaUtility.key");
}

QString TProtectedValue::Mark()
{
    // Stored values are recognised by this text. If it changed, Unprotect would return the values
    // already stored as if they were plain text.
    return QStringLiteral("protected:");
}

bool TProtectedValue::IsProtected(const QString &stored)
{
    // Looks at the beginning only; whether the rest can be decoded and opened is found out in
    // Unprotect.
    return stored.startsWith(Mark());
}

QString TProtectedValue::KeyFolder() const
{
    return keyFolder;
}

QString TProtectedValue::KeyFilePath() const
{
    return keyFolder + QLatin1Char('/') + KeyFileName();
}

// Protect passes create as true, Unprotect as false: a new key could not open a value sealed
// earlier, so reading reports a missing key instead of making one.
bool TProtectedValue::LoadKey(Key &key, bool create, QString &error) const
{
    if (!SodiumReady()) {
        error = QStringLiteral("The cipher library cannot be started");
        return false;
    }
    const QString path = KeyFilePath();
    const QByteArray folder = QFile::encodeName(keyFolder);
    if (create) {
        // The folder that holds the key folder keeps the mode it has or gets.
        const QString parent = QFileInfo(keyFolder).absolutePath();
        QDir().mkpath(parent);
        // The mode is given at creation, so the folder is at no time open to others. EEXIST is the
        // usual case after the first run; whether the existing entry really is a folder is settled
        // by the open below. A parent that mkpath could not make shows up here as an error too.
        if (::mkdir(folder.constData(), 0700) == 0) {
            SyncFolder(QFile::encodeName(parent));
        } else if (errno != EEXIST) {
            error = QStringLiteral("The key folder \"%1\" cannot be created: %2")
                        .arg(keyFolder, qt_error_string(errno));
            return false;
        }
    }

    // O_NOFOLLOW refuses a link in place of the key folder. The descriptor then stands for this
    // one folder in all the steps below, whatever happens to its path.
    const Descriptor dir(
        ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.IsOpen()) {
        const int code = errno;
        if (code == ENOENT)
            error = Missing(path);
        else if (code == ELOOP || code == ENOTDIR)
            error
                = QStringLiteral("The key folder \"%1\" is a link or not a folder; it is not used")
                      .arg(keyFolder);
        else
            error = QStringLiteral("The key folder \"%1\" cannot be opened: %2")
                        .arg(keyFolder, qt_error_string(code));
        return false;
    }
    struct stat info
    {};
    if (::fstat(dir.Get(), &info) != 0) {
        error = QStringLiteral("The key folder \"%1\" cannot be opened: %2")
                    .arg(keyFolder, qt_error_string(errno));
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        error = QStringLiteral("The key folder \"%1\" belongs to another user; it is not used")
                    .arg(keyFolder);
        return false;
    }
    // An existing folder with a wider mode is narrowed, not refused: 0755 becomes 0700. A key file
    // with a wider mode is refused in ReadKey, since its contents may already have been read.
    if ((info.st_mode & 077) != 0 && ::fchmod(dir.Get(), 0700) != 0) {
        error = QStringLiteral("The key folder \"%1\" cannot be made private: %2")
                    .arg(keyFolder, qt_error_string(errno));
        return false;
    }

    const QByteArray name = QFile::encodeName(KeyFileName());
    // Runs at most twice. If the file is missing in the first round and another process links its
    // key before MakeKey does, the second round reads that key. With mayMake then false, a file
    // that has vanished again is reported as missing, so the loop ends.
    for (bool mayMake = create;; mayMake = false) {
        // O_NONBLOCK keeps the open from waiting for a writer if the name belongs to a FIFO, which
        // ReadKey then refuses as not a plain file.
        const Descriptor file(
            ::openat(dir.Get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (file.IsOpen())
            return ReadKey(file.Get(), path, key.bytes, error);
        const int code = errno;
        if (code == ENOENT && mayMake) {
            const Made made = MakeKey(dir.Get(), path, key.bytes, error);
            if (made == Made::ByAnother)
                continue;
            return made == Made::Yes;
        }
        if (code == ENOENT)
            error = Missing(path);
        else if (code == ELOOP)
            error = QStringLiteral("The key file \"%1\" is a link; it is not used").arg(path);
        else
            error = QStringLiteral("The key file \"%1\" cannot be read: %2")
                        .arg(path, qt_error_string(code));
        return false;
    }
}

// The output is cleared before the input is read, so the two must be different strings. An empty
// text returns before LoadKey and makes no key file.
bool TProtectedValue::Protect(const QString &plain, QString &stored, QString *error) const
{
    stored.clear();
    if (plain.isEmpty())
        return true;
    Key key;
    QString reason;
    if (!LoadKey(key, true, reason)) {
        SetError(error, reason);
        return false;
    }
    QByteArray message = plain.toUtf8();
    // The layout is nonce (24 bytes), tag (16), then the enciphered text. A text of 5 bytes gives
    // 45 bytes, which become 60 Base64 characters after the mark.
    QByteArray box(NonceSize + TagSize + message.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(box.data());
    // secretbox must not see the same nonce twice under one key. A random one for each call also
    // makes equal texts give different stored values.
    randombytes_buf(out, NonceSize);
    crypto_secretbox_easy(out + NonceSize,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          size_t(message.size()), out, key.bytes);
    sodium_memzero(message.data(), size_t(message.size()));
    stored = Mark() + QString::fromLatin1(box.toBase64());
    return true;
}

// As in Protect, the output is cleared first, so it must not be the same string as the input.
bool TProtectedValue::Unprotect(const QString &stored, QString &plain, QString *error) const
{
    plain.clear();
    if (!IsProtected(stored)) {
        plain = stored;
        return true;
    }
    // Without the abort option, Qt skips characters that are not Base64 and returns whatever is
    // left.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Mark().size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Fewer than 40 bytes cannot hold the nonce and the tag, and the subtraction for the message
    // size below would go negative.
    if (!decoded || decoded.decoded.size() < NonceSize + TagSize) {
        SetError(error, QStringLiteral("The protected value is damaged"));
        return false;
    }
    Key key;
    QString reason;
    if (!LoadKey(key, false, reason)) {
        SetError(error, reason);
        return false;
    }
    const auto *data = reinterpret_cast<const unsigned char *>(decoded.decoded.constData());
    const int size = decoded.decoded.size();
    QByteArray message(size - NonceSize - TagSize, Qt::Uninitialized);
    // The length passed covers the tag and the text, without the nonce. The tag is verified before
    // the text is released, so a wrong key and a changed value fail alike and cannot be told
    // apart.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(message.data()),
                                   data + NonceSize, size_t(size - NonceSize), data, key.bytes)
        != 0) {
        SetError(error, QStringLiteral(
                            "The protected value was changed, or was protected under another key"));
        return false;
    }
    plain = QString::fromUtf8(message);
    sodium_memzero(message.data(), size_t(message.size()));
    return true;
}

} // namespace Kestrova
