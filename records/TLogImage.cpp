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

bool TLogImage::SaveFile(const QString &folder) const
{
    const QString name = SplitPath(m_fileName);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char(':')))
        return false;
    QString root = QDir(folder).canonicalPath();
    if (root.isEmpty())
        return false;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    QString path = root + name;
    const QFileInfo existing(path);
    if (existing.isSymLink() || existing.exists()) {
        // Written where a link leads only when that is a regular file inside the folder; the
        // resolved path also keeps the save below from following the link a second time.
        const QString resolved = existing.canonicalFilePath();
        if (resolved.isEmpty() || !resolved.startsWith(root) || !QFileInfo(resolved).isFile())
            return false;
        path = resolved;
    }
    // Written beside the old file and renamed over it, so a failed write keeps the old photo. A
    // new photo gets what any new file gets (the umask applies), an old one keeps its own
    // permissions. Not forced to the disk one by one: a log's photos are thousands, and a flush
    // each would take most of the time of writing them. The log file's writer flushes them all
    // at once.
    const bool replacing = QFileInfo::exists(path);
    QFile file(path
               + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                           QLatin1Char('0')));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write(m_data) == m_data.size() && file.flush()
                         && (!replacing || file.setPermissions(QFile::permissions(path)));
    file.close();
    if (!written
        || std::rename(QFile::encodeName(file.fileName()).constData(),
                       QFile::encodeName(path).constData())
               != 0) {
        file.remove();
        return false;
    }
    return true;
}

QString TLogImage::PathInFolder(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char(':')) || name.startsWith(QLatin1Char('/'))
        || name.startsWith(QLatin1Char('\\')))
        return QString();
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    if (parts.contains(QStringLiteral("..")))
        return QString();

    const QString path = folder + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    // Links inside the folder must not lead out of it either.
    QString root = QDir(folder).canonicalPath();
    if (root.isEmpty())
        return QString();
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty() || !resolved.startsWith(root))
        return QString();
    return path;
}

} // namespace Kestrova
