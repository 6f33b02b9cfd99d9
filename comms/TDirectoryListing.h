#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Kestrova {

// One name of a kiosk folder listing.
struct TDirectoryEntry
{
    enum Kind { Directory = 0, File = 1 };

    int kind = File;
    // As the kiosk gives it, without folder.
    QString name;
};

// A kiosk folder listing: the folder as the kiosk names it, then its directories and then its
// files, each in reply order.
class TDirectoryListing
{
public:
    QString path;
    QList<TDirectoryEntry> entries;

    // Reads the "LS", "dir" and "file" elements of an "FO.cgi" listing reply; a malformed body
    // yields what was read before the fault.
    static TDirectoryListing FromReply(const QByteArray &body);
};

// The names of one kind, with the listing's path before each when asked: joined by "\" unless
// the path already ends in "\" or "/".
QStringList FilterDirectoryEntries(const TDirectoryListing &listing, int kind, bool withPath);
QStringList DirectoryNames(const TDirectoryListing &listing, bool withPath);
QStringList FileNames(const TDirectoryListing &listing, bool withPath);

// The local file name for a name that came from the kiosk (a reply's file name or a listing):
// its last component only, so that it never reaches outside the folder it is saved in. Empty,
// and so refused, for "", "." and "..".
QString KioskFileNameComponent(const QString &name);

} // namespace Kestrova
