#include "logs/TLogRecordPages.h"
#include "logs/TLogTableModelSQL.h"
#include "sql/TNVXSQLMS.h"
#include "tests/database/recordingserver.h"
#include "tests/support/databasefixture.h"

#include <QSqlDatabase>
#include <QtTest>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

constexpr int kRows = TLogRecordPages::kPageSize + 44;

struct TStoredRow
{
    int record;
    QDate date;
    QTime time;
    QString type;
    int offset = 0;
};

} // namespace

// The log page on a server database, kept by the stand-in SQL Server that describes TIME
// columns by the driver's own type code: times read back as times, and a page read after
// another starts where that one ended.
class TestLogTableModelServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void typeFiltersIgnoreLetterCase_data();
    void typeFiltersIgnoreLetterCase();
    void pagesInDateOrderFollowOneAnother_data();
    void pagesInDateOrderFollowOneAnother();
    void repeatedHourPagesFollowTheMoments_data();
    void repeatedHourPagesFollowTheMoments();
    void rowsLockedByAnotherComputerNameTheDatabaseBusy();

private:
    // A server database at the current version holding the rows of kiosk 10000001.
    bool Store(const QList<TStoredRow> &rows);

    const std::shared_ptr<TTestSettings> settings = std::make_shared<TTestSettings>();
};

void TestLogTableModelServer::initTestCase()
{
    QSqlDatabase::registerSqlDriver("QODBC", new QSqlDriverCreator<TRecordingDriver>);
}

void TestLogTableModelServer::init()
{
    TRecordingServer::Reset();
    // A case-sensitive collation: names and texts compared by case.
    TRecordingServer::Instance().model.caseSensitive = true;
}

bool TestLogTableModelServer::Store(const QList<TStoredRow> &rows)
{
    Database::TKVDatabase database(settings, RecordingServerSettings());
    TNVXSQLBase &sql = database.SQL();
    if (!database.Initialise(false).IsOk()
        || !sql.Execute("INSERT INTO Devices (serial, connected) VALUES ('10000001', 0)").IsOk()) {
        return false;
    }
    for (const TStoredRow &row : rows) {
        const TNVXSQLResult r
            = sql.Execute("INSERT INTO DeviceLogs (DevicesID, recordNo, date, time, serial, type, "
                          "offsetFromUTC) VALUES (1, ?, ?, ?, '10000001', ?, ?)",
                          {row.record, row.date.toString(Qt::ISODate),
                           row.time.toString(Qt::ISODate), row.type, row.offset});
        if (!r.IsOk()) {
            qWarning("%s", qPrintable(r.ErrorText()));
            return false;
        }
    }
    return true;
}

void TestLogTableModelServer::typeFiltersIgnoreLetterCase_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("all tests") << int(tLogTableModelInterface::FilterAllTests)
                               << QStringList{"Normal Test", "Formal Test", "QA test"};
    QTest::newRow("formal tests") << int(tLogTableModelInterface::FilterFormalTests)
                                  << QStringList{"Formal Test", "Calibration"};
    QTest::newRow("calibrations") << int(tLogTableModelInterface::FilterCalibrations)
                                  << QStringList{"Calibration"};
    QTest::newRow("QA tests") << int(tLogTableModelInterface::FilterQaTests)
                              << QStringList{"QA test"};
}

void TestLogTableModelServer::typeFiltersIgnoreLetterCase()
{
    QFETCH(int, filter);
    QFETCH(QStringList, shown);
    QList<TStoredRow> stored;
    const QStringList types{"Normal Test", "Formal Test", "QA test", "Calibration", "Refusal"};
    for (int i = 0; i < types.size(); ++i) {
        stored.append(
            {i, QDate(2023, 6, 1), QTime(9, 0).addSecs(60 * (types.size() - i)), types.at(i)});
    }
    QVERIFY(Store(stored));

    TLogTableModelSQL model(RecordingServerSettings(), settings, nullptr);
    model.SetFilter(filter, "10000001", QDate(), QDate());
    QStringList listed;
    for (int r = 0; r < model.ViewModel()->rowCount(); ++r) {
        listed << model.ViewRow(model.ViewModel()->index(r, 0)).Type();
    }
    QCOMPARE(listed, shown);
}

// Another computer's change holds the rows past the connection's lock wait: the selection reads
// as empty and says the shared database is busy; read again once the lock is gone, it shows its
// rows and says nothing.
void TestLogTableModelServer::rowsLockedByAnotherComputerNameTheDatabaseBusy()
{
    QVERIFY(Store({{1, QDate(2023, 6, 1), QTime(9, 0), "Normal Test"},
                   {2, QDate(2023, 6, 1), QTime(9, 5), "Normal Test"}}));
    TLogTableModelSQL model(RecordingServerSettings(), settings, nullptr);
    TOtherConnection otherComputer;
    QVERIFY(otherComputer.HoldRows("DeviceLogs", "outcome"));
    model.SetFilter(tLogTableModelInterface::FilterEverything, "10000001", QDate(), QDate());
    QCOMPARE(model.ViewModel()->rowCount(), 0);
    QCOMPARE(model.ReadError(), kLogReadBusy);
    // After the connection's own wait, no longer.
    QCOMPARE(TRecordingServer::Instance().clockMs, qint64(TNVXSQLMS::LockWaitMs));

    QVERIFY(otherComputer.Rollback());
    model.SetFilter(tLogTableModelInterface::FilterEverything, "10000001", QDate(), QDate());
    QCOMPARE(model.ViewModel()->rowCount(), 2);
    QCOMPARE(model.ReadError(), QString());
}

void TestLogTableModelServer::pagesInDateOrderFollowOneAnother_data()
{
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::newRow("newest first") << Qt::DescendingOrder;
    QTest::newRow("oldest first") << Qt::AscendingOrder;
}

void TestLogTableModelServer::pagesInDateOrderFollowOneAnother()
{
    QFETCH(Qt::SortOrder, order);
    // Stored out of date order, several rows a day, two of them at the same time.
    QList<TStoredRow> stored;
    for (int i = 0; i < kRows; ++i) {
        const int n = i * 7 % kRows;
        stored.append({n, QDate(2023, 6, 1).addDays(n / 10),
                       QTime(9, 0).addSecs(n % 10 == 9 ? 0 : 61 * (n % 10)), "Normal Test"});
    }
    QVERIFY(Store(stored));

    TLogTableModelSQL model(RecordingServerSettings(), settings, nullptr);
    model.Sort(0, order);
    model.SetFilter(tLogTableModelInterface::FilterEverything, "10000001", QDate(), QDate());
    QAbstractItemModel *view = model.ViewModel();
    QCOMPARE(view->rowCount(), TLogRecordPages::kPageSize);
    while (view->canFetchMore(QModelIndex())) {
        view->fetchMore(QModelIndex());
    }
    QCOMPARE(view->rowCount(), kRows);
    QDateTime previous;
    QSet<int> records;
    for (int r = 0; r < kRows; ++r) {
        const TLogRow &row = model.ViewRow(view->index(r, 0));
        records.insert(row.RecordNo().Value());
        QVERIFY2(row.Time().isValid(), qPrintable(QString::number(r)));
        const QDateTime shown(row.Date(), row.Time(), Qt::UTC);
        if (r > 0) {
            QVERIFY2(order == Qt::AscendingOrder ? previous <= shown : previous >= shown,
                     qPrintable(QString("row %1: %2").arg(r).arg(shown.toString(Qt::ISODate))));
        }
        previous = shown;
    }
    QCOMPARE(records.size(), kRows);
}

void TestLogTableModelServer::repeatedHourPagesFollowTheMoments_data()
{
    pagesInDateOrderFollowOneAnother_data();
}

// The hour that repeats when the clocks go back, shown twice by the kiosk's clock over more
// than a page: each pass stands whole, in the order of the moments, across the pages.
void TestLogTableModelServer::repeatedHourPagesFollowTheMoments()
{
    QFETCH(Qt::SortOrder, order);
    QList<TStoredRow> stored;
    for (int i = 0; i < kRows; ++i) {
        const bool first = i < kRows / 2;
        stored.append({i, QDate(2024, 10, 27), QTime(2, 0).addSecs(20 * (i % (kRows / 2))),
                       "Normal Test", first ? 7200 : 3600});
    }
    QVERIFY(Store(stored));

    TLogTableModelSQL model(RecordingServerSettings(), settings, nullptr);
    model.Sort(0, order);
    model.SetFilter(tLogTableModelInterface::FilterEverything, "10000001", QDate(), QDate());
    QAbstractItemModel *view = model.ViewModel();
    while (view->canFetchMore(QModelIndex())) {
        view->fetchMore(QModelIndex());
    }
    QCOMPARE(view->rowCount(), kRows);
    for (int r = 0; r < kRows; ++r) {
        const int record = order == Qt::AscendingOrder ? r : kRows - 1 - r;
        QCOMPARE(model.ViewRow(view->index(r, 0)).RecordNo().Value(), record);
    }
}

QTEST_MAIN(TestLogTableModelServer)
#include "tst_logtablemodelserver.moc"
