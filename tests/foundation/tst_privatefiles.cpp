// The program's folder made private to its user: made so when missing, an older open one closed
// with every file and folder in it, links left alone, each change reported.

#include "foundation/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Kestrova;

namespace {

// Returns the permission bits of what lies at the path itself, or -1 when lstat fails, as it does
// for a missing path. The mask 07777 drops the file type bits, so the result compares directly
// with octal modes such as 0700.
int Mode(const QString &path)
{
    struct stat info
    {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

// The mode is set by chmod after writing, because a mode given at creation is cut by the umask:
// under 022 a wanted 0664 would come out as 0644. An existing file is overwritten.
bool Make(const QString &path, int mode, const QByteArray &bytes = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
           && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Parents that mkpath has to make keep the modes the umask gives them; the chmod touches the last
// folder alone.
bool MakeFolder(const QString &path, int mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, and cleanup() after it, so a
    // test may change the mask or fill the root freely.
    void init()
    {
        // What the user's usual modes are on a desktop; the folders made here take them.
        previousMask = ::umask(022);
        QVERIFY(dir.isValid());
        // Just a path so far. The folder is not made here, so a test can also watch missing
        // parents being created.
        root = dir.path() + QStringLiteral("/home");
    }
    void cleanup()
    {
        ::umask(previousMask);
        QDir(root).removeRecursively();
    }

    void makesAMissingFolderPrivateAndItsParentsAsUsual()
    {
        const QString folder = root + QStringLiteral("/.local/share/KestrovaUtility");
        const TPrivateFolderResult made = MakeFolderPrivate(folder);
        QCOMPARE(made.failed, QStringList());
        // Made so, not changed.
        QCOMPARE(made.changed, QStringList());
        QCOMPARE(Mode(folder), 0700);
        // A parent made with 0777 under the mask 022 ends as 0755; the private mode must not
        // spread upwards.
        QCOMPARE(Mode(root + QStringLiteral("/.local/share")), 0755);
        QVERIFY(IsPrivateFolder(folder));
        // Again: nothing to do.
        QCOMPARE(MakeFolderPrivate(folder).changed, QStringList());
    }

    // What an older copy of the program left readable by everyone.
    void closesAnOpenFolderWithWhatItHolds()
    {
        const QString folder = root + QStringLiteral("/KestrovaUtility");
        const QString outside = root + QStringLiteral("/elsewhere.txt");
        QVERIFY(MakeFolder(folder, 0755));
        // The modes below cover different cases. Group and other bits go, the owner's stay: 0755
        // becomes 0700, 0444 becomes 0400 and 0640 becomes 0600. The log file is 0600 already, so
        // it must be missing from the report.
        QVERIFY(Make(folder + QStringLiteral("/kvu.db"), 0644));
        QVERIFY(Make(folder + QStringLiteral("/kvu.db-wal"), 0664));
        QVERIFY(Make(folder + QStringLiteral("/log.txt"), 0600));
        QVERIFY(Make(folder + QStringLiteral("/tool"), 0755));
        QVERIFY(Make(folder + QStringLiteral("/readonly"), 0444));
        QVERIFY(MakeFolder(folder + QStringLiteral("/keys"), 0711));
        QVERIFY(Make(folder + QStringLiteral("/keys/KestrovaUtility.key"), 0640));
        QVERIFY(Make(outside, 0644));
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/link")));

        const TPrivateFolderResult made = MakeFolderPrivate(folder);

        QCOMPARE(made.failed, QStringList());
        // Sorted so that the order in which the folder is walked does not matter. The folder
        // itself is reported by its full path, its contents by paths relative to it.
        QStringList changed = made.changed;
        changed.sort();
        const QString at = QDir::toNativeSeparators(folder);
        QCOMPARE(changed, QStringList({at + " 0755 -> 0700", "keys 0711 -> 0700",
                                       "keys/KestrovaUtility.key 0640 -> 0600",
                                       "kvu.db 0644 -> 0600", "kvu.db-wal 0664 -> 0600",
                                       "readonly 0444 -> 0400", "tool 0755 -> 0700"}));
        QCOMPARE(Mode(folder), 0700);
        QCOMPARE(Mode(folder + QStringLiteral("/kvu.db")), 0600);
        QCOMPARE(Mode(folder + QStringLiteral("/log.txt")), 0600);
        QCOMPARE(Mode(folder + QStringLiteral("/keys")), 0700);
        // A link is not followed out of the folder.
        QCOMPARE(Mode(outside), 0644);
        QVERIFY(IsPrivateFolder(folder));
    }

    void tellsAPrivateFolderFromOthers_data()
    {
        QTest::addColumn<int>("mode"); // -1: a file in its place, -2: nothing there
        QTest::addColumn<bool>("isPrivate");
        QTest::newRow("owner only") << 0700 << true;
        // Private means closed to group and others; what the owner may do plays no part.
        QTest::newRow("owner may only enter") << 0100 << true;
        QTest::newRow("group may read") << 0750 << false;
        QTest::newRow("others may enter") << 0701 << false;
        QTest::newRow("a file") << -1 << false;
        QTest::newRow("missing") << -2 << false;
    }
    void tellsAPrivateFolderFromOthers()
    {
        QFETCH(int, mode);
        QFETCH(bool, isPrivate);
        const QString path = root + QStringLiteral("/folder");
        QVERIFY(QDir().mkpath(root));
        // The file gets 0600, so it can be refused only for not being a folder. For -2 neither
        // branch runs and the path stays empty.
        if (mode >= 0)
            QVERIFY(MakeFolder(path, mode));
        else if (mode == -1)
            QVERIFY(Make(path, 0600));
        QCOMPARE(IsPrivateFolder(path), isPrivate);
    }

    void makesAMissingFileOwnerOnlyAndKeepsOneThatIsThere()
    {
        QVERIFY(QDir().mkpath(root));
        const QString path = root + QStringLiteral("/KestrovaUtility.ini");
        ::umask(0);
        // With a mask of 0 nothing is cut from the mode asked for, so 0600 has to come from
        // CreatePrivateFile itself.
        QVERIFY(CreatePrivateFile(path));
        QCOMPARE(Mode(path), 0600);
        QCOMPARE(QFileInfo(path).size(), qint64(0));

        QVERIFY(Make(path, 0644, "[misc]\n"));
        QVERIFY(CreatePrivateFile(path));
        // Mode 0644 and the 7 bytes of "[misc]\n" both survive, so an existing file is neither
        // closed nor emptied, and the call still reports success.
        QCOMPARE(Mode(path), 0644);
        QCOMPARE(QFileInfo(path).size(), qint64(7));

        QVERIFY(!CreatePrivateFile(root + QStringLiteral("/missing/file")));
    }

private:
    QTemporaryDir dir;
    QString root;
    mode_t previousMask = 022;
};

QTEST_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
