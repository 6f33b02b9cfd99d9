/*
 * Tests the services that stand between the program and the operating system: waiting while events
 * run, error texts, setting the clock, memory load, and drive listing. Each row runs between
 * init(), which puts a recording clock in place of the real one, and cleanup(), which puts the
 * former clock back. Clock tests then read what was asked for from the recorder, and errno carries
 * its failures to the error text. Parsers get fixed input; the checks on the live machine test
 * ranges and form, not exact values.
 */
#include "foundation/platformlayer.h"
#include "foundation/systemservices.h"
#include "tests/support/patience.h"

#include <QtTest>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Records what SetSystemClock asks for instead of moving the machine's time.
class TRecordingClock : public TSystemClock
{
public:
    bool SetLocalTime(const QDate &date, const QTime &time) override
    {
        calls.append(QDateTime(date, time));
        // The call is recorded before this, so failed attempts count too. errno must be set last,
        // because the caller's error text comes from it.
        if (failWith != 0) {
            errno = failWith;
            return false;
        }
        return true;
    }

    QList<QDateTime> calls;
    // The errno value to fail with; 0 means success.
    int failWith = 0;
};

} // namespace

class tst_SystemServices : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void waitLastsItsTimeAndRunsThreadEvents();
    void waitRunsTheEventsOfTheCallingThread();
    void waitOfNoTimeReturnsAtOnce_data();
    void waitOfNoTimeReturnsAtOnce();
    void lastErrorTextNamesKnownAndUnknownCodes_data();
    void lastErrorTextNamesKnownAndUnknownCodes();
    void setSystemClockPassesLocalFieldsToTheClock();
    void setSystemClockFailureGivesTheErrorText();
    void memoryLoadTakesTheLargerTerm_data();
    void memoryLoadTakesTheLargerTerm();
    void memoryLoadOfThisMachineIsAPercentage();
    void driveTypeFollowsTheFileSystem_data();
    void driveTypeFollowsTheFileSystem();
    void logicalDiskRowsHaveRootCaptionAndType();

private:
    // A member, so it outlives each test that has it installed.
    TRecordingClock clock;
    TSystemClock *previousClock = nullptr;
};

void tst_SystemServices::init()
{
    // Tests run as root: the real clock must never be reachable from here.
    clock.calls.clear();
    clock.failWith = 0;
    // Returns the clock that was in place, which cleanup() needs.
    previousClock = InstallSystemClock(&clock);
}

void tst_SystemServices::cleanup()
{
    // Also displaces a clock that a test installed over the member, as the local one in
    // setSystemClockPassesLocalFieldsToTheClock().
    InstallSystemClock(previousClock);
}

// A 50 ms timer fits about five ticks into 250 ms; 3 to 6 allows for a busy machine. The wait may
// run late but not short.
void tst_SystemServices::waitLastsItsTimeAndRunsThreadEvents()
{
    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(50);
    bool queuedCallRan = false;
    QMetaObject::invokeMethod(
        this, [&queuedCallRan] { queuedCallRan = true; }, Qt::QueuedConnection);

    QElapsedTimer elapsed;
    elapsed.start();
    WaitWithEvents(250);
    const qint64 waited = elapsed.elapsed();

    QVERIFY2(waited >= 250, qPrintable(QString::number(waited)));
    QVERIFY2(waited < 1500, qPrintable(QString::number(waited)));
    QVERIFY(queuedCallRan);
    QVERIFY2(ticks >= 3 && ticks <= 6, qPrintable(QString::number(ticks)));
}

void tst_SystemServices::waitRunsTheEventsOfTheCallingThread()
{
    // Stays at -1 if the worker never gets to the end, which fails the range check below.
    int workerTicks = -1;

    // The thread runs this function with no event loop of its own, so ticks can come from
    // WaitWithEvents() alone. The timer is made inside, because a timer belongs to the thread that
    // creates it.
    std::unique_ptr<QThread> worker(QThread::create([&workerTicks] {
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(50);
        WaitWithEvents(250);
        workerTicks = ticks;
    }));
    worker->start();
    // Joining first makes it sound to read workerTicks without a lock.
    QVERIFY(worker->wait(KestrovaTest::Patient(5000)));
    QVERIFY2(workerTicks >= 3 && workerTicks <= 6, qPrintable(QString::number(workerTicks)));
}

void tst_SystemServices::waitOfNoTimeReturnsAtOnce_data()
{
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -250;
    // INT_MIN has no positive counterpart in an int, so code that negates the time would overflow
    // here.
    QTest::newRow("most negative") << INT_MIN;
}

void tst_SystemServices::waitOfNoTimeReturnsAtOnce()
{
    QFETCH(int, milliseconds);
    bool queuedCallRan = false;
    QMetaObject::invokeMethod(
        this, [&queuedCallRan] { queuedCallRan = true; }, Qt::QueuedConnection);
    WaitWithEvents(milliseconds);
    QVERIFY(!queuedCallRan); // no event loop pass at all
    // Shows that the call was really waiting, and delivers it while the local variable it writes
    // to still exists.
    QCoreApplication::processEvents();
    QVERIFY(queuedCallRan);
}

void tst_SystemServices::lastErrorTextNamesKnownAndUnknownCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The expected text comes from strerror itself, so the test does not depend on the system's
    // language.
    QTest::newRow("no such file") << ENOENT << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("not permitted") << EPERM << QString::fromLocal8Bit(std::strerror(EPERM));
    QTest::newRow("unknown code") << 99999 << "Unknown Error 99999";
    QTest::newRow("negative code") << -3 << "Unknown Error -3";
}

void tst_SystemServices::lastErrorTextNamesKnownAndUnknownCodes()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    // Set right before the call, since almost any library call in between could change errno.
    errno = code;
    const QString actual = LastErrorText();
    QCOMPARE(actual, text);
    QVERIFY(!actual.isEmpty() && actual == actual.trimmed());
}

// Shifting the UTC time to a zone one hour ahead would turn 29 February 23:59:58 into 1 March. On
// success the error string stays as it was, and the pointer may be left out.
void tst_SystemServices::setSystemClockPassesLocalFieldsToTheClock()
{
    // The fields are taken as they stand, whatever zone the date-time names.
    const QDateTime utc(QDate(2024, 2, 29), QTime(23, 59, 58, 123), Qt::UTC);
    QString error = QStringLiteral("untouched");
    QVERIFY(SetSystemClock(utc, &error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(SetSystemClock(QDateTime(QDate(2000, 1, 1), QTime(0, 0))));

    QCOMPARE(clock.calls.size(), 2);
    QCOMPARE(clock.calls.at(0).date(), QDate(2024, 2, 29));
    QCOMPARE(clock.calls.at(0).time(), QTime(23, 59, 58, 123));
    QCOMPARE(clock.calls.at(1).date(), QDate(2000, 1, 1));

    TRecordingClock other;
    // Installing hands back the clock it replaces; from here on, calls reach the new one and the
    // first stays at two.
    QCOMPARE(InstallSystemClock(&other), &clock);
    QVERIFY(SetSystemClock(utc));
    QCOMPARE(other.calls.size(), 1);
    QCOMPARE(clock.calls.size(), 2);
}

void tst_SystemServices::setSystemClockFailureGivesTheErrorText()
{
    clock.failWith = EPERM;
    QString error;
    QVERIFY(!SetSystemClock(QDateTime(QDate(2024, 3, 5), QTime(8, 0)), &error));
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EPERM)));
    QVERIFY(!SetSystemClock(QDateTime(QDate(2024, 3, 5), QTime(8, 0)))); // no text wanted
}

// The load is the larger of memory and swap use, in whole percent, with -1 when the memory total
// is missing or zero.
void tst_SystemServices::memoryLoadTakesTheLargerTerm_data()
{
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<int>("load");

    // Memory is (1000 - 250) / 1000 = 75 and swap 200 / 2000 = 10. MemAvailable counts and not
    // MemFree, which would give 90.
    QTest::newRow("memory fuller than swap")
        << QByteArray("MemTotal:       1000 kB\nMemFree:  100 kB\nMemAvailable:    250 kB\n"
                      "SwapTotal:      2000 kB\nSwapFree:       1800 kB\n")
        << 75;
    // Swap is 390 / 400 = 97.5, cut to 97 and not rounded.
    QTest::newRow("swap fuller than memory") << QByteArray(
        "MemTotal: 1000 kB\nMemAvailable: 900 kB\nSwapTotal: 400 kB\nSwapFree: 10 kB\n")
                                             << 97;
    // A swap total of 0 must not be divided by.
    QTest::newRow("no swap counts as 0")
        << QByteArray("MemTotal: 3000 kB\nMemAvailable: 2000 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n")
        << 33;
    QTest::newRow("swap lines missing")
        << QByteArray("MemTotal: 3000 kB\nMemAvailable: 2000 kB\n") << 33;
    QTest::newRow("older kernel without MemAvailable")
        << QByteArray("MemTotal: 1000 kB\nMemFree: 500 kB\n") << 50;
    QTest::newRow("total missing") << QByteArray("MemAvailable: 2000 kB\n") << -1;
    QTest::newRow("total zero") << QByteArray("MemTotal: 0 kB\nMemAvailable: 0 kB\n") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void tst_SystemServices::memoryLoadTakesTheLargerTerm()
{
    QFETCH(QByteArray, meminfo);
    QFETCH(int, load);
    QCOMPARE(MemoryLoadFromMeminfo(meminfo), load);
}

void tst_SystemServices::memoryLoadOfThisMachineIsAPercentage()
{
    const int load = MemoryLoadPercent();
    QVERIFY2(load > 0 && load <= 100, qPrintable(QString::number(load)));
}

// Drive types are numbers held as text: the local disk systems share 3, the network ones 4, and
// iso9660 and tmpfs have their own.
void tst_SystemServices::driveTypeFollowsTheFileSystem_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("drive");
    QTest::newRow("ext4") << QByteArray("ext4") << "3";
    QTest::newRow("xfs") << QByteArray("xfs") << "3";
    QTest::newRow("nfs4") << QByteArray("nfs4") << "4";
    QTest::newRow("cifs") << QByteArray("cifs") << "4";
    QTest::newRow("iso9660") << QByteArray("iso9660") << "5";
    QTest::newRow("tmpfs") << QByteArray("tmpfs") << "6";
}

void tst_SystemServices::driveTypeFollowsTheFileSystem()
{
    QFETCH(QByteArray, type);
    QFETCH(QString, drive);
    QCOMPARE(DriveTypeForFileSystem(type), drive);
}

// Runs on whatever the machine has mounted, so it checks form: a root ending in a slash that
// exists as a folder, a caption the root begins with, and a type that reads as a number.
void tst_SystemServices::logicalDiskRowsHaveRootCaptionAndType()
{
    for (const QStringList &row : ListLogicalDisks()) {
        QCOMPARE(row.size(), 3);
        QVERIFY2(row.at(0).endsWith(QLatin1Char('/')), qPrintable(row.join(QLatin1Char('|'))));
        QVERIFY(row.at(0).startsWith(row.at(1)));
        QVERIFY(QDir(row.at(0)).exists());
        bool numeric = false;
        row.at(2).toInt(&numeric);
        QVERIFY(numeric);
    }
}

QTEST_GUILESS_MAIN(tst_SystemServices)
#include "tst_systemservices.moc"
