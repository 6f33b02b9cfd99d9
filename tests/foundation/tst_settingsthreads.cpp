/*
 * Uses one settings object, and then one protector, from two threads at once and checks that each
 * value read is one that was written whole. In the first test a second thread writes connections
 * while the main thread writes units, passwords and styles, and each reads what the other writes.
 * Faults are collected during the run and judged after the join. The second test races two first
 * uses of an empty key folder and then opens both results.
 */
#include "foundation/TKVUSettings.h"
#include "foundation/TProtectedValue.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using Kestrova::TKVUSettings;
using Kestrova::TProtectedValue;

namespace {

TNVXSQLSettings Connection(int type, const QString &name, const QString &database,
                           const QString &password)
{
    TNVXSQLSettings record;
    record.SetType(type);
    record.SetConnectionName(name);
    record.SetDatabaseName(database);
    record.SetPassword(password);
    return record;
}

// Faults seen by either thread, reported once both are done.
class Faults
{
public:
    // Called from both threads. A good result returns before the lock, so the usual case does not
    // make the threads wait for each other and hide a race.
    void Check(bool good, const QString &what)
    {
        if (good)
            return;
        const std::lock_guard<std::mutex> lock(mutex);
        // Keeps the first ten texts so that the report stays readable; the count goes on.
        if (seen.size() < 10)
            seen << what;
        ++count;
    }
    // Takes no lock, and neither does Count(), so both may be called only after the other thread
    // has been joined.
    QString Report() const
    {
        return QStringLiteral("%1 faults, first: %2")
            .arg(count)
            .arg(seen.join(QStringLiteral("; ")));
    }
    int Count() const { return count; }

private:
    std::mutex mutex;
    QStringList seen;
    int count = 0;
};

} // namespace

class TestSettingsThreads : public QObject
{
    Q_OBJECT

private slots:
    void readsAndWritesFromTwoThreadsKeepEveryValue();
    void threadsMakingTheKeyAtOnceShareOneKey();
};

// The communication thread writes the connection records while the GUI thread reads them and
// writes other keys; neither may ever read a value of the other's group or half a record.
void TestSettingsThreads::readsAndWritesFromTwoThreadsKeepEveryValue()
{
    QTemporaryDir dir;
    const QString setup = dir.path() + QStringLiteral("/setup/");
    const QString user = dir.path() + QStringLiteral("/docs");
    auto settings = std::make_shared<TKVUSettings>(setup + QStringLiteral("KestrovaUtility.ini"),
                                                   setup, user);
    const TNVXSQLSettings office
        = Connection(TNVXSQLSettings::TypeMSSqlServer, QStringLiteral("Office"),
                     QStringLiteral("kvu"), QStringLiteral("Db-Secret"));
    const TNVXSQLSettings local = Connection(TNVXSQLSettings::TypeSQLite, QStringLiteral("Local"),
                                             setup + QStringLiteral("kvu.db"), QString());
    // The lists differ in length and content, so a mixture of the two equals neither.
    const TNVXSQLSettingsList both = {office, local};
    const TNVXSQLSettingsList one = {local};
    // Valid values are stored before the threads start, since the first reads may come before the
    // first concurrent write.
    settings->SetDatabase(local);
    settings->SetDatabaseList(one);
    settings->SetUnitsOfMeasure(TUnitsOfMeasure(3));
    QVERIFY(settings->SetPassword(1111));
    const QString logs = settings->LogsPath();
    QCOMPARE(logs, user + QStringLiteral("/Logs"));
    // Both style sheets are recorded while a single thread runs; later reads must match one of the
    // two exactly.
    settings->SetTouchStyle(true);
    settings->LoadFontsAndStyleSheet();
    const QString touchSheet = settings->StyleSheet();
    settings->SetTouchStyle(false);
    settings->LoadFontsAndStyleSheet();
    const QString normalSheet = settings->StyleSheet();

    constexpr int Rounds = 300;
    Faults faults;
    std::atomic<bool> done{false};
    // The lambda uses this function's locals by reference, so they must outlive the thread. No
    // QVERIFY may stand before the join: it would return early and destroy a thread still running,
    // which ends the program.
    std::thread communication([&] {
        for (int i = 0; i < Rounds; ++i) {
            // Even rounds write the local connection and the short list, odd rounds the office one
            // and the long list.
            settings->SetDatabase(i % 2 ? office : local);
            settings->SetDatabaseList(i % 2 ? both : one);
            const int unit = settings->UnitsOfMeasure().ToInt();
            // The other thread writes only 3 and 5, so another number would be a foreign or broken
            // value.
            faults.Check(unit == 3 || unit == 5, QStringLiteral("unit %1").arg(unit));
            faults.Check(settings->LogsPath() == logs,
                         QStringLiteral("logs folder %1").arg(settings->LogsPath()));
            int password = 0;
            QString error;
            faults.Check(settings->Password(password, &error)
                             && (password == 1111 || password == 2222),
                         QStringLiteral("password %1 %2").arg(password).arg(error));
            faults.Check(settings->LocalNow().isValid(), QStringLiteral("no current time"));
            const QString sheet = settings->StyleSheet();
            faults.Check(sheet == normalSheet || sheet == touchSheet,
                         QStringLiteral("style sheet"));
        }
        done = true;
    });

    int round = 0;
    // Runs for as long as the other thread does, so the number of rounds here varies. Odd rounds
    // write 5 and 2222, even ones 3 and 1111.
    while (!done) {
        ++round;
        settings->SetUnitsOfMeasure(TUnitsOfMeasure(round % 2 ? 5 : 3));
        faults.Check(settings->SetPassword(round % 2 ? 2222 : 1111),
                     QStringLiteral("password not saved"));
        settings->SetIPAddresses({QStringLiteral("10.0.0.%1").arg(round % 7)});
        settings->SetTouchStyle(round % 2);
        settings->LoadFontsAndStyleSheet();
        const TNVXSQLSettings db = settings->Database();
        // Comparing the whole record catches one with fields from both connections, such as the
        // office name with the local database.
        faults.Check(db == office || db == local,
                     QStringLiteral("connection %1").arg(db.DisplayName()));
        faults.Check(db.PasswordError().isEmpty(), db.PasswordError());
        const TNVXSQLSettingsList list = settings->DatabaseList();
        faults.Check(list == both || list == one, QStringLiteral("list of %1").arg(list.size()));
        // Neither thread sets this value, so a change would mean that a write or read went to the
        // wrong place.
        faults.Check(settings->ConnectionMethod() == QLatin1String("USB"),
                     settings->ConnectionMethod());
        // The object's own thread writes the file meanwhile.
        QCoreApplication::processEvents();
    }
    // From here on one thread is left, and the fault list can be read without the lock.
    communication.join();
    QVERIFY2(faults.Count() == 0, qPrintable(faults.Report()));

    // Both threads' last values reach the file.
    settings->SetUnitsOfMeasure(TUnitsOfMeasure(5));
    const TNVXSQLSettings last = settings->Database();
    // The last round is 299, which is odd, so the office connection is expected.
    QCOMPARE(last, (Rounds - 1) % 2 ? office : local);
    // Drops the only owner, so the first object is gone before the second one reads the same file.
    settings.reset();
    TKVUSettings again(setup + QStringLiteral("KestrovaUtility.ini"), setup, user);
    QCOMPARE(again.Database(), last);
    QCOMPARE(again.UnitsOfMeasure().ToInt(), 5);
}

// The first values protected at once from two threads end up under one key that opens both.
void TestSettingsThreads::threadsMakingTheKeyAtOnceShareOneKey()
{
    // Whether the threads collide is a matter of timing, so the race is repeated, each time in a
    // new folder without a key.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTemporaryDir dir;
        const TProtectedValue protector(dir.path() + QStringLiteral("/setup/keys"));
        QString first;
        QString second;
        bool firstMade = false;
        bool secondMade = false;
        std::atomic<int> ready{0};
        auto protect = [&](const QString &plain, QString &stored, bool &made) {
            // Each thread reports in and spins until the other has arrived, so that both calls to
            // Protect start as close together as possible.
            ++ready;
            while (ready < 2) {
            }
            made = protector.Protect(plain, stored);
        };
        std::thread other([&] { protect(QStringLiteral("first"), first, firstMade); });
        protect(QStringLiteral("second"), second, secondMade);
        other.join();
        // The results are plain variables written by two threads; they may be read here because
        // the join has finished.
        QVERIFY(firstMade && secondMade);
        QString plain;
        // Had each thread kept a key of its own, one of these two values could not be opened with
        // the key left in the folder.
        QVERIFY(protector.Unprotect(first, plain));
        QCOMPARE(plain, QStringLiteral("first"));
        QVERIFY(protector.Unprotect(second, plain));
        QCOMPARE(plain, QStringLiteral("second"));
    }
}

// The QCoreApplication made here is what processEvents() in the first test works on.
QTEST_GUILESS_MAIN(TestSettingsThreads)
#include "tst_settingsthreads.moc"
