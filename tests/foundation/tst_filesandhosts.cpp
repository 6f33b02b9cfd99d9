/*
 * Exercises the file, host-name and settings-folder helpers with real files in temporary folders
 * and with tables of text. A test with a _data partner runs once per row, fetching its columns by
 * the names and types the partner declared. Small helpers write and read whole files, so a test
 * can compare a file or a folder byte for byte around a call. Much of the checking concerns
 * failure: a refused or broken call has to leave old contents and neighbouring files as they were.
 * The file-size limit and XDG_CONFIG_DIRS belong to the whole process, so the tests that change
 * them put them back.
 */
#include "foundation/filesandhosts.h"
#include "foundation/platformlayer.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates or empties the file, and reports false when the open fails or fewer bytes are accepted
// than were given. The folder must exist already, since QFile creates none. Leaving the function
// closes the file, which flushes it for the next reader.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The marker text keeps a file that cannot be opened apart from an empty one, which reads as an
// empty array.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry of the folder, hidden ones too, by name and bytes (a folder reads as missing).
QMap<QString, QByteArray> Contents(const QString &folder)
{
    // The map sorts by name, so two snapshots compare equal whatever order the folder lists its
    // entries in. Hidden entries count, so a leftover temporary file with a dot name shows up as a
    // difference.
    QMap<QString, QByteArray> contents;
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        contents.insert(name, ReadFile(dir.filePath(name)));
    return contents;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: a regular file
// with 0100640 gives 0640. A failed stat gives 0.
mode_t ModeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Writes "new a", "new b", ... into the files of the set.
bool WriteNewBytes(int index, QFile &file)
{
    // Index 0 gives "new a" and index 2 gives "new c". The file has to arrive open for writing,
    // and a short write is reported as false.
    const QByteArray bytes = QByteArray("new ") + char('a' + index);
    return file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls the matching _data slot
// first. The class has no data members, so each test builds its own folder and can be run alone.
class tst_FilesAndHosts : public QObject
{
    Q_OBJECT

private slots:
    void copiesContentsOverTarget_data();
    void copiesContentsOverTarget();
    void copyFailsWhenAFileDoesNotOpen();
    void copyToAFullDiskFails();
    void failedCopyKeepsTheOldTarget();
    void copyRefusesSameFileAndLeavesItIntact_data();
    void copyRefusesSameFileAndLeavesItIntact();
    void writesAFileSetWithTheModesItHad();
    void failedFileSetKeepsTheOldSet_data();
    void failedFileSetKeepsTheOldSet();
    void renamesExtensionsWithoutReplacingFiles();
    void splitsHostAndPort_data();
    void splitsHostAndPort();
    void parsesDottedAddresses_data();
    void parsesDottedAddresses();
    void resolvesHostAddresses_data();
    void resolvesHostAddresses();
    void resolveGivesUpAtItsTimeLimit();
    void serverSettingsLieInTheMachineConfigFolder();
    void programDataRuleForWindows_data();
    void programDataRuleForWindows();
};

void tst_FilesAndHosts::copiesContentsOverTarget_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("oldTarget"); // empty: no target yet

    // Five bytes over 4096: a copy that did not cut the target would leave 4091 old bytes behind
    // the new ones.
    QTest::newRow("longer target shrinks") << QByteArray("short") << QByteArray(4096, 'x');
    QTest::newRow("shorter target grows") << QByteArray(200000, 'k') << QByteArray("tiny");
    QTest::newRow("new target") << QByteArray("[General]\nkey=1\n") << QByteArray();
    // Copying nothing still counts as success, and the old contents must go.
    QTest::newRow("empty source empties target") << QByteArray() << QByteArray("old contents");
}

void tst_FilesAndHosts::copiesContentsOverTarget()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, oldTarget);

    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("from.qzf"));
    const QString to = dir.filePath(QStringLiteral("to.qzf"));
    QVERIFY(WriteFile(from, source));
    // An empty array stands for no target, so the copy has to create the file itself.
    if (!oldTarget.isEmpty())
        QVERIFY(WriteFile(to, oldTarget));

    QVERIFY(CopyFileContents(from, to));
    QCOMPARE(ReadFile(to), source);
    QCOMPARE(QFileInfo(to).size(), qint64(source.size()));
    QCOMPARE(ReadFile(from), source);
}

// Goes through the opens that can fail: a missing source, a target in a folder that does not
// exist, and a folder given as the target. It ends with a direct call to CopyIODevice that
// succeeds.
void tst_FilesAndHosts::copyFailsWhenAFileDoesNotOpen()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.qzm"));
    QVERIFY(WriteFile(target, "keep me"));

    // Opening the target for plain writing would already empty it, so a source that cannot be read
    // must be noticed before the target is changed.
    QVERIFY(!CopyFileContents(dir.filePath(QStringLiteral("missing.qzm")), target));
    QCOMPARE(ReadFile(target), QByteArray("keep me")); // untouched when the source fails

    const QString source = dir.filePath(QStringLiteral("source.qzm"));
    QVERIFY(WriteFile(source, "data"));
    QVERIFY(!CopyFileContents(source, dir.filePath(QStringLiteral("no/such/folder/t.qzm"))));
    QVERIFY(!CopyFileContents(source, dir.path())); // a folder is no target

    // Both files are handed over closed: CopyIODevice opens them itself and has closed them again
    // when it returns, so the copy can be read back complete.
    QFile from(source);
    QFile to(dir.filePath(QStringLiteral("copy.qzm")));
    QVERIFY(CopyIODevice(from, to));
    QVERIFY(!from.isOpen() && !to.isOpen());
    QCOMPARE(ReadFile(to.fileName()), QByteArray("data"));
}

// The open succeeds here, so the failure can come from nothing but writing or flushing. A copy
// that checked just its opens would report success.
void tst_FilesAndHosts::copyToAFullDiskFails()
{
    // The device opens like any file, and every write to it fails as on a full disk.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full on this machine");
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("config.qzf"));
    // So few bytes may fit whole into a write buffer, in which case the error appears only when
    // the buffer is flushed.
    QVERIFY(WriteFile(source, QByteArray(1000, 'c')));
    QVERIFY(!CopyFileContents(source, QStringLiteral("/dev/full")));
    QCOMPARE(ReadFile(source), QByteArray(1000, 'c'));
}

void tst_FilesAndHosts::failedCopyKeepsTheOldTarget()
{
    // A file-size limit makes writes fail part-way, as a disk that fills up during the copy.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("new.qzf"));
    const QString target = dir.filePath(QStringLiteral("old.qzf"));
    // 64 KiB against the limit of 16 KiB set below, so the copy breaks off after a part has been
    // written.
    QVERIFY(WriteFile(source, QByteArray(64 * 1024, 'n')));
    QVERIFY(WriteFile(target, QByteArray("old configuration")));

    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error that the copy can report.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 16 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the handler are restored. A failing
    // QVERIFY returns at once and would leave the small limit in force for the tests that follow.
    const bool copied = CopyFileContents(source, target);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    QVERIFY(!copied);
    QCOMPARE(ReadFile(target), QByteArray("old configuration"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no half-written file left
}

// Four names for one file. Comparing the text finds the first, tidying the path the second and
// following links the third. The hard link is an equal second name, so it takes the identity of
// the file itself to recognise it.
void tst_FilesAndHosts::copyRefusesSameFileAndLeavesItIntact_data()
{
    QTest::addColumn<QString>("otherName");
    QTest::newRow("same path") << "config.qzf";
    QTest::newRow("path through the folder") << "sub/../config.qzf";
    QTest::newRow("symbolic link") << "link.qzf";
    QTest::newRow("hard link") << "hardlink.qzf";
}

void tst_FilesAndHosts::copyRefusesSameFileAndLeavesItIntact()
{
    QFETCH(QString, otherName);
    QTemporaryDir dir;
    // The folder must exist, because the system walks through "sub" before it steps back with
    // "..".
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString file = dir.filePath(QStringLiteral("config.qzf"));
    QVERIFY(WriteFile(file, "item0=1\nitem1=2\n"));
    QVERIFY(QFile::link(file, dir.filePath(QStringLiteral("link.qzf"))));
    // Made with the C call, as QFile::link creates a symbolic link on Unix.
    QCOMPARE(::link(QFile::encodeName(file).constData(),
                    QFile::encodeName(dir.filePath(QStringLiteral("hardlink.qzf"))).constData()),
             0);

    // Tried in both directions, since the other name may be the source or the target. Opening the
    // target for writing would empty the very file that is to be read.
    QVERIFY(!CopyFileContents(file, dir.filePath(otherName)));
    QVERIFY(!CopyFileContents(dir.filePath(otherName), file));
    QCOMPARE(ReadFile(file), QByteArray("item0=1\nitem1=2\n"));
}

// The set mixes two files that exist with modes of their own and one, c.txt, that is new. Replaced
// files must keep their mode, and the new one gets the mode of any ordinary new file.
void tst_FilesAndHosts::writesAFileSetWithTheModesItHad()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QVERIFY(WriteFile(folder.filePath("a.txt"), "old a"));
    // Set explicitly, so that the expected modes do not depend on the umask of whoever runs the
    // test.
    QVERIFY(::chmod(QFile::encodeName(folder.filePath("a.txt")).constData(), 0600) == 0);
    QVERIFY(WriteFile(folder.filePath("b.txt"), "old b"));
    QVERIFY(::chmod(QFile::encodeName(folder.filePath("b.txt")).constData(), 0640) == 0);
    QVERIFY(WriteFile(folder.filePath("notes.txt"), "the user's own"));
    // notes.txt was created without a chmod, so its mode is what the current umask gives a new
    // file. It serves as the expected mode of c.txt.
    const mode_t usual = ModeOf(folder.filePath("notes.txt"));

    QString error;
    QVERIFY(
        WriteFileSet({folder.filePath("a.txt"), folder.filePath("b.txt"), folder.filePath("c.txt")},
                     WriteNewBytes, &error));
    QVERIFY(error.isEmpty());
    const QMap<QString, QByteArray> written{{"a.txt", "new a"},
                                            {"b.txt", "new b"},
                                            {"c.txt", "new c"},
                                            {"notes.txt", "the user's own"}};
    // Compares the whole folder, so a temporary file left behind or a change to notes.txt fails
    // the test too.
    QCOMPARE(Contents(dir.path()), written);
    QCOMPARE(ModeOf(folder.filePath("a.txt")), mode_t(0600)); // owner-only stays so
    QCOMPARE(ModeOf(folder.filePath("b.txt")), mode_t(0640));
    QCOMPARE(ModeOf(folder.filePath("c.txt")), usual);
}

// A set that cannot be written whole leaves every file as it was, takes away what it made, and
// touches nothing else of the folder.
void tst_FilesAndHosts::failedFileSetKeepsTheOldSet_data()
{
    QTest::addColumn<int>("failingWrite"); // the write that fails, -1: none
    QTest::addColumn<QString>("folderAt"); // a name of the set that is a folder
    QTest::addColumn<QString>("error");    // what error then says, in part
    QTest::newRow("first file not written") << 0 << QString() << "from the write";
    // The writer succeeds for indexes 0 and 1 before it fails, so a.txt and b.txt must still hold
    // their old bytes although new ones had been produced.
    QTest::newRow("last file not written") << 2 << QString() << "from the write";
    // The writer itself does not fail in this row. The message comes from WriteFileSet and names a
    // path below the temporary folder, where QTemporaryDir puts its folders.
    QTest::newRow("a name that is a folder") << -1 << "b.txt"
                                             << "Cannot write " + QDir::tempPath();
    // The last path becomes sub/c.txt while the others lie one level up, and such a set is
    // refused.
    QTest::newRow("files in two folders") << -1 << "sub"
                                          << "is not in the folder";
}

void tst_FilesAndHosts::failedFileSetKeepsTheOldSet()
{
    QFETCH(int, failingWrite);
    QFETCH(QString, folderAt);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QVERIFY(WriteFile(folder.filePath("a.txt"), "old a"));
    QVERIFY(WriteFile(folder.filePath("notes.txt"), "the user's own"));
    // The folder takes the place of b.txt in one row and stands beside the files in the other. In
    // the "sub" row b.txt does not exist, so the snapshot also shows that it is not created.
    if (!folderAt.isEmpty())
        QVERIFY(folder.mkdir(folderAt));
    else
        QVERIFY(WriteFile(folder.filePath("b.txt"), "old b"));
    const QMap<QString, QByteArray> before = Contents(dir.path());

    QStringList paths{folder.filePath("a.txt"), folder.filePath("b.txt"), folder.filePath("c.txt")};
    if (folderAt == QLatin1String("sub"))
        paths.last() = folder.filePath("sub/c.txt");
    // Preset to see who sets the reason. When the writer returns false, this text has to survive;
    // in the other two rows WriteFileSet has to replace it with a message of its own.
    QString reason = QStringLiteral("from the write");
    QVERIFY(!WriteFileSet(
        paths,
        [failingWrite](int index, QFile &file) {
            // For the failing index the writer returns false without writing a byte. The value -1
            // matches no index, so every write goes ahead.
            return index != failingWrite && WriteNewBytes(index, file);
        },
        &reason));
    QVERIFY2(reason.contains(error), qPrintable(reason));
    QCOMPARE(Contents(dir.path()), before);
}

void tst_FilesAndHosts::renamesExtensionsWithoutReplacingFiles()
{
    QTemporaryDir dir;
    // Each file contains its own first name, so the contents tell afterwards which file ended up
    // under which name.
    for (const char *name : {"a.old", "b.c.old", "d.txt", "e.old", "e.new"})
        QVERIFY(WriteFile(dir.filePath(QString::fromLatin1(name)), name));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.old")));

    RenameFileExtensions(dir.path(), QStringLiteral("old"), QStringLiteral("new"));

    QDir folder(dir.path());
    // Only the last part of a name counts as its extension: b.c.old becomes b.c.new. Since e.new
    // was already there, e.old keeps its name.
    QCOMPARE(folder.entryList(QDir::Files, QDir::Name),
             (QStringList{"a.new", "b.c.new", "d.txt", "e.new", "e.old"}));
    QCOMPARE(ReadFile(dir.filePath(QStringLiteral("b.c.new"))), QByteArray("b.c.old"));
    QCOMPARE(ReadFile(dir.filePath(QStringLiteral("e.new"))), QByteArray("e.new")); // not replaced
    QCOMPARE(ReadFile(dir.filePath(QStringLiteral("e.old"))), QByteArray("e.old"));
    QVERIFY(folder.exists(QStringLiteral("folder.old"))); // folders are not files

    // A folder that does not exist is passed over quietly, and the five files beside it stay.
    RenameFileExtensions(dir.filePath(QStringLiteral("missing")), QStringLiteral("new"),
                         QStringLiteral("x"));
    QCOMPARE(folder.entryList(QDir::Files).size(), 5);
}

// The result tells whether a usable port was found. The host is set either way, while the port
// keeps its old value when there is none.
void tst_FilesAndHosts::splitsHostAndPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasPort");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // 7 when untouched

    QTest::newRow("host and port") << "kiosk.local:26000" << true << "kiosk.local" << 26000;
    QTest::newRow("trailing colon") << "kiosk.local:" << false << "kiosk.local" << 7;
    QTest::newRow("no colon") << "kiosk.local" << false << "kiosk.local" << 7;
    // 70000 is above 65535. Cut down to 16 bits it would come out as 4464, so the range has to be
    // checked before the value is stored.
    QTest::newRow("port beyond 16 bits") << "10.0.0.5:70000" << false << "10.0.0.5" << 7;
    QTest::newRow("port not a number") << "10.0.0.5:http" << false << "10.0.0.5" << 7;
    QTest::newRow("further parts ignored") << "host:80:90" << true << "host" << 80;
    // Empty text still overwrites the host with an empty string, unlike ParseIPv4Address, which
    // leaves its outputs alone.
    QTest::newRow("empty") << "" << false << "" << 7;
}

void tst_FilesAndHosts::splitsHostAndPort()
{
    QFETCH(QString, text);
    QFETCH(bool, hasPort);
    QFETCH(QString, host);
    QFETCH(int, port);

    // Starting values that no row supplies as input, so an output that was left alone can be told
    // from one that was set.
    QString actualHost = QStringLiteral("before");
    quint16 actualPort = 7;
    QCOMPARE(SplitHostPort(text, actualHost, actualPort), hasPort);
    QCOMPARE(actualHost, host);
    QCOMPARE(int(actualPort), port);
}

// The result is 1 for a dotted address, 2 for other text, which is passed on as the host, and 0
// for empty text.
void tst_FilesAndHosts::parsesDottedAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // 7 when untouched

    QTest::newRow("plain") << "192.168.1.20" << 1 << "192.168.1.20" << 7;
    // Parts are read as decimal despite the zeros: 020 becomes 20, where an octal reading would
    // give 16.
    QTest::newRow("leading zeros dropped") << "192.168.001.020" << 1 << "192.168.1.20" << 7;
    QTest::newRow("with port") << "010.0.0.5:26000" << 1 << "10.0.0.5" << 26000;
    // One bad part turns the whole text into a name, so it is handed back unchanged, with the
    // zeros of 001 still in place.
    QTest::newRow("part above 255 is no address")
        << "192.168.001.300" << 2 << "192.168.001.300" << 7;
    QTest::newRow("negative part is no address") << "192.168.-1.5" << 2 << "192.168.-1.5" << 7;
    QTest::newRow("three parts") << "192.168.1" << 2 << "192.168.1" << 7;
    QTest::newRow("five parts") << "1.2.3.4.5" << 2 << "1.2.3.4.5" << 7;
    QTest::newRow("empty part") << "192.168..20" << 2 << "192.168..20" << 7;
    // The port is split off for a name as well, so result 2 does not mean that the port is
    // untouched.
    QTest::newRow("name with port") << "kiosk.local:80" << 2 << "kiosk.local" << 80;
    QTest::newRow("empty leaves outputs alone") << "" << 0 << "before" << 7;
}

void tst_FilesAndHosts::parsesDottedAddresses()
{
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(QString, host);
    QFETCH(int, port);

    QString actualHost = QStringLiteral("before");
    quint16 actualPort = 7;
    QCOMPARE(ParseIPv4Address(text, actualHost, &actualPort), result);
    QCOMPARE(actualHost, host);
    QCOMPARE(int(actualPort), port);

    QString hostOnly;
    QCOMPARE(ParseIPv4Address(text, hostOnly), result); // the port output is optional
}

void tst_FilesAndHosts::resolvesHostAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // "loopback" for any loopback address

    QTest::newRow("dotted") << "192.168.001.020"
                            << "192.168.1.20";
    QTest::newRow("dotted with port") << "10.0.0.5:26000"
                                      << "10.0.0.5";
    QTest::newRow("name") << "localhost"
                          << "loopback";
    QTest::newRow("name with port") << "localhost:26000"
                                    << "loopback";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_FilesAndHosts::resolvesHostAddresses()
{
    QFETCH(QString, text);
    QFETCH(QString, address);

    const QHostAddress resolved = ResolveHostAddress(text);
    if (address.isEmpty())
        QVERIFY(resolved.isNull());
    else if (address == QLatin1String("loopback"))
        QVERIFY2(resolved.isLoopback(), qPrintable(resolved.toString()));
    else
        QCOMPARE(resolved, QHostAddress(address));
}

void tst_FilesAndHosts::resolveGivesUpAtItsTimeLimit()
{
    // No time at all: the look-up cannot have answered, so the wait ends with
    // a null address, and its late answer reaches no one.
    QVERIFY(ResolveHostAddress(QStringLiteral("localhost"), 0).isNull());
    // Runs the event loop for a while. An answer that still arrives is delivered here, after the
    // call that asked for it has returned, and must do no harm.
    QTest::qWait(100);
    // A dotted address needs no look-up and no time.
    QCOMPARE(ResolveHostAddress(QStringLiteral("10.1.2.3"), 0),
             QHostAddress(QStringLiteral("10.1.2.3")));
}

void tst_FilesAndHosts::serverSettingsLieInTheMachineConfigFolder()
{
    // qgetenv gives a null array when the variable is not set. The end of the test relies on this
    // to leave an unset variable unset.
    const QByteArray saved = qgetenv("XDG_CONFIG_DIRS");
    // Of several folders in the list the last one is used, here /etc/kestrova-xdg.
    qputenv("XDG_CONFIG_DIRS", "/opt/site/xdg:/etc/kestrova-xdg");
    QCOMPARE(ServerSettingsDirectory(), QStringLiteral("/etc/kestrova-xdg/KestrovaServer/"));
    QCOMPARE(ServerSettingsFile(),
             QStringLiteral("/etc/kestrova-xdg/KestrovaServer/KestrovaServer.ini"));
    // Without the variable the list falls back to /etc/xdg.
    qunsetenv("XDG_CONFIG_DIRS");
    QCOMPARE(ServerSettingsDirectory(), QStringLiteral("/etc/xdg/KestrovaServer/"));
    if (!saved.isNull())
        qputenv("XDG_CONFIG_DIRS", saved);
}

void tst_FilesAndHosts::programDataRuleForWindows_data()
{
    QTest::addColumn<QStringList>("locations");
    QTest::addColumn<QList<QStringList>>("disks");
    QTest::addColumn<QString>("folder");

    // The third text of an entry decides: the rows below expect A:, with "2", to be passed over
    // and D:, with "3", to be taken.
    const QList<QStringList> disks{{"A:/", "A:", "2"}, {"D:/", "D:", "3"}, {"E:/", "E:", "3"}};
    QTest::newRow("location naming ProgramData")
        << QStringList{"C:/Users/tech/AppData/Local/Kestrova", "C:/ProgramData/Kestrova"} << disks
        << "C:/ProgramData/KestrovaServer/";
    // The path is cut after the second match, not the first, and keeps the spelling it has in the
    // location.
    QTest::newRow("case ignored, last occurrence")
        << QStringList{"D:/programdata/x/PROGRAMDATA/y"} << disks
        << "D:/programdata/x/PROGRAMDATA/KestrovaServer/";
    // No location contains ProgramData, so the disks decide. D: comes before E: and wins.
    QTest::newRow("first fixed disk")
        << QStringList{"C:/Users/tech/AppData"} << disks << "D:/ProgramData/KestrovaServer/";
    // With neither a matching location nor a fixed disk, the answer falls back to C:.
    QTest::newRow("no fixed disk") << QStringList() << QList<QStringList>{{"A:/", "A:", "2"}}
                                   << "C:/ProgramData/KestrovaServer/";
}

void tst_FilesAndHosts::programDataRuleForWindows()
{
    QFETCH(QStringList, locations);
    QFETCH(QList<QStringList>, disks);
    QFETCH(QString, folder);
    // Locations and disks are passed in as plain lists, so the Windows rule can be tested on
    // another system.
    QCOMPARE(ProgramDataServerFolder(locations, disks), folder);
}

// Creates a QCoreApplication, which gives the look-ups and qWait their event loop without needing
// a display.
QTEST_GUILESS_MAIN(tst_FilesAndHosts)
#include "tst_filesandhosts.moc"
