#include "logs/TLogRecordPages.h"
#include "logs/TLogTableModelSQL.h"
#include "tests/database/recordingserver.h"
#include "tests/support/databasefixture.h"

#include <QSqlDatabase>
#include <QtTest>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

constexpr int kRows = TLogRecordPages::kPageSize + 44;

TNVXSQLSettings ServerSettings()
{
    TNVXSQLSettings settings;
    settings.SetType(TNVXSQLSettings::TypeMSSqlServer);
    settings.SetConnectionName("Server");
    settings.SetAddress("localhost");
    settings.SetDatabaseName("Kestrova");
    return settings;
}

} // namespace

// The log page on a server database, kept by the stand-in SQL Server that describes TIME
// columns by the driver's own type code: times read back as times, and a page read after
// another starts where that one ended.
class TestLogTableModelServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesInDateOrderFollowOneAnother_data();
    void pagesInDateOrderFollowOneAnother();
};

void TestLogTableModelServer::initTestCase()
{
    QSqlDatabase::registerSqlDriver("QODBC", new QSqlDriverCreator<TRecordingDriver>);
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
    TRecordingServer::Instance() = TRecordingServer();
    const auto settings = std::make_shared<TTestSettings>();
    {
        Database::TKVDatabase database(settings, ServerSettings());
        QVERIFY(database.Initialise(false).IsOk());
        TNVXSQLBase &sql = database.SQL();
        QVERIFY(sql.Execute("INSERT INTO Devices (serial, connected) VALUES ('10000001', 0)")
                    .IsOk());
        // Stored out of date order, several rows a day, two of them at the same time.
        for (int i = 0; i < kRows; ++i) {
            const int n = i * 7 % kRows;
            const QString time = QTime(9, 0).addSecs(n % 10 == 9 ? 0 : 61 * (n % 10)).toString();
            QVERIFY(sql.Execute("INSERT INTO DeviceLogs (DevicesID, recordNo, date, time, serial, "
                                "type) VALUES (1, ?, ?, ?, '10000001', 'Normal Test')",
                                {n, QDate(2023, 6, 1).addDays(n / 10).toString(Qt::ISODate), time})
                        .IsOk());
        }
    }

    TLogTableModelSQL model(ServerSettings(), settings, nullptr);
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

QTEST_MAIN(TestLogTableModelServer)
#include "tst_logtablemodelserver.moc"
