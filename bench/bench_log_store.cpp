// Storing downloaded logs: a full kiosk ring of 7,696 rows and a set of 100,000 rows, without
// photos, stored as the log synchronisation stores them (one transaction, rows in the kiosk's
// order, the bookmark moved at the end), beside the floor: a plain prepared-statement insert
// loop of the same rows into the same schema in one transaction. Prints rows/s of both and
// the ratio of the store to the floor. Also drops 40,000 stored rows without record numbers
// from a download of the same rows.

#include <benchmark/benchmark.h>

#include "bench/benchsettings.h"

#include "database/TKVDatabase.h"
#include "records/TLog.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace Kestrova;
using namespace Kestrova::Database;

namespace {

const QString kSerial = QStringLiteral("12345678");

// A new database file at the current version with one kiosk.
struct TBenchDatabase
{
    TBenchDatabase()
    {
        TNVXSQLSettings connection;
        connection.SetType(TNVXSQLSettings::TypeSQLite);
        connection.SetConnectionName("Bench");
        connection.SetDatabaseName(dir.path() + "/kvu.db");
        database = std::make_unique<TKVDatabase>(std::make_shared<TBenchSettings>(), connection);
        ready = database->Initialise(true).IsOk()
                && database->SQL()
                       .Execute("INSERT INTO Devices (serial, connected) VALUES (?, 0)", {kSerial})
                       .IsOk();
    }
    void Empty() { database->SQL().Execute("DELETE FROM DeviceLogs"); }

    QTemporaryDir dir;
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
        TLogRow row(QString("%1,%2,%3,%4,Normal Test,Test Successful,.0%5,%6,Smith")
                        .arg(i % TLogRecordNo::RingSize)
                        .arg(at.date().toString(Qt::ISODate), at.time().toString("HH:mm:ss"),
                             kSerial)
                        .arg(i % 90, 2, 10, QChar('0'))
                        .arg(1000 + i % 500));
        if (!numbered) {
            row.ClearRecordNo();
        }
        log.AppendRow(row);
    }
    return log;
}

void ReportRows(benchmark::State &state, int rows)
{
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * rows,
                                                  benchmark::Counter::kIsRate);
}

void StoreDownloadedLogs(benchmark::State &state)
{
    const int count = int(state.range(0));
    const TLog log = Rows(count);
    TBenchDatabase bench;
    if (!bench.ready) {
        state.SkipWithError("database set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        bench.Empty();
        state.ResumeTiming();
        if (!bench.database->SaveDownloadedLogs(log, true, true).IsOk()) {
            state.SkipWithError("store failed");
            return;
        }
    }
    ReportRows(state, count);
}

void PlainInsertLoop(benchmark::State &state)
{
    const int count = int(state.range(0));
    const TLog log = Rows(count);
    TBenchDatabase bench;
    if (!bench.ready) {
        state.SkipWithError("database set-up failed");
        return;
    }
    QSqlDatabase &db = *bench.database->SQL().Database();
    for (auto _ : state) {
        state.PauseTiming();
        bench.Empty();
        state.ResumeTiming();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare("INSERT INTO DeviceLogs (DevicesID,recordNo,date,time,serial,type,outcome,"
                       "result,firstName,lastName,imageName1,imageName2,imageName3,offsetFromUTC) "
                       "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        for (const TLogRow &row : log) {
            insert.bindValue(0, 1);
            insert.bindValue(1, row.RecordNo().Value());
            for (int column = 0; column <= TLogRow::ImageName3Column; ++column) {
                insert.bindValue(2 + column, row.Column(column));
            }
            insert.bindValue(13, row.OffsetFromUtc());
            if (!insert.exec()) {
                state.SkipWithError("insert failed");
                db.rollback();
                return;
            }
        }
        db.commit();
    }
    ReportRows(state, count);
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
    ReportRows(state, count);
}

BENCHMARK(RemoveStoredUnnumberedLogs)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreDownloadedLogs)->Arg(TLogRecordNo::RingSize)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainInsertLoop)->Arg(TLogRecordNo::RingSize)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keeps the rows/s of every run, by row count, to print the ratios at the end.
class TRateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto rate = run.counters.find("rows/s");
            if (run.error_occurred || rate == run.counters.end()) {
                continue;
            }
            const std::string name = run.benchmark_name();
            const std::string rows = name.substr(name.find('/') + 1);
            if (name.rfind("Store", 0) == 0) {
                store[rows] = rate->second.value;
            } else if (name.rfind("Plain", 0) == 0) {
                floor[rows] = rate->second.value;
            }
        }
    }
    void PrintRatios() const
    {
        for (const auto &entry : store) {
            const auto plain = floor.find(entry.first);
            if (plain == floor.end() || plain->second <= 0) {
                continue;
            }
            std::printf("%s rows: store %.0f rows/s, floor %.0f rows/s, store/floor %.2f\n",
                        entry.first.c_str(), entry.second, plain->second,
                        entry.second / plain->second);
        }
    }

private:
    std::map<std::string, double> store;
    std::map<std::string, double> floor;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
