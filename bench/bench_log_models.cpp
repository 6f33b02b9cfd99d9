// The log table models on large stored logs.
//
// Goals, each a ratio of the SQL model's CPU time to its floor's, taken in the same run:
// - First screen of one kiosk's logs ("All Tests", newest first) at KV_BENCH_LOG_ROWS rows
//   (default 1,000,000), for a kiosk holding 15 % of them and for one holding all: a new model,
//   its filter, and the text and thumbnails of the first 40 rows. Floor: the same first page
//   (the page of rows the model reads first, same condition and order) read through the SQLite
//   C interface on the same file, each column as text, then the photos those rows name, read
//   and checked as images as the model checks them. Also the wall time of the first screen.
// - Export of 10,000 rows with photos (the SQL model's LogCopy under "Everything"). Floor: the
//   same rows and their photos read through the SQLite C interface in one join, each photo
//   checked as an image once, as the copy checks it.
// Also shown without goals: the SQL model's scroll to the end of one kiosk's logs beside the
// same statement stepped through the C interface, and the in-memory model's filter and sort of
// 100,000 rows.

#include <benchmark/benchmark.h>

#include "bench/benchratio.h"
#include "bench/benchsettings.h"

#include "foundation/sharedfunctions.h"
#include "logs/TLogRecordPages.h"
#include "logs/TLogTableModel.h"
#include "logs/TLogTableModelSQL.h"
#include "tests/support/logfixture/TLogFixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

using namespace Kestrova;
using namespace Kestrova::Database;
using namespace Kestrova::Utility;

namespace {

constexpr int kScreenRows = 40;
const int kRuns = BenchRuns(5);
const QString kSerial = QStringLiteral("10000002");
const char *const kTestsCondition
    = "type <> 'MULTI' AND serial = ? AND (type LIKE '%test%' AND type NOT LIKE '%calibration%')";
const char *const kFields
    = "DeviceLogsID, DevicesID, recordNo, date, time, serial, type, outcome, result, firstName, "
      "lastName, imageName1, imageName2, imageName3, offsetFromUTC";

TNVXSQLSettings Connection(const QString &file, const QString &name)
{
    TNVXSQLSettings connection;
    connection.SetType(TNVXSQLSettings::TypeSQLite);
    connection.SetConnectionName(name);
    connection.SetDatabaseName(file);
    return connection;
}

// A fixture database made once for the whole run.
struct TBenchLog
{
    TBenchLog(int rows, int photoEvery, const QStringList &serials)
        : settings(std::make_shared<TBenchSettings>())
    {
        file = dir.path() + "/kvu.db";
        TKVDatabase database(settings, Connection(file, "Bench Fixture"));
        TLogFixtureOptions options;
        options.rows = rows;
        options.minutesApart = 1;
        options.photoEvery = photoEvery;
        options.serials = serials;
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

// Twenty kiosks in turn, three of the twenty turns the measured kiosk's: 15 % of the rows.
const TBenchLog &SharedLog()
{
    static const TBenchLog log(LargeRowCount(), 20, [] {
        QStringList serials;
        for (int i = 0; i < 20; ++i) {
            serials << (i % 7 == 0 ? kSerial : QString::number(20000000 + i));
        }
        return serials;
    }());
    return log;
}

const TBenchLog &SingleKioskLog()
{
    static const TBenchLog log(LargeRowCount(), 20, QStringList{kSerial});
    return log;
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

sqlite3 *OpenRaw(const QString &file)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    return db;
}

bool NamesPhoto(const unsigned char *name)
{
    return name && *name && qstrcmp(reinterpret_cast<const char *>(name), "IM_None") != 0;
}

// Reads the photos of the rows through the statement given (its rows: key, number, name,
// bytes), checking each as an image; the number of valid photos.
int ReadPhotos(sqlite3_stmt *query, int firstColumn)
{
    int valid = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
        const int size = sqlite3_column_bytes(query, firstColumn + 3);
        const QByteArray bytes = QByteArray::fromRawData(
            static_cast<const char *>(sqlite3_column_blob(query, firstColumn + 3)), size);
        benchmark::DoNotOptimize(sqlite3_column_text(query, firstColumn + 2));
        valid += IsImageDataValid(bytes) ? 1 : 0;
    }
    return valid;
}

// The floor of the first screen: the model's first page and the photos its rows name.
int RawFirstPage(const QString &file)
{
    sqlite3 *db = OpenRaw(file);
    const QByteArray statement = QByteArray("SELECT ") + kFields + " FROM DeviceLogs WHERE "
                                 + kTestsCondition
                                 + " ORDER BY date DESC, time DESC, DeviceLogsID DESC LIMIT "
                                 + QByteArray::number(TLogRecordPages::kPageSize);
    sqlite3_stmt *page = nullptr;
    sqlite3_prepare_v2(db, statement.constData(), -1, &page, nullptr);
    const QByteArray serial = kSerial.toUtf8();
    sqlite3_bind_text(page, 1, serial.constData(), -1, SQLITE_TRANSIENT);
    QList<qint64> named;
    int rows = 0;
    while (sqlite3_step(page) == SQLITE_ROW) {
        bool photo = false;
        for (int c = 0; c < 15; ++c) {
            const unsigned char *text = sqlite3_column_text(page, c);
            photo = photo || (c >= 11 && c <= 13 && NamesPhoto(text));
        }
        if (photo) {
            named << sqlite3_column_int64(page, 0);
        }
        ++rows;
    }
    sqlite3_finalize(page);
    if (!named.isEmpty()) {
        QByteArray list;
        for (int i = 0; i < named.size(); ++i) {
            list += i ? ",?" : "?";
        }
        sqlite3_stmt *photos = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT DeviceLogsID, imageNo, filename, data FROM DeviceImages WHERE "
                           "DeviceLogsID IN ("
                               + list + ")",
                           -1, &photos, nullptr);
        for (int i = 0; i < named.size(); ++i) {
            sqlite3_bind_int64(photos, i + 1, named.at(i));
        }
        ReadPhotos(photos, 0);
        sqlite3_finalize(photos);
    }
    sqlite3_close(db);
    return rows;
}

void FirstScreen(benchmark::State &state, const TBenchLog &log, const std::string &name)
{
    if (!log.error.isEmpty()) {
        state.SkipWithError(qPrintable(log.error));
        return;
    }
    // Files and pages read once before, so that no run pays for the first reads from disk.
    RawFirstPage(log.file);
    {
        const auto model = log.Model();
        SelectTests(*model);
        ReadRows(model->ViewModel(), 0, kScreenRows);
    }
    for (auto _ : state) {
        const double wallStart = WallSeconds();
        const double cpuStart = ThreadCpuSeconds();
        {
            const auto model = log.Model();
            SelectTests(*model);
            ReadRows(model->ViewModel(), 0, kScreenRows);
        }
        const double modelCpu = ThreadCpuSeconds() - cpuStart;
        const double modelWall = WallSeconds() - wallStart;
        const double floorStart = ThreadCpuSeconds();
        RawFirstPage(log.file);
        const double floorCpu = ThreadCpuSeconds() - floorStart;
        TBenchGoals::Add("first screen, " + name + " (model / raw C page, CPU)",
                         modelCpu / floorCpu, 3, true);
        TBenchGoals::Add("first screen, " + name + " (wall ms)", modelWall * 1000, 50, true);
        state.counters["model_ms"] = modelWall * 1000;
        state.counters["floor_ms"] = floorCpu * 1000;
    }
}

void FirstScreenKioskOf15Percent(benchmark::State &state)
{
    FirstScreen(state, SharedLog(), "kiosk with 15 % of 1,000,000 rows");
}

void FirstScreenKioskWithAll(benchmark::State &state)
{
    FirstScreen(state, SingleKioskLog(), "kiosk with all 1,000,000 rows");
}

// The floor of the export: the same rows and their photos in one join.
int RawRowsWithPhotos(const QString &file)
{
    sqlite3 *db = OpenRaw(file);
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT l.DeviceLogsID, l.DevicesID, l.recordNo, l.date, l.time, "
                       "l.serial, l.type, l.outcome, l.result, l.firstName, l.lastName, "
                       "l.imageName1, l.imageName2, l.imageName3, l.offsetFromUTC, "
                       "i.DeviceLogsID, i.imageNo, i.filename, i.data FROM DeviceLogs l LEFT "
                       "JOIN DeviceImages i ON i.DeviceLogsID = l.DeviceLogsID WHERE l.type <> "
                       "'MULTI' ORDER BY l.DeviceLogsID, i.imageNo",
                       -1, &query, nullptr);
    int valid = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
        for (int c = 0; c < 15; ++c) {
            benchmark::DoNotOptimize(sqlite3_column_text(query, c));
        }
        if (sqlite3_column_type(query, 18) != SQLITE_NULL) {
            const QByteArray bytes
                = QByteArray::fromRawData(static_cast<const char *>(sqlite3_column_blob(query, 18)),
                                          sqlite3_column_bytes(query, 18));
            benchmark::DoNotOptimize(sqlite3_column_text(query, 17));
            valid += IsImageDataValid(bytes) ? 1 : 0;
        }
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return valid;
}

void ExportWithPhotos(benchmark::State &state)
{
    static const TBenchLog log(10000, 1, {"10000001", "10000002", "10000003"});
    if (!log.error.isEmpty()) {
        state.SkipWithError(qPrintable(log.error));
        return;
    }
    RawRowsWithPhotos(log.file);
    int rows = 0;
    int photos = 0;
    for (auto _ : state) {
        const double cpuStart = ThreadCpuSeconds();
        {
            const auto model = log.Model();
            model->SetFilter(3, QString(), QDate(), QDate());
            const std::unique_ptr<TLog> copy = model->LogCopy().log;
            rows = copy ? copy->Size() : 0;
        }
        const double modelCpu = ThreadCpuSeconds() - cpuStart;
        const double floorStart = ThreadCpuSeconds();
        photos = RawRowsWithPhotos(log.file);
        const double floorCpu = ThreadCpuSeconds() - floorStart;
        TBenchGoals::Add("export of 10,000 rows with photos (LogCopy / raw C read, CPU)",
                         modelCpu / floorCpu, 2, true);
        state.counters["model_ms"] = modelCpu * 1000;
        state.counters["floor_ms"] = floorCpu * 1000;
    }
    state.counters["rows"] = rows;
    state.counters["photos"] = photos;
}

void ModelScrollToEnd(benchmark::State &state)
{
    const TBenchLog &log = SharedLog();
    if (!log.error.isEmpty()) {
        state.SkipWithError(qPrintable(log.error));
        return;
    }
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
}

void PlainScrollToEnd(benchmark::State &state)
{
    const TBenchLog &log = SharedLog();
    if (!log.error.isEmpty()) {
        state.SkipWithError(qPrintable(log.error));
        return;
    }
    const QByteArray statement = QByteArray("SELECT ") + kFields + " FROM DeviceLogs WHERE "
                                 + kTestsCondition
                                 + " ORDER BY date DESC, time DESC, DeviceLogsID DESC";
    int rows = 0;
    for (auto _ : state) {
        sqlite3 *db = OpenRaw(log.file);
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db, statement.constData(), -1, &query, nullptr);
        const QByteArray serial = kSerial.toUtf8();
        sqlite3_bind_text(query, 1, serial.constData(), -1, SQLITE_TRANSIENT);
        rows = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            for (int c = 0; c < 15; ++c) {
                benchmark::DoNotOptimize(sqlite3_column_text(query, c));
            }
            ++rows;
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
    }
    state.counters["rows"] = rows;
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
        const QStringList fields{stored.date,          stored.time,          stored.serial,
                                 stored.type,          stored.outcome,       stored.result,
                                 stored.firstName,     stored.lastName,      stored.imageNames[0],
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

} // namespace

BENCHMARK(FirstScreenKioskOf15Percent)->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstScreenKioskWithAll)->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportWithPhotos)->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelScrollToEnd)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainScrollToEnd)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryFilterAndSort)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RunBenchmarksAndGoals(&argc, argv);
}
