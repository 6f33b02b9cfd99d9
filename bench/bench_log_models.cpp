// The log table models on a large stored log. On a database of KV_BENCH_LOG_ROWS rows (default
// 1,000,000) made by the log fixture: the SQL model's first screen (SetFilter plus the cells of
// the first 40 rows) and its scroll to the end (every page fetched, then the last 40 rows read),
// each beside the floor: the same columns, condition and order stepped through the SQLite C
// interface. Peak memory of each run is reported as peak_MB (the process's high-water mark,
// reset before the run). Also the in-memory model's filter and sort of 100,000 rows and the SQL
// model's LogCopy of 10,000 rows with photos.

#include <benchmark/benchmark.h>

#include "bench/benchsettings.h"

#include "logs/TLogTableModel.h"
#include "logs/TLogTableModelSQL.h"
#include "tests/support/logfixture/TLogFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Kestrova;
using namespace Kestrova::Database;
using namespace Kestrova::Utility;

namespace {

constexpr int kScreenRows = 40;
const QString kSerial = QStringLiteral("10000002");

TNVXSQLSettings Connection(const QString &file, const QString &name)
{
    TNVXSQLSettings connection;
    connection.SetType(TNVXSQLSettings::TypeSQLite);
    connection.SetConnectionName(name);
    connection.SetDatabaseName(file);
    return connection;
}

// A fixture database made once per size for the whole run.
struct TBenchLog
{
    TBenchLog(int rows, int photoEvery)
        : settings(std::make_shared<TBenchSettings>())
    {
        file = dir.path() + "/kvu.db";
        TKVDatabase database(settings, Connection(file, "Bench Fixture"));
        TLogFixtureOptions options;
        options.rows = rows;
        options.minutesApart = 1;
        options.photoEvery = photoEvery;
        QElapsedTimer timer;
        timer.start();
        error = database.Initialise(true).IsOk() ? TLogFixture::Generate(database, options)
                                                 : QString("initialise failed");
        std::fprintf(stderr, "fixture of %d rows made in %.1f s\n", rows, timer.elapsed() / 1000.0);
    }
    std::unique_ptr<TLogTableModelSQL> Model() const
    {
        return std::make_unique<TLogTableModelSQL>(Connection(file, "Bench Model"), settings,
                                                   nullptr);
    }

    QTemporaryDir dir;
    QString file;
    std::shared_ptr<TBenchSettings> settings;
    QString error;
};

int LargeRowCount()
{
    const QByteArray value = qgetenv("KV_BENCH_LOG_ROWS");
    return value.isEmpty() ? 1000000 : value.toInt();
}

const TBenchLog &LargeLog()
{
    static const TBenchLog log(LargeRowCount(), 20);
    return log;
}

double StatusMB(const char *key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// The high-water mark of the resident memory, reset to the current size, which start_MB reports:
// run one benchmark per process (--benchmark_filter) for a clean figure.
double PeakMemoryMB()
{
    return StatusMB("VmHWM:");
}

void ResetPeakMemory(benchmark::State &state)
{
    state.counters["start_MB"] = StatusMB("VmRSS:");
    const int clear = ::open("/proc/self/clear_refs", O_WRONLY);
    if (clear >= 0) {
        benchmark::DoNotOptimize(::write(clear, "5", 1));
        ::close(clear);
    }
}


// Every cell's text and the thumbnails, as a view painting the rows would ask.
void ReadRows(QAbstractItemModel *view, int first, int count)
{
    for (int r = first; r < first + count && r < view->rowCount(); ++r) {
        for (int c = 0; c < view->columnCount(); ++c) {
            const QModelIndex index = view->index(r, c);
            benchmark::DoNotOptimize(index.data(Qt::DisplayRole));
            benchmark::DoNotOptimize(index.data(Qt::DecorationRole));
        }
    }
}

// The model's view for filter "All Tests" on one kiosk, newest first.
void SelectTests(TLogTableModelSQL &model)
{
    model.Sort(0, Qt::DescendingOrder);
    model.SetFilter(0, kSerial, QDate(), QDate());
}

void ModelFirstScreen(benchmark::State &state)
{
    const TBenchLog &log = LargeLog();
    if (!log.error.isEmpty()) {
        state.SkipWithError(qPrintable(log.error));
        return;
    }
    ResetPeakMemory(state);
    for (auto _ : state) {
        const auto model = log.Model();
        SelectTests(*model);
        ReadRows(model->ViewModel(), 0, kScreenRows);
    }
    state.counters["peak_MB"] = PeakMemoryMB();
}

void ModelScrollToEnd(benchmark::State &state)
{
    const TBenchLog &log = LargeLog();
    if (!log.error.isEmpty()) {
        state.SkipWithError(qPrintable(log.error));
        return;
    }
    ResetPeakMemory(state);
    int rows = 0;
    for (auto _ : state) {
        const auto model = log.Model();
        SelectTests(*model);
        QAbstractItemModel *view = model->ViewModel();
        while (view->canFetchMore(QModelIndex())) {
            view->fetchMore(QModelIndex());
        }
        rows = view->rowCount();
        ReadRows(view, rows - kScreenRows, kScreenRows);
    }
    state.counters["rows"] = rows;
    state.counters["peak_MB"] = PeakMemoryMB();
}

// The floor: the same statement through the SQLite C interface, each column read as text.
void PlainQuery(benchmark::State &state, bool toEnd)
{
    const TBenchLog &log = LargeLog();
    if (!log.error.isEmpty()) {
        state.SkipWithError(qPrintable(log.error));
        return;
    }
    ResetPeakMemory(state);
    const QByteArray statement =
        "SELECT DeviceLogsID, DevicesID, recordNo, date, time, serial, type, outcome, result, "
        "firstName, lastName, imageName1, imageName2, imageName3, offsetFromUTC FROM DeviceLogs "
        "WHERE type <> 'MULTI' AND serial = ? AND (type LIKE '%test%' AND type NOT LIKE "
        "'%calibration%') ORDER BY date DESC, time DESC, DeviceLogsID DESC";
    int rows = 0;
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(log.file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db, statement.constData(), -1, &query, nullptr);
        const QByteArray serial = kSerial.toUtf8();
        sqlite3_bind_text(query, 1, serial.constData(), -1, SQLITE_TRANSIENT);
        rows = 0;
        while ((toEnd || rows < kScreenRows) && sqlite3_step(query) == SQLITE_ROW) {
            for (int c = 0; c < 15; ++c) {
                benchmark::DoNotOptimize(sqlite3_column_text(query, c));
            }
            ++rows;
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
    }
    state.counters["rows"] = rows;
    state.counters["peak_MB"] = PeakMemoryMB();
}

void PlainFirstScreen(benchmark::State &state)
{
    PlainQuery(state, false);
}

void PlainScrollToEnd(benchmark::State &state)
{
    PlainQuery(state, true);
}

TLog MemoryLog(int count)
{
    TLogFixtureOptions options;
    options.rows = count;
    options.minutesApart = 1;
    TLog log(kSerial);
    for (int i = 0; i < count; ++i) {
        const TLogFixture::TRow stored = TLogFixture::RowAt(i, options);
        TLogRow row(stored.recordNo);
        const QStringList fields{stored.date,      stored.time,          stored.serial,
                                 stored.type,      stored.outcome,       stored.result,
                                 stored.firstName, stored.lastName,      stored.imageNames[0],
                                 stored.imageNames[1], stored.imageNames[2], "0"};
        for (int c = 0; c < fields.size(); ++c) {
            row.SetColumn(c, fields.at(c));
        }
        row.Normalise();
        log.AppendRow(row);
    }
    return log;
}

void MemoryFilterAndSort(benchmark::State &state)
{
    const TLog log = MemoryLog(int(state.range(0)));
    TLogTableModel model(log, nullptr);
    int filter = 0;
    for (auto _ : state) {
        // Alternate filters so every run really filters again.
        model.SetFilter(filter, QString(), QDate(2023, 11, 2), QDate());
        model.Sort(filter == 0 ? 0 : 5, Qt::DescendingOrder);
        benchmark::DoNotOptimize(model.ViewModel()->rowCount());
        filter = filter == 0 ? 1 : 0;
    }
    state.counters["rows"] = double(state.range(0));
}

// Argument 1 set adds an index on DeviceImages.DeviceLogsID, which the schema lacks, to show
// what each photo query's scan of DeviceImages costs.
void ModelLogCopyWithPhotos(benchmark::State &state)
{
    static const TBenchLog plain(int(state.range(0)), 1);
    static const TBenchLog indexed(int(state.range(0)), 1);
    const TBenchLog &log = state.range(1) ? indexed : plain;
    if (!log.error.isEmpty()) {
        state.SkipWithError(qPrintable(log.error));
        return;
    }
    if (state.range(1)) {
        TKVDatabase database(log.settings, Connection(log.file, "Bench Index"));
        database.SQL().Execute("CREATE INDEX IF NOT EXISTS DeviceImages_Log_Index ON "
                               "DeviceImages (DeviceLogsID)");
    }
    ResetPeakMemory(state);
    int rows = 0;
    int photos = 0;
    for (auto _ : state) {
        const auto model = log.Model();
        model->SetFilter(3, QString(), QDate(), QDate());
        const std::unique_ptr<TLog> copy = model->LogCopy().log;
        rows = copy->Size();
        photos = 0;
        for (const TLogRow &row : *copy) {
            photos += int(row.ValidImages().size());
        }
    }
    state.counters["rows"] = rows;
    state.counters["photos"] = photos;
    state.counters["peak_MB"] = PeakMemoryMB();
}

} // namespace

BENCHMARK(ModelFirstScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFirstScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelScrollToEnd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlainScrollToEnd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MemoryFilterAndSort)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelLogCopyWithPhotos)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
