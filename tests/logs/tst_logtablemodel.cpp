// The in-memory log model behind its filter proxy, and the presentation shared by every log
// model: filters on the kiosk's event names, inclusive dates, headers, thumbnails and copies.

#include "logs/TLogTableModel.h"
#include "logs/logtablepresentation.h"
#include "tests/support/logfixture/TLogFixture.h"

#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QtTest>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {

// One row per event type, a day apart from 2024-03-01, with two photos (the second one
// named "IM_None") on every row.
TLog EventLog()
{
    // The argument becomes the log's name, which the model and its copies report. Every photo row
    // below also carries it in its serial column.
    TLog log("10000007");
    const QStringList types = TLogFixture::EventTypes();
    // Row i is dated 1 March plus i days, and odd rows fall in the day's last second. So row 1
    // reads 2024-03-02 23:59:59, which an end date compared as midnight would lose.
    for (int i = 0; i < types.size(); ++i) {
        TLogRow row(i);
        // Fields stand in row column order, where date and time are columns 0 and 1. The view
        // joins those two, so from the serial number on a view column is one less than the row
        // column: the name at 6 here shows in view column 5.
        const QStringList fields{QDate(2024, 3, 1).addDays(i).toString(Qt::ISODate),
                                 i % 2 ? "23:59:59" : "00:00:00",
                                 "10000007",
                                 types.at(i),
                                 "Test Successful",
                                 "0.010 g/210L",
                                 QString("P%1").arg(20 - i),
                                 "Smith",
                                 QString("IMG%1.JPG").arg(i),
                                 "IM_None",
                                 "IM_None",
                                 "0"};
        for (int c = 0; c < fields.size(); ++c) {
            row.SetColumn(c, fields.at(c));
        }
        row.Normalise();
        row.SetImage(0, TLogImage(QString("IMG%1.JPG").arg(i), TLogFixture::Jpeg(i)));
        // The photo is valid, but column 9 names it "IM_None". That mismatch lets a test show that
        // the cell's name, not the stored photo, decides what appears.
        row.SetImage(1, TLogImage("other.JPG", TLogFixture::Jpeg(99)));
        log.AppendRow(row);
    }
    // A row whose date does not read.
    TLogRow undated(30);
    // Time and type are set but no date, so this last row passes type filters as a second "Normal
    // Test" while date filters have nothing to compare.
    undated.SetColumn(TLogRow::TimeColumn, "10:00:00");
    undated.SetColumn(TLogRow::TypeColumn, "Normal Test");
    log.AppendRow(undated);
    return log;
}

// Reads the event column through the proxy, so the list holds just the rows that pass the current
// filter, in the order shown, with duplicates kept.
QStringList ViewTypes(TLogTableModel &model)
{
    QStringList types;
    QAbstractItemModel *view = model.ViewModel();
    for (int r = 0; r < view->rowCount(); ++r) {
        types << view->index(r, 2).data().toString();
    }
    return types;
}

} // namespace

// Qt Test runs the slots in the order declared and calls each "_data" function first to fill the
// table its test fetches from. The class has no fields: each test that needs a model builds its
// own from a fresh EventLog().
class TestLogTableModel : public QObject
{
    Q_OBJECT

private slots:
    void filterKeepsEventTypes_data();
    void filterKeepsEventTypes();
    void dateRangeIsInclusive_data();
    void dateRangeIsInclusive();
    void serialPlaysNoPart();
    void headersFollowFilter_data();
    void headersFollowFilter();
    void thumbnailsOnlyForTestFilters_data();
    void thumbnailsOnlyForTestFilters();
    void sortsByDisplayText();
    void copiesRows();
    void columnsMapBothWays();
};

void TestLogTableModel::filterKeepsEventTypes_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("kept");

    const QStringList tests{
        "Manual Test",         "QA Test",         "Normal Test",     "Formal Test",
        "Formal Test Started", "Raw Test Values", "Dry Manual Test", "qa test"};
    // The extra "Normal Test" is the undated row: with both dates open it is kept like any other.
    QTest::newRow("All Tests") << 0 << (tests + QStringList{"Normal Test"});
    // Formal tests take in the three calibration types as well, so filter 2 selects a subset of
    // filter 1.
    QTest::newRow("Formal Tests") << 1
                                  << QStringList{"Formal Test", "Formal Test Started",
                                                 "Calibration", "Fake Calibration",
                                                 "Calibration Check"};
    QTest::newRow("Calibrations") << 2
                                  << QStringList{"Calibration", "Fake Calibration",
                                                 "Calibration Check"};
    QStringList everything = TLogFixture::EventTypes();
    everything << "Normal Test";
    QTest::newRow("Everything") << 3 << everything;
    QTest::newRow("QA Tests") << 4 << QStringList{"QA Test", "qa test"};
    QTest::newRow("QA Tests Factory") << 5 << QStringList{"QA Test", "qa test"};
    // A number outside the known filters selects the same rows as filter 3, yet FilterType() still
    // returns the 9 it was given.
    QTest::newRow("unknown filter") << 9 << everything;
}

void TestLogTableModel::filterKeepsEventTypes()
{
    QFETCH(int, filter);
    QFETCH(QStringList, kept);
    TLogTableModel model(EventLog(), nullptr);
    model.SetFilter(filter, QString(), QDate(), QDate());
    QCOMPARE(model.FilterType(), filter);
    QStringList shown = ViewTypes(model);
    // Both lists are sorted because this test is about which rows pass, not their order.
    // Duplicates still count, so a lost undated row would show.
    shown.sort();
    kept.sort();
    QCOMPARE(shown, kept);
}

void TestLogTableModel::dateRangeIsInclusive_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<int>("rows");

    // Rows are dated 2024-03-01 to 2024-03-18, odd ones at 23:59:59; one row has no date.
    QTest::newRow("open") << QDate() << QDate() << 19;
    // Three rows: 1 March, 2 March at 23:59:59, and the undated row, which an end date alone does
    // not remove.
    QTest::newRow("to date kept whatever the time") << QDate() << QDate(2024, 3, 2) << 3;
    // A start date does drop the undated row, which leaves just row 17, dated 18 March.
    QTest::newRow("from date kept") << QDate(2024, 3, 18) << QDate() << 1;
    QTest::newRow("one day") << QDate(2024, 3, 4) << QDate(2024, 3, 4) << 1;
    QTest::newRow("closed") << QDate(2024, 3, 3) << QDate(2024, 3, 10) << 8;
    // A start after the end gives no rows; the two dates are not swapped.
    QTest::newRow("empty range") << QDate(2024, 3, 10) << QDate(2024, 3, 3) << 0;
}

void TestLogTableModel::dateRangeIsInclusive()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, rows);
    TLogTableModel model(EventLog(), nullptr);
    model.SetFilter(3, QString(), from, to);
    QCOMPARE(model.ViewModel()->rowCount(), rows);
}

void TestLogTableModel::serialPlaysNoPart()
{
    TLogTableModel model(EventLog(), nullptr);
    model.SetFilter(0, QString(), QDate(), QDate());
    const QStringList expected = ViewTypes(model);
    // The model holds one kiosk's log, so even a serial that no row has changes nothing. The lists
    // are compared unsorted, so the order must stay the same too.
    for (const QString &serial : QStringList{"None", "Show All", "99999999", "1 OR 1=1"}) {
        model.SetFilter(0, serial, QDate(), QDate());
        QCOMPARE(ViewTypes(model), expected);
    }
    // The name comes from the log and not from the serial last passed to SetFilter().
    QCOMPARE(model.Name(), QString("10000007"));
}

void TestLogTableModel::headersFollowFilter_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("headers");

    const QStringList common{"Date Time", "Serial No", "Event", "Outcome", "Result"};
    const QStringList images{"Image 1", "Image 2", "Image 3"};
    for (int filter : {0, 1, 3, 4, 5}) {
        QTest::addRow("filter %d", filter)
            << filter << common + QStringList{"PIN/Name", "Last Name"} + images;
    }
    // Only view columns 5 and 6 change their titles for calibrations; the other eight are common
    // to all filters.
    QTest::newRow("Calibrations") << 2 << common + QStringList{"Cal Factor", "Barometer"} + images;
}

void TestLogTableModel::headersFollowFilter()
{
    QFETCH(int, filter);
    QFETCH(QStringList, headers);
    TLogTableModel model(EventLog(), nullptr);
    model.SetFilter(filter, QString(), QDate(), QDate());
    QAbstractItemModel *view = model.ViewModel();
    QCOMPARE(view->columnCount(), LogViewColumnCount);
    QStringList shown;
    for (int c = 0; c < view->columnCount(); ++c) {
        shown << view->headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(shown, headers);
    // A section past the ten view columns falls back to its number counted from one, so 12 gives
    // "13". Vertical headers count the same way.
    QCOMPARE(LogHeaderData(model, 12, Qt::Horizontal, Qt::DisplayRole).toString(), QString("13"));
    QCOMPARE(LogHeaderData(model, 4, Qt::Vertical, Qt::DisplayRole).toString(), QString("5"));
    QVERIFY(!view->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

void TestLogTableModel::thumbnailsOnlyForTestFilters_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("thumbnails");
    QTest::newRow("All Tests") << 0 << true;
    QTest::newRow("Formal Tests") << 1 << true;
    QTest::newRow("Calibrations") << 2 << false;
    QTest::newRow("Everything") << 3 << false;
    QTest::newRow("QA Tests") << 4 << false;
}

void TestLogTableModel::thumbnailsOnlyForTestFilters()
{
    QFETCH(int, filter);
    QFETCH(bool, thumbnails);
    TLogTableModel model(EventLog(), nullptr);
    model.SetFilter(filter, QString(), QDate(), QDate());
    QCOMPARE(model.ThumbnailsShown(), thumbnails);
    QAbstractItemModel *view = model.ViewModel();
    QVERIFY(view->rowCount() > 0);
    const QModelIndex photo = view->index(0, 7);
    // An invalid variant converts to a null pixmap, so this line serves both branches below.
    const QPixmap pixmap = photo.data(Qt::DecorationRole).value<QPixmap>();
    if (thumbnails) {
        QCOMPARE(pixmap.height(), LogThumbnailHeight);
        QCOMPARE(photo.data().toString(), QString());
    } else {
        QVERIFY(pixmap.isNull());
        QVERIFY(photo.data().toString().startsWith("IMG"));
    }
    // The row holds a photo in slot 1 too, but its cell says "IM_None".
    const QModelIndex none = view->index(0, 8);
    QVERIFY(!none.data(Qt::DecorationRole).isValid());
    QCOMPARE(none.data().toString(), QString("IM_None"));
    // CellImage() takes an index of the source model, so the view's index must be mapped back
    // first. The cast relies on ViewModel() being the filter proxy.
    QVERIFY(
        !model.CellImage(static_cast<QSortFilterProxyModel *>(view)->mapToSource(none)).IsValid());
}

void TestLogTableModel::sortsByDisplayText()
{
    TLogTableModel model(EventLog(), nullptr);
    model.SetFilter(3, QString(), QDate(), QDate());
    // Names run from P20 down to P3 and compare as text, so "P10" and "P20" come before "P3". The
    // undated row's empty name comes first.
    model.Sort(5, Qt::AscendingOrder);
    QAbstractItemModel *view = model.ViewModel();
    QStringList names;
    for (int r = 0; r < view->rowCount(); ++r) {
        names << view->index(r, 5).data().toString();
    }
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(names, sorted);
    model.Sort(0, Qt::DescendingOrder);
    QCOMPARE(view->index(0, 0).data().toString(), QString("2024-03-18 23:59:59"));
    QCOMPARE(model.ViewRow(view->index(0, 0)).DateText(), QString("2024-03-18"));
    // The user role holds the source row.
    QCOMPARE(view->index(0, 0).data(Qt::UserRole).toInt(), 17);
}

void TestLogTableModel::copiesRows()
{
    const TLog log = EventLog();
    TLogTableModel model(log, nullptr);
    // A filter that hides every row leaves the copies whole.
    model.SetFilter(3, QString(), QDate(2030, 1, 1), QDate());
    QCOMPARE(model.ViewModel()->rowCount(), 0);
    // An empty selection passed to RowsCopy() means the whole log, as LogCopy() gives. The braced
    // list owns both copies during the loop, and a unique_ptr cannot be copied, hence the
    // reference.
    for (const std::unique_ptr<TLog> &copy : {model.LogCopy().log, model.RowsCopy({}).log}) {
        QCOMPARE(copy->Size(), log.Size());
        QCOMPARE(copy->Name(), log.Name());
        QCOMPARE(copy->Row(3).Type(), log.Row(3).Type());
        QVERIFY(copy->Row(0).ImageSlot(0).IsValid());
    }

    model.SetFilter(2, QString(), QDate(), QDate());
    QAbstractItemModel *view = model.ViewModel();
    QCOMPARE(view->rowCount(), 3);
    // The copy follows the order of the indexes passed, not the view's: view row 2 becomes row 0.
    // Any column of a row will do, as the second index, in column 3, shows.
    const std::unique_ptr<TLog> picked = model.RowsCopy({view->index(2, 0), view->index(0, 3)}).log;
    QCOMPARE(picked->Name(), log.Name());
    QCOMPARE(picked->Size(), 2);
    QCOMPARE(picked->Row(0).Type(), model.ViewRow(view->index(2, 0)).Type());
    QCOMPARE(picked->Row(1).Type(), model.ViewRow(view->index(0, 0)).Type());
    QVERIFY(picked->Row(0).ImageSlot(0).IsValid());
}

void TestLogTableModel::columnsMapBothWays()
{
    for (int v = 0; v < LogViewColumnCount; ++v) {
        // Holds for every view column, so each has a row column of its own. Row column 1, the
        // time, is skipped because view column 0 shows it with the date.
        QCOMPARE(RowToViewColumn(ViewToRowColumn(v)), v);
    }
    QCOMPARE(ViewToRowColumn(0), 0);
    QCOMPARE(ViewToRowColumn(1), 2);
    QCOMPARE(ViewToRowColumn(9), 10);
    // The column of an invalid index stays -1; adding one to it as for the others would turn it
    // into column 0.
    QCOMPARE(ViewToRowColumn(-1), -1);
}

// The macro's main() creates the application object before the tests run, which QPixmap needs. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestLogTableModel)
#include "tst_logtablemodel.moc"
