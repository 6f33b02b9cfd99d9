#include "foundation/filesandhosts.h"

#include "foundation/platformlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QSaveFile>
#include <QTimer>

#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 CopyChunkBytes = 64 * 1024;
constexpr int LookupPassMilliseconds = 100;

// Steps of the dotted-address rule on a host part (no port): the normal form,
// or an empty text when the part is not four numbers of 0 to 255.
QString NormalIPv4Form(const QString &hostPart)
{
    const QStringList parts = hostPart.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return QString();
    QStringList normal;
    for (const QString &part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 10);
        // A part out of range names no host; clamping it would name another one.
        if (!ok || value > 255)
            return QString();
        normal.append(QString::number(value));
    }
    return normal.join(QLatin1Char('.'));
}

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString NotRegularFileText(const QString &path)
{
    return QStringLiteral("%1 is not a regular file").arg(QDir::toNativeSeparators(path));
}

} // namespace

bool SyncFileSystemOf(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced;
}

bool SyncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool RenameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
        == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without that rename: a second link fails on a taken name just the same.
    if (::link(source.constData(), target.constData()) == 0)
        return ::unlink(source.constData()) == 0 || (::unlink(target.constData()), false);
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return false;
    // Nor links (FAT): only a name taken in the instant between the two calls is replaced.
    struct stat existing;
    if (::lstat(target.constData(), &existing) == 0 || errno != ENOENT)
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
}

bool CopyFileContents(const QString &sourcePath, const QString &targetPath, QString *error)
{
    QFile source(sourcePath);
    QFile target(targetPath);
    return CopyIODevice(source, target, error);
}

bool CopyIODevice(QFile &source, QFile &target, QString *error)
{
    // Truncating the target would empty a source that is the same file.
    if (PlatformIsSameFile(source.fileName(), target.fileName())) {
        SetError(error, QStringLiteral("Cannot copy %1 onto itself")
                            .arg(QDir::toNativeSeparators(target.fileName())));
        return false;
    }
    if (!source.open(QIODevice::ReadOnly)) {
        SetError(error,
                 QStringLiteral("Cannot open %1: %2")
                     .arg(QDir::toNativeSeparators(source.fileName()), source.errorString()));
        return false;
    }
    // A regular target is written beside itself and renamed over the old one only once the
    // copy is whole, so a failed copy (a full disk) leaves the old file as it was; when nothing
    // can be written beside it, the copy fails rather than writing over the old file. Devices
    // and other special files are written in place.
    const QFileInfo targetInfo(target.fileName());
    QSaveFile replacement(target.fileName());
    replacement.setDirectWriteFallback(false);
    QFileDevice &out = !targetInfo.exists() || targetInfo.isFile()
                           ? static_cast<QFileDevice &>(replacement)
                           : static_cast<QFileDevice &>(target);
    if (!out.open(&out == &target ? QIODevice::ReadWrite | QIODevice::Truncate
                                  : QIODevice::WriteOnly)) {
        SetError(error, QStringLiteral("Cannot write %1: %2")
                            .arg(QDir::toNativeSeparators(target.fileName()), out.errorString()));
        source.close();
        return false;
    }
    qint64 written = 0;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(CopyChunkBytes);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            break;
        written += chunk.size();
    }
    const qint64 size = source.size();
    bool copied = written == size;
    if (&out == &target) {
        copied = copied && target.resize(size) && target.flush();
    } else {
        copied = copied && replacement.commit();
    }
    if (!copied) {
        const QString reason
            = source.error() != QFileDevice::NoError ? source.errorString() : out.errorString();
        SetError(error, QStringLiteral("Cannot copy %1 to %2: %3")
                            .arg(QDir::toNativeSeparators(source.fileName()),
                                 QDir::toNativeSeparators(target.fileName()), reason));
    }
    if (&out == &target)
        target.close();
    source.close();
    return copied;
}

bool OpenRegularFile(QFile &file, QString *error)
{
#ifdef Q_OS_UNIX
    // Opened without blocking, so a FIFO does not wait for a writer, and checked on the open
    // descriptor, so the file cannot be swapped between the check and the read.
    const QByteArray name = QFile::encodeName(file.fileName());
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, QStringLiteral("Cannot open %1: %2")
                            .arg(QDir::toNativeSeparators(file.fileName()),
                                 QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        SetError(error, NotRegularFileText(file.fileName()));
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        SetError(error, QStringLiteral("Cannot open %1: %2")
                            .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        return false;
    }
    return true;
#else
    if (!QFileInfo(file.fileName()).isFile()) {
        SetError(error, NotRegularFileText(file.fileName()));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("Cannot open %1: %2")
                            .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        return false;
    }
    return true;
#endif
}

bool WriteFileSet(const QStringList &paths, const std::function<bool(int)> &write)
{
    QList<std::optional<QByteArray>> before;
    for (const QString &path : paths) {
        QFile file(path);
        before << (file.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(file.readAll())
                                                  : std::nullopt);
    }
    for (int index = 0; index < paths.size(); ++index) {
        if (write(index))
            continue;
        for (int back = index; back >= 0; --back) {
            const std::optional<QByteArray> &bytes = before.at(back);
            QFile file(paths.at(back));
            if (!bytes)
                file.remove();
            else if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(*bytes);
        }
        return false;
    }
    return true;
}

void RenameFileExtensions(const QString &folder, const QString &oldExtension,
                          const QString &newExtension)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QStringList names = dir.entryList({QStringLiteral("*.") + oldExtension}, QDir::Files);
    for (const QString &name : names) {
        const QFileInfo file(dir, name);
        // QFile::rename never replaces an existing file, so a taken name loses nothing.
        QFile::rename(file.filePath(), folder + QLatin1Char('/') + file.completeBaseName()
                                           + QLatin1Char('.') + newExtension);
    }
}

QString DefaultDeviceAddress()
{
    return QStringLiteral("192.168.1.100");
}

bool SplitHostPort(const QString &text, QString &host, quint16 &port)
{
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() < 2) {
        host = text;
        return false;
    }
    host = parts.at(0);
    bool ok = false;
    const quint16 number = parts.at(1).toUShort(&ok, 10);
    if (ok)
        port = number;
    return ok;
}

int ParseIPv4Address(const QString &text, QString &host, quint16 *port)
{
    if (text.isEmpty())
        return kIPv4Empty;
    quint16 textPort = 0;
    if (SplitHostPort(text, host, textPort) && port)
        *port = textPort;
    const QString normal = NormalIPv4Form(host);
    if (normal.isEmpty())
        return kIPv4NotAnAddress;
    host = normal;
    return kIPv4Address;
}

QHostAddress ResolveHostAddress(const QString &text, int timeoutMilliseconds)
{
    if (text.isEmpty())
        return QHostAddress();
    QString hostPart;
    quint16 ignoredPort = 0;
    SplitHostPort(text, hostPart, ignoredPort);
    const QString dotted = NormalIPv4Form(hostPart);
    if (!dotted.isEmpty())
        return QHostAddress(dotted);

    // The receiver lives only as long as this wait: a late answer after the
    // time limit finds no one to call.
    QObject receiver;
    bool answered = false;
    QHostAddress address;
    const int lookup
        = QHostInfo::lookupHost(hostPart, &receiver, [&answered, &address](const QHostInfo &info) {
              answered = true;
              if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty())
                  address = info.addresses().first();
          });

    QElapsedTimer elapsed;
    elapsed.start();
    QTimer passEnd;
    passEnd.setSingleShot(true);
    for (qint64 remaining = timeoutMilliseconds; !answered && remaining > 0;
         remaining = timeoutMilliseconds - elapsed.elapsed()) {
        passEnd.start(int(qMin<qint64>(remaining, LookupPassMilliseconds)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (!answered)
        QHostInfo::abortHostLookup(lookup);
    return address;
}

QString ServerSettingsFile()
{
    const QString folder = ServerSettingsDirectory();
    return folder.isEmpty() ? QString() : folder + QLatin1String("KestrovaServer.ini");
}

QString ProgramDataServerFolder(const QStringList &configLocations, const QList<QStringList> &disks)
{
    const QString word = QStringLiteral("ProgramData");
    for (const QString &location : configLocations) {
        const int at = location.lastIndexOf(word, -1, Qt::CaseInsensitive);
        if (at >= 0)
            return location.left(at + word.size()) + QLatin1String("/KestrovaServer/");
    }
    QString root = QStringLiteral("C:/");
    for (const QStringList &disk : disks) {
        if (disk.size() >= 3 && disk.at(2) == QLatin1String("3")) {
            root = disk.at(0);
            break;
        }
    }
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root + QLatin1String("ProgramData/KestrovaServer/");
}
