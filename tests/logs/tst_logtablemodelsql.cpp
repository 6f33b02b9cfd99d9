// The SQL log model on real SQLite files made by the log fixture: its filters, orders, photos
// and copies, each checked against the sqlite3 program reading the same file.

#include "logs/TLogRecordPages.h"
#include "logs/TLogTableModelSQL.h"
#include "logs/logtablepresentation.h"
#include "sql/TNVXSQLMS.h"
#include "sql/TNVXSQLite.h"
#include "tests/support/databasefixture.h"
#include "tests/support/logfixture/TLogFixture.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using namespace Kestrova;
using namespace Kestrova::Database;
using namespace Kestrova::Utility;

namespace {

// A database file filled by the fixture, and models opened on it with connections of their own.
struct TLogFile
{
    // The clock stands after the last row of the largest log here (5600 rows, 97 minutes
    // apart from 1 November 2023), so that no row counts as dated ahead and is re-stamped.
    explicit TLogFile(const TLogFixtureOptions &options)
        : settings(std::make_shared<TTestSettings>(
            "UTC", QDateTime(QDate(2025, 1, 15), QTime(10, 30), Qt::UTC)))
    {
        settings->SetUnitsOfMeasure(10);
        file = dir.path() + "/kvu.db";
        database = OpenDatabase(file, settings);
        if (!database->Initialise(true).IsOk()) {
            error = "initialise failed";
        } else {
            error = TLogFixture::Generate(*database, options);
        }
    }
    std::unique_ptr<TLogTableModelSQL> Model(const QString &name = "Log Model") const
    {
        return std::make_unique<TLogTableModelSQL>(SqliteSettings(file, name), settings, nullptr);
    }
    QString Read(const QString &query) const { return Sqlite3(file, query); }

    QTemporaryDir dir;
    QString file;
    std::shared_ptr<TTestSettings> settings;
    std::unique_ptr<TKVDatabase> database;
    QString error;
};

// The rows of a copy as sqlite3 prints "recordNo, serial, date, time, type".
QString CopyText(const TLog &log)
{
    QStringList lines;
    for (const TLogRow &row : log) {
        lines << QStringList{QString::number(row.RecordNo().Value()), row.Serial(), row.DateText(),
                             row.TimeText(), row.Type()}
                     .join('|');
    }
    return lines.join('\n');
}

QString Expected(const TLogFile &log, const QString &condition, const QString &order)
{
    return log.Read("SELECT recordNo, serial, date, time, type FROM DeviceLogs WHERE " + condition
                    + " ORDER BY " + order + ";");
}

void FetchAll(QAbstractItemModel *view)
{
    while (view->canFetchMore(QModelIndex())) {
        view->fetchMore(QModelIndex());
    }
}

QString Quoted(const QStringList &types)
{
    QStringList quoted;
    for (const QString &type : types) {
        quoted << "'" + type + "'";
    }
    return "type IN (" + quoted.join(',') + ")";
}

// The rows of a view as sqlite3 prints "recordNo, serial, date, time, type", rows without a
// date left out.
QString ViewText(TLogTableModelSQL &model)
{
    QAbstractItemModel *view = model.ViewModel();
    FetchAll(view);
    TLog rows;
    for (int r = 0; r < view->rowCount(); ++r) {
        const TLogRow &row = model.SourceRow(view->index(r, 0));
        if (row.IsValid()) {
            rows.AppendRow(row);
        }
    }
    return CopyText(rows);
}

// The statements SQLite runs on one connection, from the start of each to its end (its last
// row read, or its reset): any statement that starts while another has not ended is noted.
class TStatementWatch
{
public:
    explicit TStatementWatch(const QString &connectionName)
    {
        const QVariant handle = QSqlDatabase::database(connectionName, false).driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") == 0) {
            db = *static_cast<sqlite3 *const *>(handle.data());
            sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE,
                             &TStatementWatch::OnTrace, this);
        }
    }
    ~TStatementWatch()
    {
        if (db) {
            sqlite3_trace_v2(db, 0, nullptr, nullptr);
        }
    }
    bool IsWatching() const { return db != nullptr; }

    QStringList overlaps;
    int logStatements = 0;
    int photoStatements = 0;
    int sortedStatements = 0;
    // The virtual machine steps of each statement that reads a page of rows after a key: the
    // work it did, which grows with the rows it passes on its way to the page.
    QList<int> keyedPageSteps;

private:
    static int OnTrace(unsigned type, void *context, void *statementPointer, void *)
    {
        auto *watch = static_cast<TStatementWatch *>(context);
        auto *statement = static_cast<sqlite3_stmt *>(statementPointer);
        if (type == SQLITE_TRACE_PROFILE) {
            const QString text = QString::fromUtf8(sqlite3_sql(statement));
            static const QRegularExpression afterKey(QStringLiteral("DeviceLogsID [<>] [?:]"));
            if (text.contains("FROM DeviceLogs") && text.contains(afterKey)
                && text.contains("LIMIT")) {
                watch->keyedPageSteps
                    << sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 0);
            }
            watch->running.removeAll(statement);
            return 0;
        }
        const QString text = QString::fromUtf8(sqlite3_sql(statement));
        if (watch->running.contains(statement)) {
            return 0;
        }
        for (sqlite3_stmt *other : qAsConst(watch->running)) {
            watch->overlaps << text + " / while running / " + QString::fromUtf8(sqlite3_sql(other));
        }
        watch->running << statement;
        watch->logStatements += text.contains("FROM DeviceLogs") ? 1 : 0;
        watch->photoStatements += text.contains("FROM DeviceImages") ? 1 : 0;
        watch->sortedStatements
            += text.contains("FROM DeviceLogs") && text.contains("ORDER BY") ? 1 : 0;
        return 0;
    }

    sqlite3 *db = nullptr;
    QList<sqlite3_stmt *> running;
};

// The Qt connection a model opened on the file: the one that is not the fixture's.
QString ModelConnection(const QString &file, const QString &fixtureConnection)
{
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (name != fixtureConnection
            && QSqlDatabase::database(name, false).databaseName() == file) {
            return name;
        }
    }
    return QString();
}

// Posts itself again each time it runs, so it counts the passes of the event loop.
class TEventPasses : public QObject
{
public:
    void Start()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                ++passes;
                if (running) {
                    Start();
                }
            },
            Qt::QueuedConnection);
    }
    int passes = 0;
    bool running = true;
};

} // namespace

class TestLogTableModelSQL : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void filterMatchesSqlite_data();
    void filterMatchesSqlite();
    void serialThatIsNoNumberGivesNoCondition_data();
    void serialThatIsNoNumberGivesNoCondition();
    void ordersLikeSqlite_data();
    void ordersLikeSqlite();
    void pagesMatchOneOrderedStatement_data();
    void pagesMatchOneOrderedStatement();
    void laterPagesCostWhatTheFirstDoes_data();
    void laterPagesCostWhatTheFirstDoes();
    void pageStatementSeeksByTheKey_data();
    void pageStatementSeeksByTheKey();
    void viewSortSelectsAgain();
    void repeatedHourPagesFollowTheMoments_data();
    void repeatedHourPagesFollowTheMoments();
    void photosComeFromTheirRow();
    void photosOfAPageAreEachRowsOwn();
    void noStatementRunsWhileAPageIsRead();
    void logCopySkipsInvalidRowsAndKeepsEventsRunning();
    void firstScreenReadsOnePage_data();
    void firstScreenReadsOnePage();
    void copyOfAChangedSelectionFails_data();
    void copyOfAChangedSelectionFails();
    void copyFailsWhenRowsCannotBeReadAgain();
    void connectionThatFailsLeavesEmptyModel_data();
    void connectionThatFailsLeavesEmptyModel();
    void failedSelectionIsTriedAgain();

private:
    std::unique_ptr<TLogFile> shared;
    // A few pages of each kiosk, a day of 24 rows, rows of one kiosk sharing a date and time in
    // pairs.
    std::unique_ptr<TLogFile> paged;
    // The dialects, for their statements' texts.
    TNVXSQLMS serverTexts{TNVXSQLSettings()};
    TNVXSQLite sqliteTexts{TNVXSQLSettings()};
};

void TestLogTableModelSQL::initTestCase()
{
    TLogFixtureOptions options;
    options.rows = 600;
    shared = std::make_unique<TLogFile>(options);
    QCOMPARE(shared->error, QString());
    QCOMPARE(shared->Read("SELECT count(*) FROM DeviceLogs;"), QString("600"));
    // Half the results empty, so that an order by result meets them on both sides of a page.
    QCOMPARE(shared->Read("UPDATE DeviceLogs SET result = NULL WHERE DeviceLogsID % 2 = 0;"),
             QString());

    TLogFixtureOptions pages;
    pages.rows = 2100;
    pages.minutesApart = 60;
    pages.photoEvery = 0;
    paged = std::make_unique<TLogFile>(pages);
    QCOMPARE(paged->error, QString());
    QCOMPARE(paged->Read("UPDATE DeviceLogs SET time = printf('%02d:00:00', CAST(substr(time, 1, "
                         "2) AS INTEGER) / 6 * 6);"),
             QString());
    QVERIFY(paged
                ->Read("SELECT count(*) FROM (SELECT 1 FROM DeviceLogs WHERE date <> '' GROUP "
                       "BY serial, date, time HAVING count(*) > 1);")
                .toInt()
            > 300);
    // Every row's last name its own, so that a row shown tells which one it is.
    QCOMPARE(paged->Read("UPDATE DeviceLogs SET lastName = lastName || '#' || DeviceLogsID;"),
             QString());
}

void TestLogTableModelSQL::filterMatchesSqlite_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("condition");

    const QStringList tests{
        "Manual Test",         "QA Test",         "Normal Test",     "Formal Test",
        "Formal Test Started", "Raw Test Values", "Dry Manual Test", "qa test"};
    const QStringList calibrations{"Calibration", "Fake Calibration", "Calibration Check"};
    const QMap<int, QString> types{
        {0, Quoted(tests)},
        {1, Quoted(QStringList{"Formal Test", "Formal Test Started"} + calibrations)},
        {2, Quoted(calibrations)},
        {3, "type <> 'MULTI'"},
        {4, Quoted({"QA Test", "qa test"})},
        {5, Quoted({"QA Test", "qa test"})},
        {9, "type <> 'MULTI'"},
    };
    const QDate from(2023, 11, 10);
    const QDate to(2023, 11, 30);
    const struct
    {
        const char *name;
        QDate from;
        QDate to;
        const char *condition;
    } ranges[] = {
        {"open", QDate(), QDate(), ""},
        {"from", from, QDate(), " AND date >= '2023-11-10'"},
        {"to", QDate(), to, " AND date <= '2023-11-30'"},
        {"closed", from, to, " AND date BETWEEN '2023-11-10' AND '2023-11-30'"},
    };
    for (auto type = types.cbegin(); type != types.cend(); ++type) {
        for (const QString &serial : {QString(), QString("10000002")}) {
            for (const auto &range : ranges) {
                QString condition = type.value() + " AND date <> ''" + range.condition;
                if (!serial.isEmpty()) {
                    condition += " AND serial = '" + serial + "'";
                }
                QTest::addRow("filter %d, serial '%s', %s", type.key(), qPrintable(serial),
                              range.name)
                    << type.key() << serial << range.from << range.to << condition;
            }
        }
    }
}

void TestLogTableModelSQL::filterMatchesSqlite()
{
    QFETCH(int, filter);
    QFETCH(QString, serial);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, condition);

    const auto model = shared->Model();
    model->SetFilter(filter, serial, from, to);
    QCOMPARE(model->FilterType(), filter);
    QCOMPARE(model->Name(), serial);
    const QString expected = Expected(*shared, condition, "DeviceLogsID");
    QVERIFY(!expected.isEmpty());
    const std::unique_ptr<TLog> copy = model->LogCopy().log;
    QCOMPARE(copy->Name(), serial);
    QCOMPARE(CopyText(*copy), expected);

    // The view shows the undated rows too, as empty rows.
    QAbstractItemModel *view = model->ViewModel();
    FetchAll(view);
    QString withUndated = condition;
    withUndated.replace(" AND date <> ''", "");
    QCOMPARE(QString::number(view->rowCount()),
             shared->Read("SELECT count(*) FROM DeviceLogs WHERE " + withUndated + ";"));
}

void TestLogTableModelSQL::serialThatIsNoNumberGivesNoCondition_data()
{
    QTest::addColumn<QString>("serial");
    QTest::newRow("statement text") << "1 OR 1=1";
    QTest::newRow("quote") << "10000001' OR '1'='1";
    QTest::newRow("comment") << "10000001; --";
    QTest::newRow("Show All") << "Show All";
    QTest::newRow("blank around") << " 10000001 ";
    QTest::newRow("empty") << "";
}

void TestLogTableModelSQL::serialThatIsNoNumberGivesNoCondition()
{
    QFETCH(QString, serial);
    const auto model = shared->Model();
    model->SetFilter(3, serial, QDate(), QDate());
    QCOMPARE(model->Name(), QString());
    QCOMPARE(CopyText(*model->LogCopy().log),
             Expected(*shared, "type <> 'MULTI' AND date <> ''", "DeviceLogsID"));
    QCOMPARE(shared->Read("SELECT count(*) FROM DeviceLogs;"), QString("600"));
}

void TestLogTableModelSQL::ordersLikeSqlite_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QString>("orderBy");
    QTest::newRow("date time newest first")
        << 0 << Qt::DescendingOrder << "date DESC, time DESC, DeviceLogsID DESC";
    QTest::newRow("first name") << 5 << Qt::AscendingOrder << "firstName ASC, DeviceLogsID ASC";
    QTest::newRow("first name descending")
        << 5 << Qt::DescendingOrder << "firstName DESC, DeviceLogsID DESC";
    QTest::newRow("no column: record number")
        << -1 << Qt::AscendingOrder << "recordNo ASC, DeviceLogsID ASC";
    QTest::newRow("event") << 2 << Qt::AscendingOrder << "type ASC, DeviceLogsID ASC";
    QTest::newRow("photo 3") << 9 << Qt::DescendingOrder << "imageName3 DESC, DeviceLogsID DESC";
    QTest::newRow("result, empty ones first")
        << 4 << Qt::AscendingOrder << "result ASC, DeviceLogsID ASC";
    QTest::newRow("result descending, empty ones last")
        << 4 << Qt::DescendingOrder << "result DESC, DeviceLogsID DESC";
}

void TestLogTableModelSQL::ordersLikeSqlite()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QString, orderBy);
    const auto model = shared->Model();
    model->SetFilter(3, "", QDate(), QDate());
    const QString unordered = CopyText(*model->LogCopy().log);
    // The order waits for the next filter.
    model->Sort(column, order);
    QCOMPARE(CopyText(*model->LogCopy().log), unordered);
    model->SetFilter(3, "", QDate(), QDate());
    const QString expected = Expected(*shared, "type <> 'MULTI' AND date <> ''", orderBy);
    QCOMPARE(CopyText(*model->LogCopy().log), expected);
    // The view reads a page at a time. Only the date order has an index: any other is read
    // once for the selection, not again for every page.
    TStatementWatch watch(
        ModelConnection(shared->file, shared->database->SQL().Database()->connectionName()));
    QVERIFY(watch.IsWatching());
    model->SetFilter(3, "", QDate(), QDate());
    QCOMPARE(ViewText(*model), expected);
    QVERIFY(model->ViewModel()->rowCount() > 2 * TLogRecordPages::kPageSize);
    if (column != 0) {
        QCOMPARE(watch.sortedStatements, 1);
    }
}

void TestLogTableModelSQL::pagesMatchOneOrderedStatement_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("orderBy");

    const struct
    {
        const char *name;
        int column;
        Qt::SortOrder order;
        const char *orderBy;
    } orders[] = {
        {"newest first", 0, Qt::DescendingOrder, "date DESC, time DESC, DeviceLogsID DESC"},
        {"oldest first", 0, Qt::AscendingOrder, "date, time, DeviceLogsID"},
        {"first name", 5, Qt::AscendingOrder, "firstName, DeviceLogsID"},
    };
    // The closed range starts and ends inside the stored days.
    const struct
    {
        const char *name;
        QDate from;
        QDate to;
        const char *condition;
    } ranges[] = {
        {"open dates", QDate(), QDate(), ""},
        {"closed dates", QDate(2023, 11, 9), QDate(2024, 1, 20),
         " AND date BETWEEN '2023-11-09' AND '2024-01-20'"},
    };
    for (const auto &order : orders) {
        for (const QString &serial : {QString("Show All"), QString("10000002")}) {
            for (const auto &range : ranges) {
                QString condition = QString("type <> 'MULTI'") + range.condition;
                if (serial != "Show All") {
                    condition += " AND serial = '" + serial + "'";
                }
                QTest::addRow("%s, %s, %s", order.name, qPrintable(serial), range.name)
                    << order.column << order.order << serial << range.from << range.to << condition
                    << QString(order.orderBy);
            }
        }
    }
}

// Read a page at a time, each page starting after the row read last and bounded by it, the
// view shows exactly the rows of one statement in the same order, across the range's dates,
// days that straddle a page and rows that share a date and time.
void TestLogTableModelSQL::pagesMatchOneOrderedStatement()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QString, serial);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, condition);
    QFETCH(QString, orderBy);

    const auto model = paged->Model();
    model->Sort(column, order);
    model->SetFilter(3, serial, from, to);
    QAbstractItemModel *view = model->ViewModel();
    FetchAll(view);
    QVERIFY2(view->rowCount() > 2 * TLogRecordPages::kPageSize,
             qPrintable(QString::number(view->rowCount())));
    // The stored values of the rows, undated ones included.
    QStringList shown;
    for (int r = 0; r < view->rowCount(); ++r) {
        QStringList fields;
        for (const int cell : {0, 1, 6}) {
            fields << view->index(r, cell).data(Qt::EditRole).toString();
        }
        shown << fields.join('|');
    }
    QCOMPARE(shown.join('\n'),
             paged->Read("SELECT date || '|' || serial || '|' || lastName FROM DeviceLogs WHERE "
                         + condition + " ORDER BY " + orderBy + ";"));
}

void TestLogTableModelSQL::laterPagesCostWhatTheFirstDoes_data()
{
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // The log page's own range: from its first day to today.
    const QDate first(2011, 1, 1);
    const QDate today = QDate::currentDate();
    QTest::newRow("newest first") << Qt::DescendingOrder << first << today;
    QTest::newRow("oldest first") << Qt::AscendingOrder << first << today;
    QTest::newRow("newest first, last date only") << Qt::DescendingOrder << QDate() << today;
}

// Each page in date order seeks straight to the row after the one read last: no page deep in
// the log costs a quarter more than the first one read after a key, where pages that walked the
// index from the end of the range to their place would cost more with every page.
void TestLogTableModelSQL::laterPagesCostWhatTheFirstDoes()
{
    QFETCH(Qt::SortOrder, order);
    QFETCH(QDate, from);
    QFETCH(QDate, to);

    // All kiosks: the most pages.
    const auto model = paged->Model("Counted Model");
    TStatementWatch watch(
        ModelConnection(paged->file, paged->database->SQL().Database()->connectionName()));
    QVERIFY(watch.IsWatching());
    model->Sort(0, order);
    model->SetFilter(3, "Show All", from, to);
    FetchAll(model->ViewModel());
    QVERIFY2(watch.keyedPageSteps.size() >= 4,
             qPrintable(QString::number(watch.keyedPageSteps.size())));
    // The last page may hold fewer rows; the others are whole.
    const QList<int> steps = watch.keyedPageSteps.mid(0, watch.keyedPageSteps.size() - 1);
    QStringList texts;
    for (const int n : steps) {
        texts << QString::number(n);
    }
    const int dearest = *std::max_element(steps.cbegin(), steps.cend());
    QVERIFY2(4 * dearest <= 5 * steps.constFirst(),
             qPrintable("steps of the pages: " + texts.join(' ')));
}

void TestLogTableModelSQL::pageStatementSeeksByTheKey_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("rangeField");
    QTest::addColumn<QVariantList>("after");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QVariantList>("values");

    const QString after = " AND (date < ? OR (date = ? AND (time < ? OR (time = ? AND "
                          "DeviceLogsID < ?))))";
    const QString afterUp = " AND (date > ? OR (date = ? AND (time > ? OR (time = ? AND "
                            "DeviceLogsID > ?))))";
    const QVariantList key{"2024-03-05", "10:00:00", 77};
    const QVariantList keyValues{"2024-03-05", "2024-03-05", "10:00:00", "10:00:00", 77};
    for (const bool server : {false, true}) {
        const char *dialect = server ? "SQL Server" : "SQLite";
        QTest::addRow("%s, first page, newest first", dialect)
            << server << true << "date" << QVariantList()
            << " WHERE (serial = ?) AND date >= ? AND date <= ?"
            << QVariantList{"10000002", "2011-01-01", "2025-01-15"};
        // The key takes the place of the range's last date: one bound on the side read.
        QTest::addRow("%s, after a key, newest first", dialect)
            << server << true << "date" << key
            << " WHERE (serial = ?) AND date >= ? AND date <= ?" + after
            << QVariantList{"10000002", "2011-01-01", "2024-03-05"} + keyValues;
        QTest::addRow("%s, after a key, oldest first", dialect)
            << server << false << "date" << key
            << " WHERE (serial = ?) AND date >= ? AND date <= ?" + afterUp
            << QVariantList{"10000002", "2024-03-05", "2025-01-15"} + keyValues;
        // A range on another field stays whole beside the key's own bound.
        QTest::addRow("%s, after a key, range on another field", dialect)
            << server << true << "offsetFromUTC" << key
            << " WHERE (serial = ?) AND offsetFromUTC >= ? AND offsetFromUTC <= ? AND date <= ?"
                   + after
            << QVariantList{"10000002", "2011-01-01", "2025-01-15", "2024-03-05"} + keyValues;
    }
}

// The statement of a page, as text, in both dialects: SQL Server is tested by its statements'
// texts, as no server runs here.
void TestLogTableModelSQL::pageStatementSeeksByTheKey()
{
    QFETCH(bool, server);
    QFETCH(bool, descending);
    QFETCH(QString, rangeField);
    QFETCH(QVariantList, after);
    QFETCH(QString, where);
    QFETCH(QVariantList, values);

    const TNVXSQLBase &sql = server ? static_cast<const TNVXSQLBase &>(serverTexts) : sqliteTexts;
    TLogRecordPages::TSelection selection;
    selection.select = "SELECT DeviceLogsID, date, time FROM DeviceLogs";
    selection.condition = "serial = ?";
    selection.values = {"10000002"};
    selection.range = {rangeField, "2011-01-01", "2025-01-15"};
    selection.order = {{"date", 1, false}, {"time", 2, false}, {"DeviceLogsID", 0, false}};
    selection.descending = descending;
    TLogRecordPages pages;
    pages.Select(sql, selection);
    const TLogRecordPages::TStatement statement = pages.PageStatement(after, 257);
    const QString direction = descending ? " DESC" : " ASC";
    QCOMPARE(statement.text, selection.select + where + " ORDER BY date" + direction + ", time"
                                 + direction + ", DeviceLogsID" + direction
                                 + sql.LimitClause(257, -1));
    QCOMPARE(statement.values, values);
    QVERIFY(statement.text.contains(server ? "FETCH NEXT 257 ROWS ONLY" : "LIMIT 257"));
}

void TestLogTableModelSQL::viewSortSelectsAgain()
{
    const auto model = shared->Model();
    QAbstractItemModel *view = model->ViewModel();
    // Before the first filter the view's sort only keeps the order.
    view->sort(0, Qt::DescendingOrder);
    QCOMPARE(view->rowCount(), 0);
    // The range leaves out the rows without a date, which would sort first.
    model->SetFilter(0, "10000003", QDate(2023, 11, 1), QDate());
    const QString newest = shared->Read(
        "SELECT date || ' ' || time FROM DeviceLogs WHERE serial = '10000003' AND date <> '' "
        "AND type LIKE '%test%' AND type NOT LIKE '%calibration%' ORDER BY date DESC, time "
        "DESC LIMIT 1;");
    QCOMPARE(view->index(0, 0).data().toString(), newest);
    view->sort(0, Qt::AscendingOrder);
    const QString oldest = shared->Read(
        "SELECT date || ' ' || time FROM DeviceLogs WHERE serial = '10000003' AND date <> '' "
        "AND type LIKE '%test%' AND type NOT LIKE '%calibration%' ORDER BY date, time LIMIT 1;");
    QCOMPARE(view->index(0, 0).data().toString(), oldest);
}

void TestLogTableModelSQL::repeatedHourPagesFollowTheMoments_data()
{
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::newRow("newest first") << Qt::DescendingOrder;
    QTest::newRow("oldest first") << Qt::AscendingOrder;
}

// The hour that repeats when the clocks go back, shown twice by the kiosk's clock over more
// than a page: each pass stands whole, in the order of the moments, across the pages.
void TestLogTableModelSQL::repeatedHourPagesFollowTheMoments()
{
    QFETCH(Qt::SortOrder, order);
    TLogFixtureOptions options;
    options.rows = 0;
    options.serials = QStringList{"20000001"};
    TLogFile log(options);
    QCOMPARE(log.error, QString());
    constexpr int pass = 150;
    QCOMPARE(log.Read(QString("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < %1) INSERT INTO DeviceLogs (DevicesID, recordNo, date, "
                              "time, serial, type, offsetFromUTC) SELECT DevicesID, i, "
                              "'2024-10-27', time('02:00:00', '+' || (i % %2 * 20) || ' "
                              "seconds'), serial, 'Normal Test', CASE WHEN i < %2 THEN 7200 "
                              "ELSE 3600 END FROM n, Devices;")
                          .arg(2 * pass - 1)
                          .arg(pass)),
             QString());

    const auto model = log.Model();
    model->Sort(0, order);
    model->SetFilter(tLogTableModelInterface::FilterEverything, "20000001", QDate(), QDate());
    QAbstractItemModel *view = model->ViewModel();
    FetchAll(view);
    QCOMPARE(view->rowCount(), 2 * pass);
    for (int r = 0; r < view->rowCount(); ++r) {
        const int record = order == Qt::AscendingOrder ? r : 2 * pass - 1 - r;
        QCOMPARE(model->ViewRow(view->index(r, 0)).RecordNo().Value(), record);
    }
}

void TestLogTableModelSQL::photosComeFromTheirRow()
{
    TLogFixtureOptions options;
    options.rows = 0;
    options.serials = QStringList{"20000001"};
    TLogFile log(options);
    QCOMPARE(log.error, QString());
    const QString jpeg = QString::fromLatin1(TLogFixture::Jpeg(1).toHex());
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray broken;
    QBuffer buffer(&broken);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    const int data = broken.indexOf("IDAT") + 4;
    broken.replace(data, 8, QByteArray(8, '\xA5'));
    const qint64 high = (qint64(1) << 31) + 7;
    const QString row = "INSERT INTO DeviceLogs (DeviceLogsID, DevicesID, recordNo, date, time, "
                        "serial, type, outcome, imageName1, imageName2, imageName3) SELECT %1, "
                        "DevicesID, %2, '2024-01-0%2', '10:00:00', serial, 'Normal Test', "
                        "'Test Successful', %3 FROM Devices;";
    const QString image = "INSERT INTO DeviceImages (DeviceLogsID, imageNo, filename, data) "
                          "VALUES (%1, %2, '%3', %4);";
    const QStringList statements{
        // Row 0: the second name says "IM_None" although a photo numbered 1 is stored.
        row.arg(5).arg(1).arg("'a.JPG', 'IM_None', 'c.JPG'"),
        image.arg(5).arg(0).arg("a.JPG").arg("x'" + jpeg + "'"),
        image.arg(5).arg(1).arg("b.JPG").arg("x'" + jpeg + "'"),
        image.arg(5).arg(2).arg("c.JPG").arg("x'" + jpeg + "'"),
        // Row 1: photos numbered 1, 2 and 3.
        row.arg(6).arg(2).arg("'x.JPG', 'y.JPG', 'z.JPG'"),
        image.arg(6).arg(1).arg("y.JPG").arg("x'" + jpeg + "'"),
        image.arg(6).arg(2).arg("z.JPG").arg("x'" + jpeg + "'"),
        image.arg(6).arg(3).arg("w.JPG").arg("x'" + jpeg + "'"),
        // Row 2: an id above 2^31.
        row.arg(high).arg(3).arg("'h.JPG', 'IM_None', 'IM_None'"),
        image.arg(high).arg(0).arg("h.JPG").arg("x'" + jpeg + "'"),
        // Row 3: a name, but bytes that are no image.
        row.arg(8).arg(4).arg("'d.JPG', 'IM_None', 'IM_None'"),
        image.arg(8).arg(0).arg("d.JPG").arg("'no image'"),
        // Row 4: an image whose header reads but whose data does not decode.
        row.arg(9).arg(5).arg("'p.PNG', 'IM_None', 'IM_None'"),
        image.arg(9).arg(0).arg("p.PNG").arg("x'" + QString::fromLatin1(broken.toHex()) + "'"),
    };
    for (const QString &statement : statements) {
        QCOMPARE(log.Read(statement), QString());
    }

    const auto model = log.Model();
    model->SetFilter(0, "20000001", QDate(), QDate());
    QAbstractItemModel *view = model->ViewModel();
    QCOMPARE(view->rowCount(), 5);

    const auto photoSlots = [&](const TLogRow &copy) {
        QString valid;
        for (int slot = 0; slot < 3; ++slot) {
            valid += copy.ImageSlot(slot).IsValid() ? '1' : '0';
        }
        return valid;
    };
    // Rows in key order: 5, 6, 8, 9, then the id above 2^31. The table judges a photo by its
    // header; a copy by decoding it.
    const QStringList expected{"101", "011", "000", "000", "100"};
    const QStringList shown{"101", "011", "000", "100", "100"};
    QModelIndexList rows;
    for (int r = 0; r < 5; ++r) {
        rows << view->index(r, 0);
        QCOMPARE(photoSlots(model->RowCopy(view->index(r, 0)).row), expected.at(r));
        // Source and view rows carry no photos.
        QCOMPARE(photoSlots(model->SourceRow(view->index(r, 0))), QString("000"));
        QCOMPARE(photoSlots(model->ViewRow(view->index(r, 0))), QString("000"));
        for (int slot = 0; slot < 3; ++slot) {
            QCOMPARE(model->CellImage(view->index(r, 7 + slot)).IsValid(),
                     shown.at(r).at(slot) == '1');
        }
    }
    // A copy without photos, as the graph takes, reads none.
    const TLogCopy graphed = model->RowsCopy(rows, tLogTableModelInterface::TPhotos::Without);
    QCOMPARE(graphed.log->Size(), 5);
    for (const TLogRow &copied : *graphed.log) {
        QCOMPARE(photoSlots(copied), QString("000"));
    }
    QCOMPARE(graphed.log->Row(0).ImageName1(), QString("a.JPG"));
    QCOMPARE(model->RowCopy(view->index(1, 0)).row.ImageSlot(2).FileName(), QString("z.JPG"));
    QVERIFY(!model->CellImage(view->index(0, 3)).IsValid());

    // Thumbnails under "All Tests": a 45-pixel picture and no text, decoded once for every
    // repaint until the next selection.
    const QModelIndex photo = view->index(0, 7);
    const QPixmap thumbnail = photo.data(Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(thumbnail.height(), LogThumbnailHeight);
    QCOMPARE(photo.data().toString(), QString());
    QCOMPARE(photo.data(Qt::DecorationRole).value<QPixmap>().cacheKey(), thumbnail.cacheKey());
    // The photo that does not decode shows nothing.
    QVERIFY(!view->index(3, 7).data(Qt::DecorationRole).isValid());
    QCOMPARE(view->index(3, 7).data().toString(), QString());
    model->SetFilter(0, "20000001", QDate(), QDate());
    QVERIFY(view->index(0, 7).data(Qt::DecorationRole).value<QPixmap>().cacheKey()
            != thumbnail.cacheKey());
    QCOMPARE(view->index(0, 8).data().toString(), QString("IM_None"));
    QCOMPARE(view->index(2, 7).data().toString(), QString("d.JPG"));
    QCOMPARE(view->index(2, 0).data(Qt::UserRole).toInt(), 2);

    // Under "Everything" the cell shows the photo's name.
    model->SetFilter(3, "20000001", QDate(), QDate());
    QVERIFY(!view->index(0, 7).data(Qt::DecorationRole).isValid());
    QCOMPARE(view->index(0, 7).data().toString(), QString("a.JPG"));

    const std::unique_ptr<TLog> copy = model->LogCopy().log;
    QCOMPARE(copy->Size(), 5);
    for (int r = 0; r < 5; ++r) {
        QCOMPARE(photoSlots(copy->Row(r)), expected.at(r));
    }
}

// Read a page at a time, the photos of each row are those of its own key, as sqlite3 finds
// them: the last stored of each number, for the names that name one.
void TestLogTableModelSQL::photosOfAPageAreEachRowsOwn()
{
    // A row with two photos of one number.
    QCOMPARE(shared->Read("INSERT INTO DeviceImages (DeviceLogsID, imageNo, filename, data) "
                          "SELECT DeviceLogsID, imageNo, 'again_' || filename, data FROM "
                          "DeviceImages WHERE DeviceLogsID = (SELECT min(DeviceLogsID) FROM "
                          "DeviceImages WHERE DeviceLogsID > 300) AND imageNo = 0;"),
             QString());
    QString photo;
    for (int n = 0; n < 3; ++n) {
        const QString name = QString("l.imageName%1").arg(n + 1);
        photo
            += QString(n ? " || '|' || " : "")
               + QString(
                     "CASE WHEN coalesce(%1, '') IN ('', 'IM_None') THEN '' ELSE coalesce((SELECT "
                     "filename || ':' || hex(data) FROM DeviceImages i WHERE i.DeviceLogsID = "
                     "l.DeviceLogsID AND i.imageNo = %2 ORDER BY DeviceImagesID DESC LIMIT 1), '') "
                     "END")
                     .arg(name)
                     .arg(n);
    }
    const QString expected = shared->Read("SELECT " + photo
                                          + " FROM DeviceLogs l WHERE type <> "
                                            "'MULTI' AND date <> '' ORDER BY DeviceLogsID;");
    QVERIFY(expected.contains("again_IMG"));

    const auto model = shared->Model();
    model->SetFilter(3, "", QDate(), QDate());
    const std::unique_ptr<TLog> copy = model->LogCopy().log;
    QStringList lines;
    for (const TLogRow &row : *copy) {
        QStringList photos;
        for (int slot = 0; slot < 3; ++slot) {
            const TLogImage &image = row.ImageSlot(slot);
            photos << (image.FileName().isEmpty()
                           ? QString()
                           : image.FileName() + ":"
                                 + QString::fromLatin1(image.Data().toHex().toUpper()));
        }
        lines << photos.join('|');
    }
    QCOMPARE(lines.join('\n'), expected);
}

// Each page is read to its end before anything else runs on the model's connection, photos
// included: SQL Server's drivers refuse a second statement while one is open.
void TestLogTableModelSQL::noStatementRunsWhileAPageIsRead()
{
    const auto model = shared->Model("Watched Model");
    TStatementWatch watch(
        ModelConnection(shared->file, shared->database->SQL().Database()->connectionName()));
    QVERIFY(watch.IsWatching());

    // Thumbnails of every row, as a view scrolled to the end shows them; then copies.
    model->Sort(0, Qt::DescendingOrder);
    model->SetFilter(0, "", QDate(), QDate());
    QAbstractItemModel *view = model->ViewModel();
    // The thumbnails of a block of rows come in one statement.
    QVERIFY(view->rowCount() >= TLogRecordPages::kPageSize);
    for (int r = 0; r < TLogRecordPages::kPageSize; ++r) {
        for (int column = 7; column <= 9; ++column) {
            view->index(r, column).data(Qt::DecorationRole);
        }
    }
    QCOMPARE(watch.photoStatements,
             TLogRecordPages::kPageSize / TLogTableModelSQL::kPhotoBlockRows);
    FetchAll(view);
    for (int r = 0; r < view->rowCount(); ++r) {
        for (int column = 7; column <= 9; ++column) {
            view->index(r, column).data(Qt::DecorationRole);
        }
    }
    QVERIFY(model->RowCopy(view->index(3, 0)).row.IsValid());
    model->SetFilter(3, "", QDate(), QDate());
    QVERIFY(model->LogCopy().IsComplete());

    QCOMPARE(watch.overlaps, QStringList());
    QVERIFY2(watch.logStatements > 3, qPrintable(QString::number(watch.logStatements)));
    QVERIFY2(watch.photoStatements > 3, qPrintable(QString::number(watch.photoStatements)));
}

void TestLogTableModelSQL::logCopySkipsInvalidRowsAndKeepsEventsRunning()
{
    TLogFixtureOptions options;
    options.rows = 5600;
    options.serials = QStringList{"30000001", "30000002"};
    options.photoEvery = 0;
    options.undatedEvery = 41;
    TLogFile log(options);
    QCOMPARE(log.error, QString());
    const auto model = log.Model();
    model->SetFilter(9, "30000001", QDate(), QDate());

    TEventPasses passes;
    passes.Start();
    const std::unique_ptr<TLog> copy = model->LogCopy().log;
    passes.running = false;

    QCOMPARE(copy->Name(), QString("30000001"));
    const QString condition = "type <> 'MULTI' AND serial = '30000001'";
    // Invalid rows sit inside the selection, not only at its end.
    QVERIFY(log.Read("SELECT count(*) FROM DeviceLogs WHERE " + condition
                     + " AND date = '' AND DeviceLogsID < 1000;")
                .toInt()
            > 5);
    QCOMPARE(CopyText(*copy), Expected(log, condition + " AND date <> ''", "DeviceLogsID"));
    QVERIFY(copy->Size() > 2500 && copy->Size() < 3000);
    // Events ran after rows 0, 1000 and 2000.
    QCOMPARE(passes.passes, 3);
}

void TestLogTableModelSQL::firstScreenReadsOnePage_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QString>("orderBy");
    QTest::addColumn<int>("rows");
    // Enough pages that early ones are dropped and read again by their keys.
    const int rows = (TLogRecordPages::kKeptPages + 16) * TLogRecordPages::kPageSize;
    QTest::newRow("newest first") << 0 << Qt::DescendingOrder
                                  << "date DESC, time DESC, DeviceLogsID DESC" << rows;
    QTest::newRow("by first name") << 5 << Qt::AscendingOrder << "firstName, DeviceLogsID" << rows;
}

void TestLogTableModelSQL::firstScreenReadsOnePage()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QString, orderBy);
    QFETCH(int, rows);
    TLogFixtureOptions options;
    options.rows = rows;
    options.minutesApart = 1;
    options.photoEvery = 0;
    options.undatedEvery = 0;
    TLogFile log(options);
    QCOMPARE(log.error, QString());
    const auto model = log.Model();
    QAbstractItemModel *view = model->ViewModel();
    QCOMPARE(view->rowCount(), 0);
    QVERIFY(!view->canFetchMore(QModelIndex()));

    model->Sort(column, order);
    model->SetFilter(3, "", QDate(), QDate());
    QCOMPARE(view->rowCount(), TLogRecordPages::kPageSize);
    QVERIFY(view->canFetchMore(QModelIndex()));
    const QString first = view->index(10, 5).data(Qt::EditRole).toString();
    QCOMPARE(first, log.Read("SELECT firstName FROM DeviceLogs WHERE type <> 'MULTI' ORDER BY "
                             + orderBy + " LIMIT 1 OFFSET 10;"));
    view->fetchMore(QModelIndex());
    QCOMPARE(view->rowCount(), 2 * TLogRecordPages::kPageSize);

    // Scrolling on keeps a few pages only; an early page is read again the same.
    const int pages = TLogRecordPages::kKeptPages + 8;
    while (view->rowCount() < pages * TLogRecordPages::kPageSize) {
        view->fetchMore(QModelIndex());
    }
    QCOMPARE(view->rowCount(), pages * TLogRecordPages::kPageSize);
    QVERIFY(view->canFetchMore(QModelIndex()));
    QCOMPARE(view->index(10, 5).data(Qt::EditRole).toString(), first);
    const int lastRow = view->rowCount() - 1;
    const TLogRow last = model->RowCopy(view->index(lastRow, 0)).row;
    QCOMPARE(last.DateText() + " " + last.TimeText() + " " + last.FirstName(),
             log.Read("SELECT date || ' ' || time || ' ' || firstName FROM DeviceLogs WHERE type "
                      "<> 'MULTI' ORDER BY "
                      + orderBy + " LIMIT 1 OFFSET " + QString::number(lastRow) + ";"));
}

void TestLogTableModelSQL::copyOfAChangedSelectionFails_data()
{
    QTest::addColumn<bool>("selectedRows");
    QTest::newRow("whole log") << false;
    QTest::newRow("selected rows") << true;
}

// A new selection made while a copy lets events run: the copy fails rather than mix two
// selections or end part-way as if whole.
void TestLogTableModelSQL::copyOfAChangedSelectionFails()
{
    QFETCH(bool, selectedRows);
    TLogFixtureOptions options;
    options.rows = 1500;
    options.serials = QStringList{"30000001"};
    options.photoEvery = 0;
    options.undatedEvery = 0;
    TLogFile log(options);
    QCOMPARE(log.error, QString());
    const auto model = log.Model();
    model->SetFilter(3, "", QDate(), QDate());
    QAbstractItemModel *view = model->ViewModel();
    FetchAll(view);
    QModelIndexList rows;
    for (int r = 0; r < view->rowCount(); ++r) {
        rows << view->index(r, 0);
    }
    QVERIFY(rows.size() > 1000);
    QMetaObject::invokeMethod(
        view, [&model] { model->SetFilter(3, "", QDate(), QDate()); }, Qt::QueuedConnection);
    const TLogCopy copy = selectedRows ? model->RowsCopy(rows) : model->LogCopy();
    QVERIFY(!copy.IsComplete());
    QCOMPARE(copy.error, kLogChangedWhileCopied);
    // Without a change the same copy is whole.
    QCOMPARE(model->LogCopy().log->Size(), rows.size());
}

// A page dropped from memory that cannot be read again ends the copy with an error instead of
// a log that stops there.
void TestLogTableModelSQL::copyFailsWhenRowsCannotBeReadAgain()
{
    TLogFixtureOptions options;
    options.rows = (TLogRecordPages::kKeptPages + 16) * TLogRecordPages::kPageSize;
    options.serials = QStringList{"30000001"};
    options.photoEvery = 0;
    options.undatedEvery = 0;
    TLogFile log(options);
    QCOMPARE(log.error, QString());
    const auto model = log.Model();
    model->SetFilter(3, "", QDate(), QDate());
    FetchAll(model->ViewModel());
    QCOMPARE(log.Read("ALTER TABLE DeviceLogs RENAME TO DeviceLogsGone;"), QString());
    const TLogCopy copy = model->LogCopy();
    QVERIFY(!copy.IsComplete());
    QCOMPARE(copy.error, kLogReadFailed);
}

void TestLogTableModelSQL::connectionThatFailsLeavesEmptyModel_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("file");
    QTest::newRow("missing folder") << int(TNVXSQLSettings::TypeSQLite) << "/nonexistent/x/kvu.db";
    QTest::newRow("no database") << int(TNVXSQLSettings::TypeNone) << "kvu.db";
}

void TestLogTableModelSQL::connectionThatFailsLeavesEmptyModel()
{
    QFETCH(int, type);
    QFETCH(QString, file);
    TNVXSQLSettings connection = SqliteSettings(file, "Broken");
    connection.SetType(type);
    TLogTableModelSQL model(connection, std::make_shared<TTestSettings>(), nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
        model.SetFilter(0, "10000001", QDate(), QDate());
        QCOMPARE(model.ViewModel()->rowCount(), 0);
        QVERIFY(!model.ViewModel()->canFetchMore(QModelIndex()));
        QCOMPARE(model.LogCopy().log->Size(), 0);
        QVERIFY(!model.CellImage(model.ViewModel()->index(0, 7)).IsValid());
        QCOMPARE(model.SourceRow(QModelIndex()).RecordNo().Value(), -1);
    }
}

void TestLogTableModelSQL::failedSelectionIsTriedAgain()
{
    // A file without the log tables yet: the first selection fails and the table stays empty.
    QTemporaryDir dir;
    const QString file = dir.path() + "/kvu.db";
    const auto settings = std::make_shared<TTestSettings>("UTC");
    TLogTableModelSQL model(SqliteSettings(file, "Early Model"), settings, nullptr);
    model.SetFilter(3, "", QDate(), QDate());
    QCOMPARE(model.ViewModel()->rowCount(), 0);

    // Once the logs are stored, the next filter selects them.
    const auto database = OpenDatabase(file, settings);
    QVERIFY(database->Initialise(true).IsOk());
    TLogFixtureOptions options;
    options.rows = 40;
    QCOMPARE(TLogFixture::Generate(*database, options), QString());
    model.SetFilter(3, "", QDate(), QDate());
    QCOMPARE(QString::number(model.ViewModel()->rowCount()),
             Sqlite3(file, "SELECT count(*) FROM DeviceLogs WHERE type <> 'MULTI';"));
}

QTEST_MAIN(TestLogTableModelSQL)
#include "tst_logtablemodelsql.moc"
