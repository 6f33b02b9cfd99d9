/*
 * Checks the process-wide registry through which settings, database and communications thread are
 * shared as shared pointers. The connection manager is not stored by these tests: it is reached
 * through the stored thread. Ownership is observed from outside, by reference counts and a weak
 * pointer. Since the registry outlives a single test, it is emptied before and after each one.
 */
#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/singletonregistry.h"
#include "database/TKVDatabase.h"
#include "foundation/TKVUSettings.h"
#include "tests/support/patience.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Kestrova;

namespace {

// Settings over an INI file in a temporary folder, never the user's own.
struct TempSettings
{
    // The folder is deleted with this struct, so the tests declare it before the settings made
    // from it.
    QTemporaryDir dir;
    std::shared_ptr<TKVUSettings> Make() const
    {
        return std::make_shared<TKVUSettings>(dir.path() + "/setup/KestrovaUtility.ini",
                                              dir.path() + "/setup/", dir.path() + "/docs");
    }
};

} // namespace

class TestSingletonRegistry : public QObject
{
    Q_OBJECT

private slots:
    // Assigning an empty registry drops the references it held.
    void init() { SingletonRegistry() = TSingletonRegistry(); }
    void cleanup() { SingletonRegistry() = TSingletonRegistry(); }

    void answersEmptyPointersBeforeAnythingIsStored();
    void storingTheSamePointerAgainKeepsItsCount();
    void aHeldCopyOutlivesTheRelease();
    void handsOutTheManagerOnlyWhileTheStoredThreadPublishesOne();
};

void TestSingletonRegistry::answersEmptyPointersBeforeAnythingIsStored()
{
    QVERIFY(!GetSettings());
    QVERIFY(!GetDatabase());
    QVERIFY(!GetCommsThread());
    // No thread stored: an empty manager, not a crash.
    QVERIFY(!GetCommsManager());
}

void TestSingletonRegistry::storingTheSamePointerAgainKeepsItsCount()
{
    TempSettings folders;
    const std::shared_ptr<TKVUSettings> settings = folders.Make();
    // Without a connection, as start-up creates it.
    const auto database = std::make_shared<Database::TKVDatabase>(settings, TNVXSQLSettings());
    const auto thread = std::make_shared<TCommsThread>(settings);

    SetSettings(settings);
    SetDatabase(database);
    SetCommsThread(thread);
    // Baselines taken after the first store, so they include the registry's own reference. Fixed
    // numbers would not do, as the database and the thread were given the settings too.
    const long settingsCount = settings.use_count();
    const long databaseCount = database.use_count();
    const long threadCount = thread.use_count();

    SetSettings(settings);
    SetDatabase(database);
    SetCommsThread(thread);
    QCOMPARE(settings.use_count(), settingsCount);
    QCOMPARE(database.use_count(), databaseCount);
    QCOMPARE(thread.use_count(), threadCount);
    QCOMPARE(GetSettings(), settings);
    QCOMPARE(GetDatabase(), database);
    QCOMPARE(GetCommsThread(), thread);

    // Replacing releases the registry's reference to the old object.
    SetSettings(folders.Make());
    // Make returns a new object, so just the registry's reference goes: a count of 2 would become
    // 1.
    QCOMPARE(settings.use_count(), settingsCount - 1);
}

void TestSingletonRegistry::aHeldCopyOutlivesTheRelease()
{
    TempSettings folders;
    SetSettings(folders.Make());
    std::shared_ptr<TKVUSettings> held = GetSettings();
    // Watches the object without adding to its count.
    const std::weak_ptr<TKVUSettings> watch = held;
    held->SetSerialPort("COM7");

    SingletonRegistry() = TSingletonRegistry();
    QVERIFY(!GetSettings());
    // The test's copy is now the sole owner; 1L matches the long that use_count returns.
    QCOMPARE(held.use_count(), 1L);
    QCOMPARE(held->SerialPort(), QString("COM7"));

    held.reset();
    // Expiry shows that no hidden copy kept the settings alive.
    QVERIFY(watch.expired());
}

void TestSingletonRegistry::handsOutTheManagerOnlyWhileTheStoredThreadPublishesOne()
{
    const auto thread = std::make_shared<TCommsThread>(nullptr);
    SetCommsThread(thread);
    QVERIFY(!GetCommsManager()); // stored, not yet running

    // Connected before the start, or the signal could be missed.
    QSignalSpy created(thread.get(), &TCommsThread::CommsManagerCreated);
    thread->start();
    // The signal may already have arrived, and wait answers just to a new one, so the count is
    // tested first.
    QVERIFY(created.count() == 1 || created.wait(KestrovaTest::Patient(5000)));
    const std::shared_ptr<TCommsConnectionManager> manager = GetCommsManager();
    QVERIFY(manager);
    QCOMPARE(manager, thread->Manager());
    QCOMPARE(manager->thread(), static_cast<QThread *>(thread.get()));

    thread->quit();
    // quit merely asks the event loop to end; waiting makes the next check certain to follow the
    // thread's finish.
    QVERIFY(thread->wait(KestrovaTest::Patient(5000)));
    // Empty although the thread is still stored and the test still holds the manager.
    QVERIFY(!GetCommsManager());
}

QTEST_GUILESS_MAIN(TestSingletonRegistry)
#include "tst_singletonregistry.moc"
