// The log page over the nights the clocks change, the kiosk's location and the computer in that
// zone: every test synchronised from the emulated kiosk into a real SQLite file keeps the moment
// it was taken (its stored offset from UTC), the page lists the rows newest first by that
// moment, and a log file exported from the page and opened again keeps both.

#include "logformfixture.h"

#include "comms/singletonregistry.h"
#include "foundation/TKVSettingsBase.h"
#include "logs/TLogTableModelSQL.h"
#include "tests/support/computerzone.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <numeric>

using namespace Kestrova;
using namespace Kestrova::Utility;

namespace {
// Set in the fixture's status flags for the SD card rows only; the internal memory rows keep the
// fixture's own flags and firmware.
constexpr quint64 kSDCardInserted = 0x2000;
} // namespace

// One data-driven test walks each night through four stages: sync, stored rows, the page's list,
// and the exported file read back. Each row gets its own fixture and its own copy of the template
// database, so nothing stored by one night reaches the next.
class TestLogFormZones : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir templateDir;
    QString templateFile;

    // Every row the model shows, in its order, as "time offset".
    static QStringList Shown(tLogTableModelInterface &model)
    {
        // Every day, whatever the page's dates: the rows may lie after the computer's own date.
        model.SetFilter(tLogTableModelInterface::FilterEverything, QString(), QDate(), QDate());
        QAbstractItemModel *view = model.ViewModel();
        // The model hands out its rows in batches, and rowCount() counts only those already
        // fetched. Without this loop a long list would be compared in part.
        while (view->canFetchMore(QModelIndex()))
            view->fetchMore(QModelIndex());
        QStringList rows;
        for (int r = 0; r < view->rowCount(); ++r) {
            const TLogRow &row = model.ViewRow(view->index(r, 0));
            rows << row.TimeText() + " " + row.OffsetText();
        }
        return rows;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(templateDir.isValid());
        // Built once for the run; each data row copies it before opening, so the template itself
        // stays unchanged.
        templateFile = templateDir.filePath("template.db");
        QVERIFY(MakeKioskTemplateDatabase(templateFile));
    }

    // Runs after each data row, also when a failed check returned early, so a fixed clock can't
    // leak into the next row.
    void cleanup() { TKVSettingsBase::SetClock({}); }

    void testsKeepTheirMomentsAndOrder_data();
    void testsKeepTheirMomentsAndOrder();
};

void TestLogFormZones::testsKeepTheirMomentsAndOrder_data()
{
    QTest::addColumn<bool>("sdCard"); // from the SD card's service-log file, or internal memory
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QStringList>("times"); // the kiosk's clock, in record order
    QTest::addColumn<QList<int>>("synced"); // records the kiosk holds at each Sync Log
    QTest::addColumn<QStringList>("reads"); // the moment (UTC) of each Sync Log
    QTest::addColumn<QList<int>>("offsets");

    // Offsets are seconds east of UTC, as the offsetFromUTC column holds them: 7200 is two hours
    // ahead.
    constexpr int berlinSummer = 7200;
    constexpr int berlinWinter = 3600;
    constexpr int sydneySummer = 39600;
    constexpr int sydneyWinter = 36000;
    // times and offsets run in parallel, one entry per record, as do synced and reads, one entry
    // per sync. synced is cumulative, so it must not fall and its last value must equal the number
    // of times; otherwise some records would never be added.
    struct TCase
    {
        const char *name;
        QByteArray zone;
        QDate date;
        QStringList times;
        QList<int> synced;
        QStringList reads;
        QList<int> offsets;
    };
    // In Berlin the clocks go back at 01:00 UTC that October night, so a read at 00:45 UTC is
    // 02:45 summer time, just after the first 02:40. In Sydney they go back at 16:00 UTC on 3
    // April, so 15:45 UTC is again 02:45 summer time. Where a single read follows the change, only
    // the step back from a later time to 02:10 marks the second pass.
    const TCase cases[] = {
        // Pieces of five records: the second pass begins the second piece.
        {"Berlin, repeated hour read after the change",
         "Europe/Berlin",
         QDate(2026, 10, 25),
         {"01:30", "01:50", "02:10", "02:40", "02:50", "02:10", "02:40", "03:10"},
         {8},
         {"2026-10-25T03:00:00"},
         {berlinSummer, berlinSummer, berlinSummer, berlinSummer, berlinSummer, berlinWinter,
          berlinWinter, berlinWinter}},
        {"Berlin, first pass read before the change",
         "Europe/Berlin",
         QDate(2026, 10, 25),
         {"02:10", "02:40", "02:10", "02:40"},
         {2, 4},
         {"2026-10-25T00:45:00", "2026-10-25T02:00:00"},
         {berlinSummer, berlinSummer, berlinWinter, berlinWinter}},
        {"Berlin, skipped hour",
         "Europe/Berlin",
         QDate(2026, 3, 29),
         {"01:50", "02:30", "03:10"},
         {3},
         {"2026-03-29T03:00:00"},
         {berlinWinter, berlinSummer, berlinSummer}},
        {"Sydney, repeated hour read after the change",
         "Australia/Sydney",
         QDate(2027, 4, 4),
         {"01:10", "01:30", "01:50", "02:10", "02:40", "02:10", "02:40"},
         {7},
         {"2027-04-03T18:00:00"},
         {sydneySummer, sydneySummer, sydneySummer, sydneySummer, sydneySummer, sydneyWinter,
          sydneyWinter}},
        {"Sydney, first pass read before the change",
         "Australia/Sydney",
         QDate(2027, 4, 4),
         {"02:10", "02:40", "02:10", "02:40"},
         {2, 4},
         {"2027-04-03T15:45:00", "2027-04-03T18:00:00"},
         {sydneySummer, sydneySummer, sydneyWinter, sydneyWinter}},
    };
    // Each night runs once per source with the same expected offsets, so both ways of reading the
    // log must agree.
    for (const bool sdCard : {false, true}) {
        for (const TCase &c : cases) {
            QTest::addRow("%s, %s", c.name, sdCard ? "SD card" : "internal memory")
                << sdCard << c.zone << c.date << c.times << c.synced << c.reads << c.offsets;
        }
    }
}

void TestLogFormZones::testsKeepTheirMomentsAndOrder()
{
    QFETCH(bool, sdCard);
    QFETCH(QByteArray, zone);
    QFETCH(QDate, date);
    QFETCH(QStringList, times);
    QFETCH(QList<int>, synced);
    QFETCH(QStringList, reads);
    QFETCH(QList<int>, offsets);
    if (!QTimeZone(zone).isValid())
        QSKIP("time zone data is not installed");
    // Constructed before the fixture and so destroyed after it: the database and the page live
    // wholly within its lifetime.
    const TComputerZone computer(zone);

    LogFormFixture fixture;
    QVERIFY2(fixture.connected, qPrintable(fixture.kiosk->ErrorString()));
    const QString file = fixture.settings.Path("kvu.db");
    QVERIFY(QFile::copy(templateFile, file));
    // The device with serial 00012345 must already be in the template, since the SELECT inserts
    // nothing when it finds no match. This links it to a location in the tested zone.
    const QString site = QString("INSERT INTO Location (name, Timezone) VALUES ('Depot', '%1'); "
                                 "INSERT INTO DeviceConfigs (DevicesID, LocationID, DeviceName) "
                                 "SELECT DevicesID, LocationID, 'Kiosk' FROM Devices, Location "
                                 "WHERE serial = '00012345' AND name = 'Depot';")
                             .arg(QString(zone));
    QCOMPARE(Sqlite3(file, site), QString());
    auto database
        = std::make_shared<Database::TKVDatabase>(fixture.settings.settings, SqliteSettings(file));
    QVERIFY(database->IsOpen());
    SetDatabase(database);
    // A failed check returns from the function at once; the guard still unsets the database then,
    // before the fixture and its settings are destroyed.
    const auto unset = qScopeGuard([] { SetDatabase(nullptr); });
    TLogForm &form = fixture.MakeForm();
    QVERIFY(form.DatabaseMode());
    fixture.settings.settings->SetSyncImages(1);

    if (sdCard) {
        fixture.firmware = "1.0805";
        fixture.statusFlags = kSDCardInserted;
    }
    // One arg() fills both %1 places, and the day of the year is not padded: 25 October 2026 gives
    // sd:\SVCLOGS\2026\2026_298.CSV, 29 March 2026_88.CSV.
    const QString serviceLog
        = QString("sd:\\SVCLOGS\\%1\\%1_%2.CSV").arg(date.year()).arg(date.dayOfYear());
    QStringList lines;
    // Carries on across syncs: with synced {2, 4} the first sync adds records 0 and 1, the second
    // 2 and 3. lines grows alongside, so the card's file is written again in full each time.
    int held = 0;
    for (int sync = 0; sync < synced.size(); ++sync) {
        for (; held < synced.at(sync); ++held) {
            // UTC here only carries the clock's digits. As local time, 02:30 in Berlin's skipped
            // hour would not exist and Qt could move it.
            const QDateTime wall(date, QTime::fromString(times.at(held), "HH:mm"), Qt::UTC);
            fixture.ring->AddRecords(1, wall);
            lines << TEmulatedKioskLog::Line(fixture.serial, wall, -1);
        }
        fixture.card->AddFile(serviceLog, lines.join("\r\n").toUtf8());
        QDateTime read = QDateTime::fromString(reads.at(sync), Qt::ISODate);
        // The text names no zone, so it was parsed as local time. This keeps the digits and
        // relabels them as UTC, where toUTC() would shift them.
        read.setTimeSpec(Qt::UTC);
        TKVSettingsBase::SetClock([read] { return read; });
        // Only records added since the previous sync may be counted: with {2, 4} both syncs report
        // 2.
        const int before = sync > 0 ? synced.at(sync - 1) : 0;
        form.SynchroniseWithDatabase();
        QVERIFY2(fixture.answers.Boxes().isEmpty(), qPrintable(fixture.Source()));
        QCOMPARE(fixture.Source(), QString("Added %1 logs from Kestrova 00012345 into database")
                                       .arg(synced.at(sync) - before));
    }

    // Stored in record order, each once.
    QStringList stored;
    for (int i = 0; i < times.size(); ++i)
        stored << QString("%1:00|%2").arg(times.at(i)).arg(offsets.at(i));
    QCOMPARE(Sqlite3(file, "SELECT time, offsetFromUTC FROM DeviceLogs ORDER BY DeviceLogsID;")
                 .trimmed()
                 .split('\n'),
             stored);
    // Shows which source was used: the SD card rows must have made such requests, the internal
    // memory rows none.
    QCOMPARE(fixture.Requests("FO.cgi").isEmpty(), !sdCard);

    // Newest first by the moments the stored offsets give.
    QVector<int> newest(times.size());
    std::iota(newest.begin(), newest.end(), 0);
    const auto moment = [&](int i) {
        return QDateTime(date, QTime::fromString(times.at(i), "HH:mm"), Qt::OffsetFromUTC,
                         offsets.at(i));
    };
    // Clock order and record order would both be wrong here. In the skipped hour, 02:30 at 7200 is
    // 00:30 UTC and 01:50 at 3600 is 00:50 UTC, so the list runs 03:10, 01:50, 02:30.
    std::sort(newest.begin(), newest.end(), [&](int a, int b) { return moment(a) > moment(b); });
    QStringList expected;
    for (const int i : qAsConst(newest))
        expected << times.at(i) + ":00 " + QString::number(offsets.at(i));
    QVERIFY(dynamic_cast<TLogTableModelSQL *>(form.Model()));
    QCOMPARE(Shown(*form.Model()), expected);

    // Exported from the page and opened again.
    const QString path = fixture.LogsFolder() + "/night.csv";
    // Queued before SaveLog, which asks for the file name while it runs.
    fixture.answers.AnswerNextFile(path);
    form.SaveLog(false);
    QVERIFY(fixture.answers.Boxes().isEmpty());
    QVERIFY(form.LoadLogFile(path));
    // The page must have left the SQL model; otherwise the last comparison would only read the
    // database rows again.
    QVERIFY(!dynamic_cast<TLogTableModelSQL *>(form.Model()));
    QCOMPARE(Shown(*form.Model()), expected);
}

QTEST_MAIN(TestLogFormZones)
#include "tst_logformzones.moc"
