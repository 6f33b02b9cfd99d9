/*
 * Turns the XML body of a folder listing into typed entries, and turns those entries into names
 * for callers. Parsing collects directories and files apart and joins them at the end; the name
 * functions then pick one kind through a shared filter. A separate helper cuts a kiosk name down
 * to something usable as a local file name.
 */
#include "comms/TDirectoryListing.h"

#include "foundation/sharedfunctions.h"

#include <QXmlStreamReader>

namespace Kestrova {

TDirectoryListing TDirectoryListing::FromReply(const QByteArray &body)
{
    TDirectoryListing listing;
    QStringList directories;
    QStringList files;
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (!attributes.hasAttribute(QStringLiteral("value")))
            continue;
        const QString value = attributes.value(QStringLiteral("value")).toString();
        const QStringRef name = reader.name();
        if (name == QLatin1String("LS"))
            listing.path = value;
        else if (name == QLatin1String("dir"))
            directories << value;
        else if (name == QLatin1String("file"))
            files << value;
    }
    // Directories go in first even when the reply mixes the kinds: file a, dir b, file c becomes
    // b, a, c.
    for (const QString &name : qAsConst(directories))
        listing.entries.append({TDirectoryEntry::Directory, name});
    for (const QString &name : qAsConst(files))
        listing.entries.append({TDirectoryEntry::File, name});
    return listing;
}

QStringList FilterDirectoryEntries(const TDirectoryListing &listing, int kind, bool withPath)
{
    QString prefix;
    if (withPath) {
        prefix = listing.path;
        // An empty path does not end in a separator either, so its names come out as "\name".
        if (!prefix.endsWith(QLatin1Char('\\')) && !prefix.endsWith(QLatin1Char('/')))
            prefix += QLatin1Char('\\');
    }
    QStringList names;
    for (const TDirectoryEntry &entry : listing.entries) {
        if (entry.kind == kind)
            names << prefix + entry.name;
    }
    return names;
}

QStringList DirectoryNames(const TDirectoryListing &listing, bool withPath)
{
    return FilterDirectoryEntries(listing, TDirectoryEntry::Directory, withPath);
}

QStringList FileNames(const TDirectoryListing &listing, bool withPath)
{
    return FilterDirectoryEntries(listing, TDirectoryEntry::File, withPath);
}

// Without a colon lastIndexOf gives -1 and mid(0) keeps the whole name; "sd:a.xml" has it at 2, so
// mid(3) leaves "a.xml".
QString KioskFileNameComponent(const QString &name)
{
    QString last = SplitPath(name);
    // A drive prefix such as "sd:" is no part of a local name either.
    last = last.mid(last.lastIndexOf(QLatin1Char(':')) + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return QString();
    return last;
}

} // namespace Kestrova
