// The lock that keeps a second holder of a file away: held by its process alone, gone with
// it however it ends, and never decided by what the file holds.

#include "foundation/TFileLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <sys/stat.h>

using namespace Kestrova;

namespace {

// The child process's modes. "--hold LOCK": takes the lock, says how that went and waits
// until its input closes. "--hold-and-start LOCK FIFO": the same, having started a "--wait FIFO"
// process of its own first. "--wait FIFO": reads the named pipe until its writer closes it.
int RunChild(const QStringList &arguments)
{
    const QString mode = arguments.value(1);
    if (mode == QLatin1String("--wait")) {
        QFile fifo(arguments.value(2));
        if (!fifo.open(QIODevice::ReadOnly))
            return 1;
        while (!fifo.read(64).isEmpty()) {
        }
        return 0;
    }
    TFileLock lock(arguments.value(2));
    const TFileLock::TResult result = lock.TryLock();
    QProcess started;
    if (mode == QLatin1String("--hold-and-start")) {
        started.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--wait"), arguments.value(3)});
        if (!started.waitForStarted(KestrovaTest::Patient(7500)))
            return 1;
    }
    std::puts(result == TFileLock::Locked          ? "locked"
              : result == TFileLock::HeldElsewhere ? "held"
                                                   : "failed");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

} // namespace

class TestFileLock : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        folder.reset(new QTemporaryDir);
        QVERIFY(folder->isValid());
        path = folder->filePath(QStringLiteral("program.lock"));
    }

    // Another opening of the file, in this process too, is kept away until the lock goes; the
    // file goes with it. What a lock file left behind holds keeps no one away.
    void keepsASecondHolderAway()
    {
        {
            QFile left(path);
            QVERIFY(left.open(QIODevice::WriteOnly));
            left.write("4242\nKestrovaUtility\nother-computer\n");
        }
        TFileLock first(path);
        QCOMPARE(first.TryLock(), TFileLock::Locked);
        TFileLock second(path);
        QCOMPARE(second.TryLock(), TFileLock::HeldElsewhere);
        QVERIFY(!second.IsLocked());
        first.Unlock();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(second.TryLock(), TFileLock::Locked);
        QVERIFY(QFile::exists(path));
    }

    // A holder killed outright takes its lock with it.
    void goesWithAHolderThatIsKilled()
    {
        QProcess holder;
        QVERIFY(StartChild(holder, {QStringLiteral("--hold"), path}));
        QVERIFY(holder.waitForReadyRead(KestrovaTest::Patient(7500)));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        TFileLock lock(path);
        QCOMPARE(lock.TryLock(), TFileLock::HeldElsewhere);
        holder.kill();
        QVERIFY(holder.waitForFinished(KestrovaTest::Patient(7500)));
        QVERIFY(QFile::exists(path));
        QCOMPARE(lock.TryLock(), TFileLock::Locked);
    }

    // A program started by a holder does not keep its lock: a holder killed outright lets go
    // of it while that program still runs (it waits for the pipe this test holds open).
    void staysWithItsOwnProcess()
    {
        const QString fifo = folder->filePath(QStringLiteral("started.fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcess holder;
        QVERIFY(StartChild(holder, {QStringLiteral("--hold-and-start"), path, fifo}));
        QVERIFY(holder.waitForReadyRead(KestrovaTest::Patient(7500)));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        QFile toStarted(fifo);
        QVERIFY(toStarted.open(QIODevice::WriteOnly)); // once the started program reads it
        holder.kill();
        QVERIFY(holder.waitForFinished(KestrovaTest::Patient(7500)));
        TFileLock lock(path);
        QCOMPARE(lock.TryLock(), TFileLock::Locked);
    }

    void makesItsFileWithTheAccessAsked_data()
    {
        QTest::addColumn<int>("access");
        QTest::addColumn<int>("mode");
        // Under the usual umask 022.
        QTest::newRow("usual modes") << int(TFileLock::UsualModes) << 0644;
        QTest::newRow("owner only") << int(TFileLock::OwnerOnly) << 0600;
    }

    void makesItsFileWithTheAccessAsked()
    {
        QFETCH(int, access);
        QFETCH(int, mode);
        const mode_t previous = ::umask(022);
        TFileLock lock(path, TFileLock::TAccess(access));
        const TFileLock::TResult result = lock.TryLock();
        ::umask(previous);
        QCOMPARE(result, TFileLock::Locked);
        struct stat info
        {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), mode);
    }

    void failureIsToldApartFromAHolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder missing") << "missing";
        QTest::newRow("a link in the file's place") << "link";
    }

    void failureIsToldApartFromAHolder()
    {
        QFETCH(QString, kind);
        const QString target = folder->filePath(QStringLiteral("elsewhere"));
        QString lockPath = folder->filePath(QStringLiteral("no/such/folder/program.lock"));
        if (kind == "link") {
            lockPath = path;
            QVERIFY(QFile::link(target, lockPath));
        }
        TFileLock lock(lockPath);
        QCOMPARE(lock.TryLock(), TFileLock::Failed);
        QVERIFY(!lock.IsLocked());
        QVERIFY(!lock.ErrorString().isEmpty());
        // Nothing is made where a link leads.
        QVERIFY(!QFile::exists(target));
    }

private:
    static bool StartChild(QProcess &child, const QStringList &arguments)
    {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        return child.waitForStarted(KestrovaTest::Patient(7500));
    }

    std::unique_ptr<QTemporaryDir> folder;
    QString path;
};

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc >= 3 && qstrncmp(argv[1], "--", 2) == 0)
        return RunChild(QCoreApplication::arguments());
    TestFileLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filelock.moc"
