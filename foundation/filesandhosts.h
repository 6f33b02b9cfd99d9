#ifndef KESTROVA_FOUNDATION_FILESANDHOSTS_H
#define KESTROVA_FOUNDATION_FILESANDHOSTS_H

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <functional>

class QFile;

// Copies the source's bytes over the target, which ends exactly as long as
// the source. False when either file does not open, when not every byte was
// written, and when both name the same file (which is then left intact); the
// reason then goes to error when one is given. A regular target is replaced
// only by a whole copy written beside it, never written in place.
[[nodiscard]] bool CopyFileContents(const QString &sourcePath, const QString &targetPath,
                                    QString *error = nullptr);
// The same for two file objects that are not open yet; both are closed after.
[[nodiscard]] bool CopyIODevice(QFile &source, QFile &target, QString *error = nullptr);

// Opens the file for reading when it is a regular file (links followed),
// without waiting on a FIFO or a device. False for anything else, with the
// reason in error when one is given.
[[nodiscard]] bool OpenRegularFile(QFile &file, QString *error = nullptr);

// Forces everything written to the file system that holds the path onto the disk: one wait for
// many files, where a sync of each would cost a disk flush per file. False when that fails.
[[nodiscard]] bool SyncFileSystemOf(const QString &path);
// Forces the folder's own entries (names made, renamed or removed in it) onto the disk.
[[nodiscard]] bool SyncFolder(const QString &path);

// Renames the file to a name that nothing of the file system has, never replacing what took
// that name meanwhile. False when the name is taken or the rename fails.
[[nodiscard]] bool RenameWithoutReplacing(const QString &from, const QString &to);

// Writes a set of files of one folder that belong together: write(index, file) gives the bytes
// of paths[index] to file, open for writing. Each new file is written whole beside the old one,
// under a name the program keeps for itself (".NAME.new-set") and with the old file's mode (a
// new name's the usual one), and only then do all take their names. Once every new file is on
// the disk a mark (".FIRSTNAME.set") says so: a switch a kill cuts short after it is finished by
// the next SettleFileSet, one cut short before it undone. So after a failure or a kill, and that
// settle, the folder holds the old set or the new one, never a mix, and nothing else in it has
// changed. False when the
// set was not written, with the reason of a step of its own in error (write gives its own); the
// old set is then as it was, unless the disk refused a rename after the mark, in which case the
// next SettleFileSet finishes the switch.
[[nodiscard]] bool WriteFileSet(const QStringList &paths,
                                const std::function<bool(int index, QFile &file)> &write,
                                QString *error = nullptr);
// Finishes a switch to a new set that a kill cut short once every new file was on the disk, or
// removes the new files of one cut short before that. Readers of a set call it first. False only
// when a switch could not be finished: the files may then mix two sets.
[[nodiscard]] bool SettleFileSet(const QStringList &paths);
// Called after each step by which WriteFileSet and SettleFileSet change the disk; tests stop the
// process there to see what a kill at that moment leaves. Set before any set is written.
void SetFileSetStepObserver(std::function<void()> observer);

// Renames every "*.<old>" file of the folder to the same base name with the
// new extension. A file whose new name is taken keeps its old name.
void RenameFileExtensions(const QString &folder, const QString &oldExtension,
                          const QString &newExtension);

// "host" or "host:port". Gives the host (the whole text when there is no
// colon) and, when the text has a port that fits 16 bits, the port; true
// only then.
bool SplitHostPort(const QString &text, QString &host, quint16 &port);

// The address of a kiosk on a local network that an Ethernet link and the address list offer
// until the user gives another.
QString DefaultDeviceAddress();

// Results of ParseIPv4Address.
enum : int {
    kIPv4Empty = 0,
    kIPv4Address = 1,
    kIPv4NotAnAddress = 2,
};

// Reads "a.b.c.d" or "a.b.c.d:port". Each part must be a decimal number of 0
// to 255; the host then becomes the normal form (no leading zeros). An empty
// text leaves host and port alone; otherwise host receives the host part and
// port, when given, a port the text carries.
int ParseIPv4Address(const QString &text, QString &host, quint16 *port = nullptr);

// The address of a dotted IPv4 text at once; otherwise the first address a
// name look-up of the host part gives, processing the calling thread's events
// meanwhile. A null address when the name does not resolve within the limit.
QHostAddress ResolveHostAddress(const QString &text, int timeoutMilliseconds = 10000);

// The folder that holds the companion server's settings, ending in "/KestrovaServer/".
QString ServerSettingsDirectory();
// That folder and "KestrovaServer.ini"; empty when the folder is unknown.
QString ServerSettingsFile();

#endif
