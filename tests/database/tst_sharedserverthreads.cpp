#include "database/TKVDatabase.h"
#include "database/schemaupgrade.h"

#include "recordingserver.h"
#include "tests/support/databasefixture.h"

#include <QSemaphore>
#include <QSqlDatabase>
#include <QtTest>

#include <functional>
#include <thread>

using namespace Kestrova;
using namespace Kestrova::Database;

// Two copies of the program on one SQL Server database at the same moment, each on a thread of
// its own with its own connection: the one that comes second waits for the first one's locks
// and uses what it made, in whatever order their statements meet.
class TestSharedServerThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void secondCopyFindsTheStepDone();
    void twoFirstStartsAtOnceMakeOneSchemaAndOneLocation();
    void twoStartsOnADatabaseWithoutLocationsAddOne();

private:
    // Once the first copy (this thread) has sent the statement, starts the work as the second
    // copy on a thread of its own and holds the first there until the second waits for its
    // locks or is done without: the moment the two meet. Join ends it.
    void MeetAfter(const QRegularExpression &statement, const std::function<void()> &work);
    void Join();

    TServerModel &Model() { return TRecordingServer::Instance().model; }

    std::shared_ptr<TTestSettings> firstSettings;
    std::shared_ptr<TTestSettings> secondSettings;
    QSemaphore secondMet;
    bool started = false;
    bool waitedForFirst = false;
    // What the second copy sent, read once it is joined.
    QStringList secondSent;
    std::thread second;
    QThread *mainThread = nullptr;
};

void TestSharedServerThreads::initTestCase()
{
    QSqlDatabase::registerSqlDriver("QODBC", new QSqlDriverCreator<TRecordingDriver>);
    mainThread = QThread::currentThread();
}

void TestSharedServerThreads::init()
{
    TRecordingServer::Reset();
    Model().caseSensitive = true;
    // Made here: a settings object sets the program's clock for every thread.
    firstSettings = std::make_shared<TTestSettings>();
    secondSettings = std::make_shared<TTestSettings>();
    secondMet.acquire(secondMet.available());
    started = false;
    waitedForFirst = false;
    secondSent.clear();
}

void TestSharedServerThreads::MeetAfter(const QRegularExpression &statement,
                                        const std::function<void()> &work)
{
    TRecordingServer &server = TRecordingServer::Instance();
    server.onWait = [this](int, int holder) {
        // Called with the server locked, on the second copy's thread.
        if (TRecordingServer::Instance().sessions.value(holder).thread == mainThread) {
            waitedForFirst = true;
            secondMet.release();
        }
    };
    server.afterStatement = [this, statement, work](int, const QString &sent) {
        if (QThread::currentThread() != mainThread) {
            secondSent << sent;
            return;
        }
        if (started || !statement.match(sent).hasMatch()) {
            return;
        }
        started = true;
        second = std::thread([this, work] {
            work();
            // Done without meeting the first copy's locks: the first goes on all the same.
            secondMet.release();
        });
        QVERIFY2(secondMet.tryAcquire(1, 30000 * KestrovaTest::Patience()),
                 "the second copy neither waited for the first nor ended");
    };
}

void TestSharedServerThreads::Join()
{
    if (second.joinable()) {
        second.join();
    }
    TRecordingServer::Instance().afterStatement = nullptr;
    TRecordingServer::Instance().onWait = nullptr;
}

// A second copy that reads the older version while the first is upgrading waits on the
// version's lock, then finds the step done and does nothing.
void TestSharedServerThreads::secondCopyFindsTheStepDone()
{
    TKVDatabase first(firstSettings, RecordingServerSettings());
    QVERIFY(CreateFirstSchema(first).IsOk());
    for (int version = 2; version <= 14; ++version) {
        QVERIFY(UpgradeSchemaStep(first, version).IsOk());
    }

    // The second copy's step begins once the first one's has read the version.
    TNVXSQLResult secondStep;
    MeetAfter(QRegularExpression("^SELECT dbVersion FROM Info"), [&] {
        TKVDatabase copy(secondSettings, RecordingServerSettings());
        secondStep = UpgradeSchemaStep(copy, 15);
    });
    const TNVXSQLResult firstStep = UpgradeSchemaStep(first, 15);
    Join();

    QVERIFY2(firstStep.IsOk(), qPrintable(firstStep.ErrorText()));
    QVERIFY2(secondStep.IsOk(), qPrintable(secondStep.ErrorText()));
    QVERIFY(waitedForFirst);
    // Its step read the version, found 15, and changed nothing.
    QCOMPARE(secondSent.filter(QRegularExpression("^(CREATE|ALTER|UPDATE|INSERT)")), QStringList());
    QVERIFY(secondSent.contains("SELECT dbVersion FROM Info WITH (UPDLOCK, HOLDLOCK)"));
    QCOMPARE(TRecordingServer::Instance().StoredVersion(), 15);
    QCOMPARE(TRecordingServer::Instance().unmodelled, QStringList());
}

// Two copies start at the same moment on an empty database: the second meets the first one's
// new tables, waits for them, and goes on with the schema the first made; one location is
// added.
void TestSharedServerThreads::twoFirstStartsAtOnceMakeOneSchemaAndOneLocation()
{
    // The second copy starts once the first has made its first table, before its Info table.
    TNVXSQLResult secondStart;
    MeetAfter(QRegularExpression("^CREATE TABLE Devices "), [&] {
        TKVDatabase copy(secondSettings, RecordingServerSettings());
        secondStart = copy.Initialise(false);
    });
    TKVDatabase first(firstSettings, RecordingServerSettings());
    const TNVXSQLResult firstStart = first.Initialise(false);
    Join();

    QVERIFY2(firstStart.IsOk(), qPrintable(firstStart.ErrorText()));
    QVERIFY2(secondStart.IsOk(), qPrintable(secondStart.ErrorText()));
    QVERIFY(waitedForFirst);
    QCOMPARE(TRecordingServer::Instance().StoredVersion(), TKVDatabase::CurrentVersion);
    QCOMPARE(Model().Table("Info")->rows.size(), 1);
    const TServerTable &locations = *Model().Table("Location");
    QCOMPARE(locations.rows.size(), 1);
    QCOMPARE(locations.rows.first().value("name").toString(), QString("Default Location"));
    QCOMPARE(TRecordingServer::Instance().unmodelled, QStringList());
}

// Two copies start at the same moment on a database without locations: the second waits for the
// first one's look at the locations to end, and finds the location it added.
void TestSharedServerThreads::twoStartsOnADatabaseWithoutLocationsAddOne()
{
    {
        TKVDatabase made(firstSettings, RecordingServerSettings());
        QVERIFY(made.Initialise(false).IsOk());
    }
    Model().Table("Location")->rows.clear();

    // The second copy starts once the first has found no location, before it adds one.
    TNVXSQLResult secondStart;
    MeetAfter(QRegularExpression("^SELECT .* FROM Location ORDER BY name$"), [&] {
        TKVDatabase copy(secondSettings, RecordingServerSettings());
        secondStart = copy.Initialise(false);
    });
    TKVDatabase first(firstSettings, RecordingServerSettings());
    const TNVXSQLResult firstStart = first.Initialise(false);
    Join();

    QVERIFY2(firstStart.IsOk(), qPrintable(firstStart.ErrorText()));
    QVERIFY2(secondStart.IsOk(), qPrintable(secondStart.ErrorText()));
    QCOMPARE(Model().Table("Location")->rows.size(), 1);
    QVERIFY(waitedForFirst);
    QCOMPARE(TRecordingServer::Instance().unmodelled, QStringList());
}

QTEST_GUILESS_MAIN(TestSharedServerThreads)
#include "tst_sharedserverthreads.moc"
