#pragma once

#include <QString>
#include <QStringList>

// The program's own folder is its user's alone: the folder 0700 and the files the program writes
// in it 0600 (the settings, the database with its journals, the log, the lock, the working
// copies), as the per-user local application-data folder is on Windows. What the technician
// exports elsewhere keeps the user's usual modes.

namespace Kestrova {

// What MakeFolderPrivate did.
struct TPrivateFolderResult
{
    // One entry per path it changed: the path (the folder's whole, those in it from the folder
    // on), its old mode and its new one, as "keys/KestrovaUtility.key 0644 -> 0600".
    QStringList changed;
    // One entry per path that stayed open to others, named so, with the reason.
    QStringList failed;
};

// Makes the folder when it is missing (its missing parents take the usual modes), private to its
// user, and brings what lies in it to the private modes: every folder 0700 and every file 0600,
// where others could reach them. Only what belongs to this user is changed; links, and what they
// lead to, are left alone.
TPrivateFolderResult MakeFolderPrivate(const QString &folder);

// Whether the folder belongs to this user and no one else may enter or read it.
bool IsPrivateFolder(const QString &folder);

// Makes the file, empty and readable by its owner only, when nothing has its name; a file that is
// there keeps its mode. False when it is missing and cannot be made.
bool CreatePrivateFile(const QString &path);

} // namespace Kestrova
