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

std::function<void()> &FileSetStepObserver()
{
    static std::function<void()> observer;
    return observer;
}

void FileSetStep()
{
    if (const std::function<void()> &observer = FileSetStepObserver())
        observer();
}

// Where the new file of a set waits for its name, beside the old one.
QString PendingSetPath(const QString &path)
{
    const QFileInfo info(path);
    return info.path() + QLatin1String("/.") + info.fileName() + QLatin1String(".new-set");
}

// The mark that the new files of the set are all whole, named after the set's first file.
QString FileSetMarkPath(const QStringList &paths)
{
    const QFileInfo first(paths.first());
    return first.path() + QLatin1String("/.") + first.fileName() + QLatin1String(".set");
}

// Only a regular file under that name counts, never where a link leads.
bool IsRegularFileEntry(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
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

bool WriteFileSet(const QStringList &paths, const std::function<bool(int, QFile &)> &write,
                  QString *error)
{
    if (paths.isEmpty())
        return true;
    const QString folder = QFileInfo(paths.first()).path();
    for (const QString &path : paths) {
        if (QFileInfo(path).path() != folder) {
            SetError(error,
                     QStringLiteral("%1 is not in the folder %2")
                         .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(folder)));
            return false;
        }
    }
    if (!SettleFileSet(paths)) {
        SetError(error, QStringLiteral("Cannot finish an earlier write of the files in %1")
                            .arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    // A name no file can be renamed over fails the set before anything is made.
    for (const QString &path : paths) {
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            SetError(error, QStringLiteral("Cannot write %1: it is a folder")
                                .arg(QDir::toNativeSeparators(path)));
            return false;
        }
    }

    QStringList made;
    const auto fail = [&made, error](const QString &reason) {
        for (const QString &pending : qAsConst(made))
            QFile::remove(pending);
        if (!reason.isEmpty())
            SetError(error, reason);
        return false;
    };
    const auto cannotWrite = [](const QString &path, const QString &reason) {
        return QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason);
    };
    for (int index = 0; index < paths.size(); ++index) {
        const QString pending = PendingSetPath(paths.at(index));
        struct stat old;
        const bool replaces = ::stat(QFile::encodeName(paths.at(index)).constData(), &old) == 0
                              && S_ISREG(old.st_mode);
        // Owner-only until it has the old file's mode.
        const int fd = ::open(QFile::encodeName(pending).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : 0666);
        if (fd < 0)
            return fail(cannotWrite(pending, QString::fromLocal8Bit(std::strerror(errno))));
        made << pending;
        FileSetStep();
        if (replaces && ::fchmod(fd, old.st_mode & 07777) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return fail(cannotWrite(pending, reason));
        }
        QFile file;
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return fail(cannotWrite(pending, file.errorString()));
        }
        if (!write(index, file))
            return fail(QString());
        const bool stored = file.flush() && ::fsync(file.handle()) == 0;
        const QString reason = file.errorString();
        file.close();
        if (!stored)
            return fail(cannotWrite(pending, reason));
        FileSetStep();
    }

    // The new files' names are on the disk before the mark that says they are whole.
    const QString mark = FileSetMarkPath(paths);
    if (!SyncFolder(folder))
        return fail(cannotWrite(folder, QStringLiteral("the folder cannot be flushed")));
    const int markFd = ::open(QFile::encodeName(mark).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (markFd < 0)
        return fail(cannotWrite(mark, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(markFd);
    if (!SyncFolder(folder)) {
        QFile::remove(mark);
        return fail(cannotWrite(folder, QStringLiteral("the folder cannot be flushed")));
    }
    FileSetStep();
    // From here on the new set is the set: a rename the disk refuses is done by the next settle.
    for (const QString &path : paths) {
        if (::rename(QFile::encodeName(PendingSetPath(path)).constData(),
                     QFile::encodeName(path).constData())
            != 0) {
            SetError(error, cannotWrite(path, QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        FileSetStep();
    }
    // Every name is on the disk before the mark goes.
    if (!SyncFolder(folder)) {
        SetError(error, cannotWrite(folder, QStringLiteral("the folder cannot be flushed")));
        return false;
    }
    QFile::remove(mark);
    FileSetStep();
    return true;
}

bool SettleFileSet(const QStringList &paths)
{
    if (paths.isEmpty())
        return true;
    if (!IsRegularFileEntry(FileSetMarkPath(paths))) {
        // Cut short before every new file was whole: they go, and the old set stays.
        for (const QString &path : paths) {
            const QString pending = PendingSetPath(path);
            if (IsRegularFileEntry(pending) && QFile::remove(pending))
                FileSetStep();
        }
        return true;
    }
    const QString folder = QFileInfo(paths.first()).path();
    for (const QString &path : paths) {
        const QString pending = PendingSetPath(path);
        if (!IsRegularFileEntry(pending))
            continue;
        if (::rename(QFile::encodeName(pending).constData(), QFile::encodeName(path).constData())
            != 0)
            return false;
        FileSetStep();
    }
    if (!SyncFolder(folder) || !QFile::remove(FileSetMarkPath(paths)))
        return false;
    FileSetStep();
    // The mark is off the disk before a later write makes new files under the same names.
    return SyncFolder(folder);
}

void SetFileSetStepObserver(std::function<void()> observer)
{
    FileSetStepObserver() = std::move(observer);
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
