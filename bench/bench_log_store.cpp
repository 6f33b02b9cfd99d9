// Storing downloaded logs: a full kiosk ring of 7,696 rows and a set of 100,000 rows, without
// photos, stored as the log synchronisation stores them (SaveDownloadedLogs: one transaction,
// rows in the kiosk's order, the bookmark moved at the end).
//
// Goal: the store's rate at least 0.6 of its floor's. Floor: a raw SQLite C interface insert
// loop of the same rows with the same values (offsets from UTC worked out beforehand) into the
// same file, on a connection kept open like the program's, with the same durability: the
// program's WAL journal and synchronous setting, foreign keys on, one exclusive transaction
// committed at the end. Store and floor take turns in each run, each on an emptied table and
// an emptied write-ahead log; the ratio is of their CPU times, commit included (the wall
// times, which also hold the same waits for the disk, are shown beside them).
//
// Also shown: dropping 40,000 stored rows without record numbers from a download of the same
// rows (RemoveStoredLogs).

#include <benchmark/benchmark.h>

#include "bench/benchratio.h"
#include "bench/benchsettings.h"

#include "database/TKVDatabase.h"
#include "records/TLog.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>
#include <string>

using namespace Kestrova;
using namespace Kestrova::Database;

namespace {

const QString kSerial = QStringLiteral("12345678");
const int kRuns = BenchRuns(5);

// A new database file at the current version with one kiosk.
struct TBenchDatabase
{
    TBenchDatabase()
    {
        TNVXSQLSettings connection;
        connection.SetType(TNVXSQLSettings::TypeSQLite);
        connection.SetConnectionName("Bench");
        connection.SetDatabaseName(dir.path() + "/kvu.db");
        settings = std::make_shared<TBenchSettings>();
        database = std::make_unique<TKVDatabase>(settings, connection);
        ready = database->Initialise(true).IsOk()
                && database->SQL()
                       .Execute("INSERT INTO Devices (serial, connected) VALUES (?, 0)", {kSerial})
                       .IsOk();
    }
    // No rows, and the write-ahead log folded into the file, so that each run starts alike.
    [[nodiscard]] bool Empty()
    {
        return database->SQL().Execute("DELETE FROM DeviceLogs").IsOk()
               && database->SQL().Execute("PRAGMA wal_checkpoint(TRUNCATE)").IsOk();
    }
    QString File() const { return dir.path() + "/kvu.db"; }

    QTemporaryDir dir;
    std::shared_ptr<TBenchSettings> settings;
    std::unique_ptr<TKVDatabase> database;
    bool ready = false;
};

// Test rows a minute apart, numbered round the kiosk's ring, in the kiosk's order; without
// numbers they are rows of a log read from a file.
TLog Rows(int count, bool numbered = true)
{
    TLog log(kSerial);
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        const QDateTime at = start.addSecs(60 * i);
        TLogRow row(
            QString("%1,%2,%3,%4,Normal Test,Test Successful,.0%5,%6,Smith")
                .arg(i % TLogRecordNo::RingSize)
                .arg(at.date().toString(Qt::ISODate), at.time().toString("HH:mm:ss"), kSerial)
                .arg(i % 90, 2, 10, QChar('0'))
                .arg(1000 + i % 500));
        if (!numbered) {
            row.ClearRecordNo();
        }
        log.AppendRow(row);
    }
    return log;
}

// The floor: the rows as the store writes them, through the SQLite C interface, on a
// connection of its own that stays open from run to run, as the program's does.
class TRawInserter
{
public:
    explicit TRawInserter(const QString &file)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK) {
            return;
        }
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
        ready = sqlite3_prepare_v2(db,
                                   "INSERT INTO DeviceLogs (DevicesID,recordNo,date,time,serial,"
                                   "type,outcome,result,firstName,lastName,imageName1,imageName2,"
                                   "imageName3,offsetFromUTC) VALUES "
                                   "(?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                                   -1, &insert, nullptr)
                == SQLITE_OK;
    }
    ~TRawInserter()
    {
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    void Empty()
    {
        sqlite3_exec(db, "DELETE FROM DeviceLogs; PRAGMA wal_checkpoint(TRUNCATE);", nullptr,
                     nullptr, nullptr);
    }
    bool Insert(const TLog &rows)
    {
        bool ok = ready
                  && sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr)
                         == SQLITE_OK;
        for (auto row = rows.begin(); ok && row != rows.end(); ++row) {
            sqlite3_bind_int64(insert, 1, 1);
            sqlite3_bind_int(insert, 2, row->RecordNo().Value());
            for (int column = 0; column <= TLogRow::ImageName3Column; ++column) {
                const QByteArray text = row->Column(column).toUtf8();
                sqlite3_bind_text(insert, 3 + column, text.constData(), text.size(),
                                  SQLITE_TRANSIENT);
            }
            sqlite3_bind_int(insert, 14, row->OffsetFromUtc());
            ok = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
        }
        return sqlite3_exec(db, ok ? "COMMIT TRANSACTION;" : "ROLLBACK TRANSACTION;", nullptr,
                            nullptr, nullptr)
                   == SQLITE_OK
               && ok;
    }

private:
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    bool ready = false;
};

void StoreAgainstRawLoop(benchmark::State &state)
{
    const int count = int(state.range(0));
    const TLog log = Rows(count);
    TBenchDatabase bench;
    if (!bench.ready) {
        state.SkipWithError("database set-up failed");
        return;
    }
    // The floor writes the offsets the store works out.
    TLog stored = log;
    stored.ApplyTimeZone(bench.settings->TimeZone());
    TRawInserter raw(bench.File());
    // Once each before the runs, so that no run pays for a first use.
    if (!bench.Empty() || !bench.database->SaveDownloadedLogs(log, true, true).IsOk()) {
        state.SkipWithError("the store failed");
        return;
    }
    raw.Empty();
    raw.Insert(stored);
    for (auto _ : state) {
        // Each emptied through the connection that writes next, whose cache then holds the file.
        if (!bench.Empty()) {
            state.SkipWithError("emptying the database failed");
            return;
        }
        const double storeStart = WallSeconds();
        const double storeCpuStart = ThreadCpuSeconds();
        const bool storeOk = bench.database->SaveDownloadedLogs(log, true, true).IsOk();
        const double storeCpu = ThreadCpuSeconds() - storeCpuStart;
        const double storeTime = WallSeconds() - storeStart;
        raw.Empty();
        const double floorStart = WallSeconds();
        const double floorCpuStart = ThreadCpuSeconds();
        const bool floorOk = raw.Insert(stored);
        const double floorCpu = ThreadCpuSeconds() - floorCpuStart;
        const double floorTime = WallSeconds() - floorStart;
        if (!storeOk || !floorOk) {
            state.SkipWithError(storeOk ? "raw insert failed" : "store failed");
            return;
        }
        TBenchGoals::Add("store of " + std::to_string(count)
                             + " rows (store rate / raw C insert rate, CPU)",
                         floorCpu / storeCpu, 0.6, false);
        state.counters["store_ms"] = storeTime * 1000;
        state.counters["floor_ms"] = floorTime * 1000;
        state.counters["store_cpu_ms"] = storeCpu * 1000;
        state.counters["floor_cpu_ms"] = floorCpu * 1000;
    }
}

// Dropping the rows already stored from a download of rows without record numbers, all of them
// stored: each row must be found among the stored ones by its date and time alone.
void RemoveStoredUnnumberedLogs(benchmark::State &state)
{
    const int count = int(state.range(0));
    const TLog log = Rows(count, false);
    TBenchDatabase bench;
    if (!bench.ready || !bench.database->SaveDownloadedLogs(log, true, true).IsOk()) {
        state.SkipWithError("database set-up failed");
        return;
    }
    for (auto _ : state) {
        TLog download = log;
        if (!bench.database->RemoveStoredLogs(download).IsOk() || download.Size() != 0) {
            state.SkipWithError("stored rows were not removed");
            return;
        }
    }
    state.counters["rows/s"]
        = benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(StoreAgainstRawLoop)
    ->Arg(TLogRecordNo::RingSize)
    ->Arg(100000)
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RemoveStoredUnnumberedLogs)->Arg(40000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return RunBenchmarksAndGoals(&argc, argv);
}
