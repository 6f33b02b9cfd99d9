// The log table models on a large stored log with real photos (bench/benchlogdata.h: 1,000,000
// rows over 40 kiosks and two years, about 30 % of rows naming 640 x 480 JPEG photos of about
// 19 KB), as the log page shows them in a table of its default size.
//
// Goals, each within one run:
// - First screen of "All Tests", newest first, for the largest kiosk and for a small one: a new
//   model chosen, its filter, and the table painted. At most 50 ms, and at most 3 times the CPU
//   time of its floor: the model's first page of rows read through the SQLite C interface on the
//   same file, each column as text, and the photos of the rows the table shows read and decoded
//   to thumbnails.
// - A repaint of the same screen: at most 5 ms.
// - The next page of rows fetched, scrolled to and painted: at most 50 ms.
// - Sorted by first name (a header click): the first page at most 0.5 s, a later page at most
//   50 ms.
// - Export To CSV of the largest kiosk's "All Tests" with photos: at most 2 times the wall time
//   of its floor (the same rows and photos read through the C interface and written as plain
//   files), with a peak of at most 300 MB of memory above the program before it. The same over
//   an earlier export of the same rows, whose photos the export finds in the folder, and over
//   one where half the rows that name photos now have none (the floor writes only the others).
// - Fetched to the end, the largest kiosk's "All Tests" newest first, and again sorted by first
//   name: at most 2 times the wall time of the same rows read once through the same database
//   layer (one statement in that order stepped to its end); the last 8 page fetches at most 1.5
//   times the first 8.
// - Export of 100,000 rows without photos (in memory, with a photo folder, as the log page
//   exports): at most 2 times the wall time of writing their CSV lines to a plain file, flushed
//   to the disk as the export is.
// Also shown without a goal: the in-memory model's filter and sort of 100,000 rows.

#include <benchmark/benchmark.h>

#include "bench/benchlogdata.h"
#include "bench/benchratio.h"

#include "foundation/sharedfunctions.h"
#include "logs/TLogRecordPages.h"
#include "logs/TLogTableModel.h"
#include "logs/TLogTableModelSQL.h"
#include "logs/logtablepresentation.h"
#include "records/TLog.h"
#include "records/TLogFileWriter.h"
#include "tests/support/logfixture/TLogFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>

#include <sqlite3.h>

#include <cstdio>
#include <malloc.h>
#include <memory>
#include <numeric>
#include <unistd.h>

using namespace Kestrova;
using namespace Kestrova::Database;
using namespace Kestrova::Utility;

namespace {

const int kRuns = BenchRuns(7);
const int kExportRuns = BenchRuns(3);
const int kFetchRuns = BenchRuns(3);
// The log page's table at the page's default size.
const QSize kTableSize(991, 560);
const char *const kTestsCondition
    = "type <> 'MULTI' AND serial = ? AND (type LIKE '%test%' AND type NOT LIKE '%calibration%') "
      "AND date >= ? AND date <= ?";
const char *const kFields
    = "DeviceLogsID, DevicesID, recordNo, date, time, serial, type, outcome, result, firstName, "
      "lastName, imageName1, imageName2, imageName3, offsetFromUTC";
// Newest first as the log page orders rows: by date, then by the moment within it (the time's
// seconds less the row's offset from UTC), then by key.
const char *const kNewestFirst
    = "date DESC, (CAST(strftime('%s', '1970-01-01 ' || time) AS INTEGER) - offsetFromUTC) DESC, "
      "DeviceLogsID DESC";
// The log page's date range: from its first day to today.
const QDate kOldest(2011, 1, 1);

const TBenchLogData &Data()
{
    return TBenchLogData::Shared();
}

std::unique_ptr<TLogTableModelSQL> Model()
{
    return std::make_unique<TLogTableModelSQL>(
        TBenchLogData::Connection(Data().file, "Bench Model"), Data().settings, nullptr);
}

// "All Tests" of one kiosk, newest first, as the log page asks for it.
void SelectTests(TLogTableModelSQL &model, const QString &serial)
{
    model.Sort(0, Qt::DescendingOrder);
    model.SetFilter(0, serial, kOldest, QDate::currentDate());
}

// The log page's table: rows tall enough for thumbnails, columns fitted as the page fits them.
class TTable
{
public:
    TTable()
    {
        view.resize(kTableSize);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(LogThumbnailHeight + 2);
        view.show();
    }
    void Show(QAbstractItemModel *model)
    {
        view.setModel(model);
        if (!model) {
            return;
        }
        QHeaderView *header = view.horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Stretch);
        header->setResizeContentsPrecision(0);
        for (const int column : {0, 1, 2, 4}) {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    void Paint() { benchmark::DoNotOptimize(view.grab()); }
    // The rows the table shows, from the top.
    int VisibleRows() const { return kTableSize.height() / (LogThumbnailHeight + 2) + 1; }

    QTableView view;
};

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

// The first page of "All Tests" of the kiosk, newest first, as the model's first statement
// selects it.
sqlite3_stmt *TestsStatement(sqlite3 *db, const QString &serial, const char *limit)
{
    const QByteArray statement = QByteArray("SELECT ") + kFields + " FROM DeviceLogs WHERE "
                                 + kTestsCondition + " ORDER BY " + kNewestFirst + limit;
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db, statement.constData(), -1, &query, nullptr);
    sqlite3_bind_text(query, 1, serial.toUtf8().constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(query, 2, kOldest.toString(Qt::ISODate).toUtf8().constData(), -1,
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(query, 3, QDate::currentDate().toString(Qt::ISODate).toUtf8().constData(), -1,
                      SQLITE_TRANSIENT);
    return query;
}

// The floor of the first screen: the model's first page read raw, then the photos of the rows
// shown read and decoded to thumbnails.
int RawFirstScreen(const QString &serial, int shownRows)
{
    sqlite3 *db = OpenRaw(Data().file);
    const QByteArray limit = " LIMIT " + QByteArray::number(TLogRecordPages::kPageSize + 1);
    sqlite3_stmt *page = TestsStatement(db, serial, limit.constData());
    QList<qint64> shown;
    int rows = 0;
    while (sqlite3_step(page) == SQLITE_ROW) {
        bool photo = false;
        for (int c = 0; c < 15; ++c) {
            const unsigned char *text = sqlite3_column_text(page, c);
            photo = photo || (c >= 11 && c <= 13 && NamesPhoto(text));
        }
        if (photo && rows < shownRows) {
            shown << sqlite3_column_int64(page, 0);
        }
        ++rows;
    }
    sqlite3_finalize(page);
    sqlite3_stmt *photos = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM DeviceImages WHERE DeviceLogsID = ?", -1, &photos,
                       nullptr);
    for (const qint64 id : qAsConst(shown)) {
        sqlite3_bind_int64(photos, 1, id);
        while (sqlite3_step(photos) == SQLITE_ROW) {
            const QByteArray bytes
                = QByteArray::fromRawData(static_cast<const char *>(sqlite3_column_blob(photos, 0)),
                                          sqlite3_column_bytes(photos, 0));
            benchmark::DoNotOptimize(DecodeImageToHeight(bytes, LogThumbnailHeight));
        }
        sqlite3_reset(photos);
    }
    sqlite3_finalize(photos);
    sqlite3_close(db);
    return rows;
}

// A kiosk's first screen, its repaint and its next page.
void FirstScreen(benchmark::State &state, const QString &serial, const std::string &name)
{
    if (!Data().error.isEmpty()) {
        state.SkipWithError(qPrintable(Data().error));
        return;
    }
    TTable table;
    // Files and pages read once before, so that no run pays for the first reads from disk.
    RawFirstScreen(serial, table.VisibleRows());
    {
        const auto model = Model();
        SelectTests(*model, serial);
        table.Show(model->ViewModel());
        table.Paint();
        table.Show(nullptr);
    }
    for (auto _ : state) {
        const double wallStart = WallSeconds();
        const double cpuStart = ThreadCpuSeconds();
        const auto model = Model();
        SelectTests(*model, serial);
        table.Show(model->ViewModel());
        table.Paint();
        const double modelCpu = ThreadCpuSeconds() - cpuStart;
        const double modelWall = WallSeconds() - wallStart;

        const double repaintStart = WallSeconds();
        table.Paint();
        const double repaint = WallSeconds() - repaintStart;

        // The page boundary: the next page fetched as the view scrolls down to it.
        const double nextStart = WallSeconds();
        QAbstractItemModel *view = model->ViewModel();
        if (view->canFetchMore(QModelIndex())) {
            view->fetchMore(QModelIndex());
        }
        // The view takes in the new rows, as its event loop would.
        QCoreApplication::processEvents();
        table.view.scrollTo(view->index(TLogRecordPages::kPageSize + 2, 0),
                            QAbstractItemView::PositionAtCenter);
        table.Paint();
        const double next = WallSeconds() - nextStart;
        table.Show(nullptr);

        const double floorStart = ThreadCpuSeconds();
        RawFirstScreen(serial, table.VisibleRows());
        const double floorCpu = ThreadCpuSeconds() - floorStart;
        TBenchGoals::Add("first screen, " + name + " (model / raw page and thumbnails, CPU)",
                         modelCpu / floorCpu, 3, true);
        TBenchGoals::Add("first screen, " + name + " (wall ms)", modelWall * 1000, 50, true);
        TBenchGoals::Add("repaint, " + name + " (wall ms)", repaint * 1000, 5, true);
        TBenchGoals::Add("next page, " + name + " (wall ms)", next * 1000, 50, true);
        state.counters["model_ms"] = modelWall * 1000;
        state.counters["floor_ms"] = floorCpu * 1000;
    }
}

void FirstScreenLargestKiosk(benchmark::State &state)
{
    FirstScreen(state, Data().largestSerial, "largest kiosk");
}

void FirstScreenSmallKiosk(benchmark::State &state)
{
    FirstScreen(state, Data().smallSerial, "small kiosk");
}

// A click on the first-name header of the largest kiosk's tests, then the pages after.
void SortedPages(benchmark::State &state)
{
    if (!Data().error.isEmpty()) {
        state.SkipWithError(qPrintable(Data().error));
        return;
    }
    TTable table;
    for (auto _ : state) {
        const auto model = Model();
        SelectTests(*model, Data().largestSerial);
        table.Show(model->ViewModel());
        table.Paint();
        const double sortStart = WallSeconds();
        table.view.sortByColumn(5, Qt::AscendingOrder);
        table.Paint();
        const double sorted = WallSeconds() - sortStart;
        QAbstractItemModel *view = model->ViewModel();
        double later = 0;
        for (int page = 1; page <= 4 && view->canFetchMore(QModelIndex()); ++page) {
            const double pageStart = WallSeconds();
            view->fetchMore(QModelIndex());
            QCoreApplication::processEvents();
            table.view.scrollTo(view->index(page * TLogRecordPages::kPageSize + 2, 0),
                                QAbstractItemView::PositionAtCenter);
            table.Paint();
            later = std::max(later, WallSeconds() - pageStart);
        }
        table.Show(nullptr);
        TBenchGoals::Add("sorted first page, largest kiosk (wall s)", sorted, 0.5, true);
        TBenchGoals::Add("sorted later page, largest kiosk (slowest of 4, wall ms)", later * 1000,
                         50, true);
        state.counters["sorted_ms"] = sorted * 1000;
        state.counters["later_ms"] = later * 1000;
    }
}

// Resident memory of this process in kB, now or at its peak.
long MemoryKb(const char *field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// The peak so far set back to the present.
bool ResetPeakMemory()
{
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The floor of the export: the same rows in one statement, each line written as stored, and
// every photo of them read and written as a plain file, all flushed to the disk at the end. With
// halfWithoutPhotos, the photos of every other row that names photos are read as the model reads
// them but not written, as the export drops them.
int RawExport(const QString &serial, const QString &folder, bool halfWithoutPhotos = false)
{
    QDir().mkpath(folder + "/Images");
    sqlite3 *db = OpenRaw(Data().file);
    sqlite3_stmt *rows = TestsStatement(db, serial, "");
    sqlite3_stmt *photos = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT filename, data FROM DeviceImages WHERE DeviceLogsID = ? ORDER BY "
                       "imageNo, DeviceImagesID",
                       -1, &photos, nullptr);
    std::FILE *csv = std::fopen(QFile::encodeName(folder + "/raw.csv").constData(), "w");
    const QByteArray photoFolder = QFile::encodeName(folder + "/Images/");
    int written = 0;
    int rowsWithPhotos = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        QByteArray line;
        bool photo = false;
        for (int c = 3; c < 15; ++c) {
            const unsigned char *text = sqlite3_column_text(rows, c);
            line += (c > 3 ? "," : "") + QByteArray(reinterpret_cast<const char *>(text));
            photo = photo || (c >= 11 && c <= 13 && NamesPhoto(text));
        }
        line += '\n';
        std::fwrite(line.constData(), 1, std::size_t(line.size()), csv);
        if (!photo) {
            continue;
        }
        const bool dropped = halfWithoutPhotos && rowsWithPhotos++ % 2 == 1;
        sqlite3_bind_int64(photos, 1, sqlite3_column_int64(rows, 0));
        while (sqlite3_step(photos) == SQLITE_ROW) {
            if (dropped) {
                benchmark::DoNotOptimize(sqlite3_column_blob(photos, 1));
                continue;
            }
            const QByteArray name
                = photoFolder + reinterpret_cast<const char *>(sqlite3_column_text(photos, 0));
            std::FILE *file = std::fopen(name.constData(), "w");
            std::fwrite(sqlite3_column_blob(photos, 1), 1,
                        std::size_t(sqlite3_column_bytes(photos, 1)), file);
            std::fclose(file);
            ++written;
        }
        sqlite3_reset(photos);
    }
    // As durable as the export: the photos and the file flushed to the disk once at the end.
    std::fflush(csv);
    syncfs(fileno(csv));
    std::fclose(csv);
    sqlite3_finalize(photos);
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return written;
}

// The export of the benchmark below: into a fresh folder, over an earlier export of the same
// rows (every photo already in the folder), or over one where half the rows that name photos
// now have none.
enum TExportCase : int { FreshFolder, OverEarlier, HalfWithoutPhotosOverEarlier };

// Export To CSV of the largest kiosk's "All Tests", rows and photos written as they are read;
// rows counts what was handed on.
bool ModelExport(TLogTableModelSQL &model, const QString &folder, bool halfWithoutPhotos, int &rows,
                 QString &error)
{
    TLogFileWriter writer(folder + "/export.csv", folder + "/Images/export", {});
    rows = 0;
    int rowsWithPhotos = 0;
    bool written = writer.Open();
    error = written ? model.ForEachLogRow([&](const TLogRow &row) {
        ++rows;
        if (halfWithoutPhotos && !row.ValidImages().empty() && rowsWithPhotos++ % 2 == 1) {
            TLogRow without = row;
            for (int slot = 0; slot < TLogRow::kImageCount; ++slot) {
                without.SetImage(slot, TLogImage());
            }
            return written = writer.Append(without);
        }
        return written = writer.Append(row);
    })
                    : QString("cannot write ");
    written = error.isEmpty() && writer.Commit();
    error += writer.FailedPath();
    return written;
}

void ExportLargestKiosk(benchmark::State &state)
{
    if (!Data().error.isEmpty()) {
        state.SkipWithError(qPrintable(Data().error));
        return;
    }
    const auto exportCase = TExportCase(state.range(0));
    const bool halfWithoutPhotos = exportCase == HalfWithoutPhotosOverEarlier;
    const QString folder = QFileInfo(Data().file).path() + "/export";
    QDir(folder).removeRecursively();
    RawExport(Data().largestSerial, folder);
    QDir(folder).removeRecursively();
    int rows = 0;
    int photos = 0;
    for (auto _ : state) {
        const auto model = Model();
        SelectTests(*model, Data().largestSerial);
        QDir().mkpath(folder);
        QString error;
        if (exportCase != FreshFolder && !ModelExport(*model, folder, false, rows, error)) {
            state.SkipWithError(qPrintable("earlier export failed: " + error));
            return;
        }
        // Each side starts with nothing of the other waiting to be written to the disk.
        sync();
        // Memory freed by the benchmarks before is given back first, so that the export cannot
        // hide its own growth in it.
        malloc_trim(0);
        const bool peakReset = ResetPeakMemory();
        const long idle = MemoryKb("VmRSS:");
        const double start = WallSeconds();
        const bool written = ModelExport(*model, folder, halfWithoutPhotos, rows, error);
        const double exported = WallSeconds() - start;
        const long peak = MemoryKb("VmHWM:");
        QDir(folder).removeRecursively();
        if (!written) {
            state.SkipWithError(qPrintable("export failed: " + error));
            return;
        }
        sync();
        const double floorStart = WallSeconds();
        photos = RawExport(Data().largestSerial, folder, halfWithoutPhotos);
        const double floor = WallSeconds() - floorStart;
        QDir(folder).removeRecursively();
        const std::string what = exportCase == FreshFolder ? "export of the largest kiosk's tests"
                                 : exportCase == OverEarlier
                                     ? "export over an earlier one of the same rows"
                                     : "export over an earlier one, half the rows without photos";
        TBenchGoals::Add(what + " (streamed / raw read and write, wall)", exported / floor, 2,
                         true);
        if (peakReset) {
            TBenchGoals::Add(what + " (peak MB above idle)", double(peak - idle) / 1024.0, 300,
                             true);
        }
        state.counters["export_s"] = exported;
        state.counters["floor_s"] = floor;
    }
    state.counters["rows"] = rows;
    state.counters["photos"] = photos;
}

// The largest kiosk's "All Tests" read once through the model's own database layer: one
// statement in the given order, stepped to its end, each row's record taken as the model takes
// it; the number of rows.
int ReadOnce(const QString &orderBy)
{
    Database::TKVDatabase database(Data().settings,
                                   TBenchLogData::Connection(Data().file, "Bench Read Once"));
    int rows = 0;
    QSqlQuery query
        = database.SQL().Prepare(QString("SELECT ") + kFields + " FROM DeviceLogs WHERE "
                                 + kTestsCondition + " ORDER BY " + orderBy);
    query.setForwardOnly(true);
    query.addBindValue(Data().largestSerial);
    query.addBindValue(kOldest.toString(Qt::ISODate));
    query.addBindValue(QDate::currentDate().toString(Qt::ISODate));
    if (!query.exec()) {
        return -1;
    }
    while (query.next()) {
        benchmark::DoNotOptimize(query.record());
        ++rows;
    }
    query.finish();
    return rows;
}

// The largest kiosk's "All Tests" in the order of a view column, fetched by the model a page
// at a time to the end, against the same rows read once; and the last pages fetched against
// the first.
void FetchToEnd(benchmark::State &state, int column, Qt::SortOrder order, const QString &orderBy,
                const std::string &name)
{
    if (!Data().error.isEmpty()) {
        state.SkipWithError(qPrintable(Data().error));
        return;
    }
    // Pages timed at each end: one page takes a millisecond or two.
    constexpr std::size_t kTimedPages = 8;
    const auto mean = [](std::vector<double>::const_iterator from, std::size_t count) {
        return std::accumulate(from, from + std::ptrdiff_t(count), 0.0) / double(count);
    };
    // The file's pages read once before, so that no run pays for the first reads from disk.
    ReadOnce(orderBy);
    int rows = 0;
    for (auto _ : state) {
        const double start = WallSeconds();
        const auto model = Model();
        model->Sort(column, order);
        model->SetFilter(0, Data().largestSerial, kOldest, QDate::currentDate());
        QAbstractItemModel *view = model->ViewModel();
        std::vector<double> fetches;
        while (view->canFetchMore(QModelIndex())) {
            const double fetchStart = WallSeconds();
            view->fetchMore(QModelIndex());
            fetches.push_back(WallSeconds() - fetchStart);
        }
        const double fetched = WallSeconds() - start;
        rows = view->rowCount();
        // The last fetch may bring part of a page only.
        if (rows % TLogRecordPages::kPageSize != 0 && !fetches.empty()) {
            fetches.pop_back();
        }

        const double floorStart = WallSeconds();
        const int floorRows = ReadOnce(orderBy);
        const double floor = WallSeconds() - floorStart;
        if (floorRows != rows || fetches.size() < 2 * kTimedPages) {
            state.SkipWithError(qPrintable(QString("the model fetched %1 rows in %2 pages, one "
                                                   "statement read %3")
                                               .arg(rows)
                                               .arg(fetches.size() + 1)
                                               .arg(floorRows)));
            return;
        }
        const double first = mean(fetches.cbegin(), kTimedPages);
        const double last = mean(fetches.cend() - std::ptrdiff_t(kTimedPages), kTimedPages);
        TBenchGoals::Add("fetched to the end, largest kiosk, " + name
                             + " (model / one statement, wall)",
                         fetched / floor, 2, true);
        TBenchGoals::Add("last page fetches / first, largest kiosk, " + name
                             + " (8 pages each, wall)",
                         last / first, 1.5, true);
        state.counters["model_s"] = fetched;
        state.counters["floor_s"] = floor;
        state.counters["first_page_ms"] = first * 1000;
        state.counters["last_page_ms"] = last * 1000;
    }
    state.counters["rows"] = rows;
}

void FetchToEndNewestFirst(benchmark::State &state)
{
    FetchToEnd(state, 0, Qt::DescendingOrder, kNewestFirst, "newest first");
}

void FetchToEndByFirstName(benchmark::State &state)
{
    FetchToEnd(state, 5, Qt::AscendingOrder, "firstName ASC, DeviceLogsID ASC", "by first name");
}

TLog MemoryLog(int count)
{
    TLogFixtureOptions options;
    options.rows = count;
    options.minutesApart = 1;
    TLog log(QStringLiteral("10000002"));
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

// 100,000 rows without photos (every seventh names two), exported as the log page exports them,
// with a photo folder, against the floor: each row's CSV line made and written to a plain file,
// flushed to the disk once at the end as the export's file is.
void ExportWithoutPhotos(benchmark::State &state)
{
    const int count = int(state.range(0));
    const TLog log = MemoryLog(count);
    const QString folder = QDir::tempPath() + QString("/kv-bench-export-%1").arg(getpid());
    for (auto _ : state) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        sync();
        const double start = WallSeconds();
        TLogFileWriter writer(folder + "/export.csv", folder + "/Images/export", {});
        bool written = writer.Open();
        for (int r = 0; written && r < count; ++r) {
            written = writer.Append(log.Row(r));
        }
        written = written && writer.Commit();
        const double exported = WallSeconds() - start;
        if (!written) {
            QDir(folder).removeRecursively();
            state.SkipWithError(qPrintable("export failed: " + writer.FailedPath()));
            return;
        }

        sync();
        const double floorStart = WallSeconds();
        std::FILE *csv = std::fopen(QFile::encodeName(folder + "/raw.csv").constData(), "w");
        for (int r = 0; r < count; ++r) {
            const QByteArray line = TLog::CsvLine(log.Row(r)).toLocal8Bit();
            std::fwrite(line.constData(), 1, std::size_t(line.size()), csv);
        }
        std::fflush(csv);
        fsync(fileno(csv));
        std::fclose(csv);
        const double floor = WallSeconds() - floorStart;
        QDir(folder).removeRecursively();
        TBenchGoals::Add("export of 100,000 rows without photos (streamed / raw CSV write, wall)",
                         exported / floor, 2, true);
        state.counters["export_ms"] = exported * 1000;
        state.counters["floor_ms"] = floor * 1000;
    }
    state.counters["rows"] = count;
}

} // namespace

BENCHMARK(FirstScreenLargestKiosk)->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstScreenSmallKiosk)->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(SortedPages)->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportLargestKiosk)
    ->Arg(FreshFolder)
    ->Arg(OverEarlier)
    ->Arg(HalfWithoutPhotosOverEarlier)
    ->Iterations(kExportRuns)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ExportWithoutPhotos)->Arg(100000)->Iterations(kExportRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(FetchToEndNewestFirst)->Iterations(kFetchRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(FetchToEndByFirstName)->Iterations(kFetchRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryFilterAndSort)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunBenchmarksAndGoals(&argc, argv);
}
