/*
 * Takes the group's and others' permission bits off the program's folder and what lies in it, and
 * makes and tests private folders and files. MakeFolderPrivate opens the top folder once, checks
 * its owner, then hands the descriptor to MakeEntriesPrivate, which calls itself for each folder
 * inside. Both work through open descriptors, so a path renamed meanwhile does not lead them
 * elsewhere. Changes and failures gather in one result, and a failed entry does not stop the rest.
 */
#include "foundation/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kestrova {

namespace {

constexpr mode_t OthersBits = 077;

QString ModeText(mode_t mode)
{
    // The mask drops the file-type bits that st_mode carries as well, so 0100644 is shown as
    // "0644".
    return QString::asprintf("%04o", unsigned(mode & 07777));
}

QString ErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void NoteChange(TPrivateFolderResult &result, const QString &path, mode_t from, mode_t to)
{
    result.changed << QStringLiteral("%1 %2 -> %3")
                          .arg(QDir::toNativeSeparators(path), ModeText(from), ModeText(to));
}

void NoteFailure(TPrivateFolderResult &result, const QString &path, const QString &reason)
{
    result.failed << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

// Takes the others' bits off what the folder holds, below it as well; dir is the folder, open,
// and path its name from the top folder on (empty for the top folder).
void MakeEntriesPrivate(int dir, const QString &path, TPrivateFolderResult &result)
{
    // The stream takes over the descriptor it is given and closedir closes it. A duplicate keeps
    // dir open for the calls below and for the caller, who closes it.
    const int listed = ::dup(dir);
    DIR *entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        NoteFailure(result, path.isEmpty() ? QStringLiteral(".") : path, ErrorText(errno));
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const QString entryPath = path.isEmpty()
                                      ? QFile::decodeName(name)
                                      : path + QLatin1Char('/') + QFile::decodeName(name);
        struct stat info
        {};
        // A link is described itself, not its target, so it is neither folder nor regular file and
        // the type test below passes over it.
        if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            NoteFailure(result, entryPath, ErrorText(errno));
            continue;
        }
        const bool folder = S_ISDIR(info.st_mode);
        if (!folder && !S_ISREG(info.st_mode))
            continue;
        if ((info.st_mode & OthersBits) != 0) {
            // Bits are taken away and none added: 0644 becomes 0600 and 0755 becomes 0700, while
            // the owner's bits stay as they were.
            const mode_t mode = info.st_mode & 07700;
            if (info.st_uid != ::geteuid())
                NoteFailure(result, entryPath, QStringLiteral("it belongs to another user"));
            // Not through a link that took the entry's place meanwhile.
            else if (::fchmodat(dir, name, mode, AT_SYMLINK_NOFOLLOW) != 0)
                NoteFailure(result, entryPath, ErrorText(errno));
            else
                NoteChange(result, entryPath, info.st_mode, mode);
        }
        if (folder) {
            // Reached also when the folder's own mode needed no change or could not be changed,
            // since its contents may still be open to others. Each level holds its descriptors
            // until the levels below it return.
            const int inner = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) {
                NoteFailure(result, entryPath, ErrorText(errno));
                continue;
            }
            MakeEntriesPrivate(inner, entryPath, result);
            ::close(inner);
        }
    }
    ::closedir(entries);
}

} // namespace

TPrivateFolderResult MakeFolderPrivate(const QString &folder)
{
    TPrivateFolderResult result;
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QByteArray name = QFile::encodeName(path);
    // Makes the parents alone; the folder itself is left to mkdir, which can give it its mode at
    // once. If a parent is still missing, mkdir fails and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A new folder is private from its first moment. A name already there goes on to the checks
    // below, where O_DIRECTORY refuses anything but a folder.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        NoteFailure(result, path, ErrorText(errno));
        return result;
    }
    // The folder itself may be a link the user made to a folder of theirs elsewhere.
    const int dir = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info
    {};
    if (dir < 0 || ::fstat(dir, &info) != 0) {
        NoteFailure(result, path, ErrorText(errno));
        if (dir >= 0)
            ::close(dir);
        return result;
    }
    // Nothing inside another user's folder is looked at: the one failure stands for all of it.
    if (info.st_uid != ::geteuid()) {
        NoteFailure(result, path, QStringLiteral("it belongs to another user"));
    } else {
        if ((info.st_mode & OthersBits) != 0) {
            const mode_t mode = info.st_mode & 07700;
            if (::fchmod(dir, mode) == 0)
                NoteChange(result, path, info.st_mode, mode);
            else
                NoteFailure(result, path, ErrorText(errno));
        }
        MakeEntriesPrivate(dir, QString(), result);
    }
    ::close(dir);
    return result;
}

bool IsPrivateFolder(const QString &folder)
{
    struct stat info
    {};
    // Links are followed, so the answer is about the folder a link leads to; a missing folder
    // gives false.
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & OthersBits) == 0;
}

bool CreatePrivateFile(const QString &path)
{
    // O_EXCL joins the test for the name and the making of the file in one step, so a file already
    // there is neither opened nor emptied.
    const int file = ::open(QFile::encodeName(path).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file >= 0) {
        ::close(file);
        return true;
    }
    return errno == EEXIST;
}

} // namespace Kestrova
