#include "records/TLogImage.h"

#include "foundation/filesandhosts.h"
#include "foundation/sharedfunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstdio>

namespace Kestrova {

TLogImage::TLogImage(const QString &fileName, const QByteArray &data)
{
    Set(fileName, data);
}

bool TLogImage::Set(const QString &fileName, const QByteArray &data)
{
    m_valid = false;
    if (fileName.isEmpty() || data.isEmpty())
        return false;
    m_fileName = fileName;
    m_data = data;
    m_valid = IsImageDataValid(m_data);
    return m_valid;
}

TLogImage TLogImage::HeaderChecked(const QString &fileName, const QByteArray &data)
{
    TLogImage image;
    if (fileName.isEmpty() || data.isEmpty())
        return image;
    image.m_fileName = fileName;
    image.m_data = data;
    image.m_valid = IsImageHeaderValid(data);
    return image;
}

TLogImage TLogImage::Checked() const
{
    TLogImage image = *this;
    // Bytes without a valid header do not decode either.
    image.m_valid = m_valid && IsImageDataValid(m_data);
    return image;
}

bool TLogImage::LoadFile(const QString &path)
{
    m_data.clear();
    QFile file(path);
    // A FIFO or a device named like a photo must neither hang nor flood the read.
    if (!OpenRegularFile(file) || file.size() > kMaxFileBytes)
        return false;
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    file.close();
    if (bytes.isEmpty() || bytes.size() > kMaxFileBytes)
        return false;
    return Set(SplitPath(path), bytes);
}

namespace {

// The folder's real path with a final "/"; empty when it does not exist.
QString CanonicalRoot(const QString &folder)
{
    QString root = QDir(folder).canonicalPath();
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root;
}

// Where a photo of the name goes in the folder: the name's own place. A link of that name is
// replaced, not followed, so that no other name's file changes; it may be replaced only when it
// leads to a regular file inside the folder. Empty when it may not be written: a name that is
// no plain file name, or an existing file of that name that is not a regular file or leads out
// of the folder.
QString PhotoPath(const QString &root, const QString &name)
{
    if (root.isEmpty() || name.isEmpty() || name == QLatin1String(".")
        || name == QLatin1String("..") || name.contains(QLatin1Char(':'))
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    const QString path = root + name;
    const QFileInfo existing(path);
    if (!existing.isSymLink() && !existing.exists())
        return path;
    const QString resolved = existing.canonicalFilePath();
    if (resolved.isEmpty() || !resolved.startsWith(root) || !QFileInfo(resolved).isFile())
        return QString();
    return path;
}

} // namespace

bool TLogImage::SaveFile(const QString &folder) const
{
    const QString name = SplitPath(m_fileName);
    const QString temporary = SaveTemporaryFile(folder, name, TemporarySuffix());
    if (temporary.isEmpty())
        return false;
    if (!PlaceFile(temporary, folder, name)) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

QString TLogImage::TemporarySuffix()
{
    return QStringLiteral(".%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                     QLatin1Char('0'));
}

QString TLogImage::SaveTemporaryFile(const QString &folder, const QString &name,
                                     const QString &suffix) const
{
    const QString root = CanonicalRoot(folder);
    // Refused at once when the photo could not be put in place.
    if (PhotoPath(root, name).isEmpty())
        return QString();
    // Not forced to the disk one by one: a log's photos are thousands, and a flush each would
    // take most of the time of writing them. The log file's writer flushes them all at once.
    QFile file(root + name + suffix);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QString();
    const bool written = file.write(m_data) == m_data.size() && file.flush();
    file.close();
    if (!written) {
        file.remove();
        return QString();
    }
    return file.fileName();
}

namespace {

bool Rename(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

bool TLogImage::PlaceFile(const QString &temporary, const QString &folder, const QString &name)
{
    const QString path = PhotoPath(CanonicalRoot(folder), name);
    if (path.isEmpty())
        return false;
    // A new photo gets what any new file gets (the umask applies), an old one keeps its own
    // permissions.
    if (QFileInfo::exists(path) && !QFile::setPermissions(temporary, QFile::permissions(path)))
        return false;
    return Rename(temporary, path);
}

bool TLogImage::PlaceNewFile(const QString &temporary, const QString &folder, const QString &name)
{
    const QString root = CanonicalRoot(folder);
    if (PhotoPath(root, name).isEmpty())
        return false;
    return RenameWithoutReplacing(temporary, root + name);
}

bool TLogImage::IsTemporaryFileName(const QString &name)
{
    // The suffix TemporarySuffix gives, after a photo's name.
    static const QRegularExpression temporary(QStringLiteral("^(.+)\\.[0-9a-f]{16}$"));
    const QRegularExpressionMatch match = temporary.match(name);
    return match.hasMatch()
           && match.capturedRef(1).contains(QLatin1String(".JPG"), Qt::CaseInsensitive);
}

QString TLogImage::PhotoInColumn(const QString &text)
{
    const QString name = text.trimmed();
    if (!name.contains(QLatin1String(".JPG"), Qt::CaseInsensitive)
        || name.contains(QLatin1Char(':')) || name.startsWith(QLatin1Char('/'))
        || name.startsWith(QLatin1Char('\\')))
        return QString();
    // Most columns name a file alone, which holds ".JPG" and so is neither "." nor "..".
    if (!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')))
        return name;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList parts = name.split(separators, Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return QString();
    return parts.join(QLatin1Char('/'));
}

QString TLogImage::PathInFolder(const QString &folder, const QString &name)
{
    const QString photo = PhotoInColumn(name);
    if (photo.isEmpty())
        return QString();
    const QString path = folder + QLatin1Char('/') + photo;
    // Links inside the folder must not lead out of it either.
    const QString root = CanonicalRoot(folder);
    if (root.isEmpty())
        return QString();
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty() || !resolved.startsWith(root))
        return QString();
    return path;
}

} // namespace Kestrova
