/*
 * Checks how a log of kiosk rows is sorted, freed of duplicates and filtered. Tests on TLog build
 * logs from text lines, sort or filter them and compare the first names left, since that name is
 * the label of a row. A slot ending in _data fills a table, and Qt Test runs its partner once for
 * each line of it. The tests share the settings clock, set before the first of them; it must not
 * fall behind the rows' dates, because a row dated two days or more after it takes the clock's
 * time as its own.
 */
#include "foundation/TKVSettingsBase.h"
#include "records/TLog.h"
#include "records/logrowordering.h"
#include "tests/support/computerzone.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace Kestrova;

namespace {

// Five days after kBase, so rows made from kBase keep the moments written in them instead of being
// stamped with the current time.
const QDateTime kNow(QDate(2024, 3, 10), QTime(12, 0, 0), Qt::LocalTime);
const QDateTime kBase(QDate(2024, 3, 5), QTime(8, 0, 0), Qt::LocalTime);

// A row with a record number, a moment given in seconds after kBase, and a name in column 6
// that tells the rows apart after sorting.
TLogRow MakeRow(int recordNo, int seconds, const QString &name, const QString &type = "Normal Test",
                const QString &outcome = "ok")
{
    // The format holds a comma, so the moment fills two fields and the line has nine, the first
    // being the record number. The four texts go into one arg() call, which replaces %2 to %5
    // together, so a percent sign in a name is not taken for a placeholder. A number of -1 gives a
    // row whose number is unknown.
    const QDateTime at = kBase.addSecs(seconds);
    return TLogRow(QString("%1,%2,7,%3,%4,.5,%5,b")
                       .arg(recordNo)
                       .arg(at.toString("yyyy-MM-dd,HH:mm:ss"), type, outcome, name));
}

TLogRow DatedRow(const QString &date, const QString &type, const QString &name)
{
    // Eight fields, with the date in front, make a row without a record number.
    return TLogRow(date + ",08:00:00,7," + type + ",ok,.5," + name + ",b");
}

QStringList Names(const TLog &log)
{
    QStringList names;
    for (const TLogRow &row : log)
        names << row.FirstName();
    return names;
}

} // namespace

class TestLogOrdering : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TKVSettingsBase::SetClock([] { return kNow; });
    }
    void cleanupTestCase() { TKVSettingsBase::SetClock(nullptr); }

    void sortsByTimeThenRecordNumber_data()
    {
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("order");
        // "early" has the largest number, 7000, and still comes first, so time decides before
        // number; 5 and 9 share a moment and fall back on their numbers.
        QTest::newRow("ascending") << true << QStringList{"early", "same5", "same9", "late"};
        // Descending turns both keys round: among rows of the same moment, 9 now comes before 5.
        QTest::newRow("descending") << false << QStringList{"late", "same9", "same5", "early"};
    }
    void sortsByTimeThenRecordNumber()
    {
        QFETCH(bool, ascending);
        QFETCH(QStringList, order);
        TLog log;
        log.AppendRow(MakeRow(9, 60, "same9"));
        log.AppendRow(MakeRow(1, 3600, "late"));
        log.AppendRow(MakeRow(5, 60, "same5"));
        log.AppendRow(MakeRow(7000, 0, "early"));
        log.SortRows(ascending);
        QCOMPARE(Names(log), order);
    }

    void tiesWithUnknownNumberInEitherOrder()
    {
        TLog log;
        log.AppendRow(MakeRow(-1, 60, "unknown"));
        log.AppendRow(MakeRow(5, 60, "known"));
        log.AppendRow(MakeRow(3, 0, "first"));
        log.SortRows(true);
        QCOMPARE(log.Front().FirstName(), QString("first"));
        // The order of the two tied rows is left open, so their names are sorted before the
        // comparison; the test fixes just that both follow "first".
        QStringList tied = {log.Row(1).FirstName(), log.Row(2).FirstName()};
        tied.sort();
        QCOMPARE(tied, (QStringList{"known", "unknown"}));

        const TLogRowTimeOrder ascending(true);
        // False in both directions means the two rows count as equal: with one number unknown
        // there is nothing to break the tie of times.
        QVERIFY(!ascending(MakeRow(-1, 60, "a"), MakeRow(5, 60, "b")));
        QVERIFY(!ascending(MakeRow(5, 60, "b"), MakeRow(-1, 60, "a")));
    }

    // Numbers decide when they are less than 720 apart and the times are less than two hours
    // apart; otherwise time decides. The number is the better guide for close rows, as 100 written
    // at 600 seconds still goes before 101 at 0. Past the wrap it misleads: 7690 and 3 are 7687
    // apart, so the earlier row goes first. The pairs 719 and 720, and 7199 and 7200 seconds, pin
    // both limits from each side.
    void ordersRowsForTheDatabase_data()
    {
        QTest::addColumn<int>("numberA");
        QTest::addColumn<int>("secondsA");
        QTest::addColumn<int>("numberB");
        QTest::addColumn<int>("secondsB");
        QTest::addColumn<bool>("aFirst");
        QTest::newRow("across the wrap by time") << 7690 << 0 << 3 << 60 << true;
        QTest::newRow("across the wrap, later first") << 3 << 60 << 7690 << 0 << false;
        QTest::newRow("close: by number though later") << 100 << 600 << 101 << 0 << true;
        QTest::newRow("close: 719 apart by number") << 100 << 600 << 819 << 0 << true;
        QTest::newRow("720 apart: by time") << 100 << 600 << 820 << 0 << false;
        QTest::newRow("three hours apart: by time") << 100 << 3 * 3600 << 101 << 0 << false;
        QTest::newRow("just under two hours: by number") << 100 << 7199 << 101 << 0 << true;
        QTest::newRow("exactly two hours: by time") << 100 << 7200 << 101 << 0 << false;
        // The row without a number goes first although it is 60 seconds later, so time does not
        // decide this pair.
        QTest::newRow("unknown number before known") << 5 << 0 << -1 << 60 << false;
    }
    void ordersRowsForTheDatabase()
    {
        QFETCH(int, numberA);
        QFETCH(int, secondsA);
        QFETCH(int, numberB);
        QFETCH(int, secondsB);
        QFETCH(bool, aFirst);
        // Both orders of adding are tried, so the expected row cannot be in front merely because
        // the sort left the rows where they were.
        for (bool aAdded : {true, false}) {
            TLog log;
            const TLogRow a = MakeRow(numberA, secondsA, "a");
            const TLogRow b = MakeRow(numberB, secondsB, "b");
            log.AppendRow(aAdded ? a : b);
            log.AppendRow(aAdded ? b : a);
            log.SortForDatabase();
            QCOMPARE(log.Front().FirstName(), QString(aFirst ? "a" : "b"));
        }
        // Asks the comparison itself as well, so a failure here points at the rule and not at the
        // sort that uses it.
        QCOMPARE(TLogRowDatabaseOrder()(MakeRow(numberA, secondsA, "a"),
                                        MakeRow(numberB, secondsB, "b")),
                 aFirst);
    }

    void sortsAnyRowsWithoutLosingOne_data()
    {
        QTest::addColumn<bool>("database");
        QTest::newRow("time order") << false;
        QTest::newRow("database order") << true;
    }
    // The database order can run in a circle: 3 at 60 seconds goes before 50 at 30 by number, 50
    // goes before 7690 at 45 by time, and 7690 goes before 3 by time. std::sort has undefined
    // behaviour with such a comparison, so what is checked is that the same rows come out, not
    // their order.
    void sortsAnyRowsWithoutLosingOne()
    {
        QFETCH(bool, database);
        // Numbers around the wrap, unknown numbers and times within minutes: no strict weak order.
        QRandomGenerator random(20240305);
        TLog log;
        QStringList names;
        for (int i = 0; i < 3000; ++i) {
            // About one row in ten has no number. The others run from 7600 to 7695 and on from 0
            // to 103, for example 7600 + 150 gives 7750 and so 54. With times inside 15 minutes,
            // numbers and times often disagree.
            const int number = random.bounded(10) == 0 ? -1 : (7600 + random.bounded(200)) % 7696;
            names << QString::number(i);
            log.AppendRow(MakeRow(number, random.bounded(900), names.last()));
        }
        database ? log.SortForDatabase() : log.SortRows(false);
        QStringList sorted = Names(log);
        QCOMPARE(sorted.size(), names.size());
        // Each name is a different loop index, so once both lists are sorted as text, a lost or
        // doubled row shows up as a difference.
        sorted.sort();
        names.sort();
        QCOMPARE(sorted, names);
    }

    void mergeSortKeepsEveryKeyForAnyComparison_data()
    {
        QTest::addColumn<int>("comparison");
        QTest::newRow("always before") << 0;
        QTest::newRow("never before") << 1;
        QTest::newRow("random answers") << 2;
    }
    // Feeds the merge sort answers that contradict themselves. "Always before" claims that a goes
    // before b and b before a, and the random one may answer the same question differently each
    // time. The keys must survive all three, so the sort may not rely on the answers to stay
    // inside its bounds.
    void mergeSortKeepsEveryKeyForAnyComparison()
    {
        QFETCH(int, comparison);
        QRandomGenerator random(7);
        std::vector<TLogRowSortKey> keys(500);
        // The index is the identity of a key here; the comparison ignores its arguments, so
        // nothing else needs a value.
        for (int i = 0; i < int(keys.size()); ++i)
            keys[std::size_t(i)].index = i;
        MergeSortKeys(keys, [&](const TLogRowSortKey &, const TLogRowSortKey &) {
            return comparison == 0 || (comparison == 2 && random.bounded(2) == 0);
        });
        std::vector<bool> seen(keys.size(), false);
        for (const TLogRowSortKey &key : keys) {
            // The range is tested before the index is used to look into seen, so a corrupt key
            // fails the test instead of reading outside the vector. A second sight of the same
            // index fails as well.
            QVERIFY(key.index >= 0 && key.index < int(keys.size())
                    && !seen[std::size_t(key.index)]);
            seen[std::size_t(key.index)] = true;
        }
    }

    void removesRowsTheDatabaseHolds_data()
    {
        QTest::addColumn<QList<int>>("stored"); // indexes into the downloaded rows below
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("nothing stored") << QList<int>{} << QStringList{"r10", "r11", "u1", "u2"};
        QTest::newRow("all stored") << QList<int>{0, 1, 2, 3} << QStringList{};
        // Taking out the row at index 1 removes "r11" alone and leaves the others in the order
        // they were downloaded.
        QTest::newRow("numbered row stored") << QList<int>{1} << QStringList{"r10", "u1", "u2"};
        QTest::newRow("unnumbered row stored") << QList<int>{3} << QStringList{"r10", "r11", "u1"};
    }
    void removesRowsTheDatabaseHolds()
    {
        QFETCH(QList<int>, stored);
        QFETCH(QStringList, kept);
        const QList<TLogRow> downloaded = {MakeRow(10, 0, "r10"), MakeRow(11, 60, "r11"),
                                           MakeRow(-1, 120, "u1"), MakeRow(-1, 180, "u2")};
        TLog log;
        for (const TLogRow &row : downloaded)
            log.AppendRow(row);
        TLog database;
        for (int index : stored)
            database.AppendRow(downloaded[index]);
        log.RemoveStoredDuplicates(database);
        QCOMPARE(Names(log), kept);
    }

    // Within one download a numbered record is kept once; rows that differ in number or time,
    // and rows without a number, all stay.
    void keepsOneRowOfARepeatedRecord()
    {
        TLog log;
        log.AppendRow(MakeRow(12, 0, "first"));
        log.AppendRow(MakeRow(12, 0, "again"));
        log.AppendRow(MakeRow(12, 1, "a second later"));
        log.AppendRow(MakeRow(13, 0, "other number"));
        // Stands apart from its twin, with other rows between them, so repeats must be found
        // across the whole log and not just among neighbours.
        log.AppendRow(MakeRow(12, 0, "and again"));
        log.AppendRow(MakeRow(-1, 60, "unnumbered"));
        log.AppendRow(MakeRow(-1, 60, "unnumbered twice"));
        log.RemoveRepeatedRecords();
        // The earliest of the three rows numbered 12 at 08:00:00 stays. Their names differ, so
        // names play no part in telling a repeated record.
        QCOMPARE(Names(log), (QStringList{"first", "a second later", "other number", "unnumbered",
                                          "unnumbered twice"}));
    }

    void keepsRowsDifferingFromStoredOnes()
    {
        TLog log;
        // Each row here shares something with a stored one: this has its number but not its time,
        // the next has its time but not its number.
        log.AppendRow(MakeRow(10, 1, "a second later"));
        log.AppendRow(MakeRow(11, 60, "other number"));
        // Has the date, time, type and outcome of the stored row 10 but another name, which is
        // enough to keep a row without a number.
        log.AppendRow(MakeRow(-1, 0, "unknown number"));
        TLog database;
        database.AppendRow(MakeRow(10, 0, "stored"));
        database.AppendRow(MakeRow(12, 60, "stored"));
        // A stored row whose date cannot be read matches nothing.
        TLogRow unreadable = MakeRow(-1, 0, "stored");
        // Without its date this row would otherwise match the "unknown number" row above, as both
        // lack a number and share a time.
        unreadable.SetColumn(0, "");
        database.AppendRow(unreadable);
        log.RemoveStoredDuplicates(database);
        QCOMPARE(Names(log), (QStringList{"a second later", "other number", "unknown number"}));
    }

    // Rows without a number are told apart by date and time alone: each stored one matches one
    // row of its time, so the second pass of a repeated hour read after the first is kept.
    void storedRowWithoutNumberMatchesOneRow()
    {
        TLog log;
        for (const char *name : {"first pass", "second pass", "third"})
            log.AppendRow(MakeRow(-1, 60, name));
        TLog database;
        database.AppendRow(MakeRow(-1, 60, "stored"));
        // A copy is reduced first so that the second check starts again from all three rows.
        TLog once = log;
        once.RemoveStoredDuplicates(database);
        // The stored row is called "stored" and still removes "first pass": between two rows
        // without numbers the names are not compared, and the earliest in the log is used up
        // first.
        QCOMPARE(Names(once), (QStringList{"second pass", "third"}));
        database.AppendRow(MakeRow(-1, 60, "stored again"));
        log.RemoveStoredDuplicates(database);
        QCOMPARE(Names(log), QStringList{"third"});
    }

    // A record read again from the SD card's files has no number: it is the one stored with a
    // number from internal memory when its date, time, type, outcome and names are; each
    // stored row matches one row. Numbered rows read after rows stored from the files are
    // told apart by their numbers (the second pass of a repeated hour has the first's times).
    void matchesRowsReadFromTheCardAgain_data()
    {
        QTest::addColumn<bool>("storedNumbered");
        QTest::addColumn<QStringList>("kept");
        // Gone are "a" at 0 seconds and the first "b" at 60. What stays is "a" at 120, the second
        // "b", "c", and the two rows called "b" with another type or outcome.
        QTest::newRow("stored from memory, read from the card")
            << true << QStringList{"a", "b", "c", "b", "b"};
        // All seven rows stay, because a row with a number is not matched to a stored one without.
        QTest::newRow("stored from the card, read from memory")
            << false << QStringList{"a", "a", "b", "b", "c", "b", "b"};
    }
    void matchesRowsReadFromTheCardAgain()
    {
        QFETCH(bool, storedNumbered);
        QFETCH(QStringList, kept);
        const int stored = storedNumbered ? 20 : -1;
        const int read = storedNumbered ? -1 : 20;
        TLog database;
        database.AppendRow(MakeRow(stored, 0, "a"));
        database.AppendRow(MakeRow(stored, 60, "b"));
        TLog log;
        // Its own row and one of another moment; of the moment stored, one more than stored,
        // and one of another name, type or outcome.
        log.AppendRow(MakeRow(read, 0, "a"));
        log.AppendRow(MakeRow(read, 120, "a"));
        log.AppendRow(MakeRow(read, 60, "b"));
        log.AppendRow(MakeRow(read, 60, "b"));
        log.AppendRow(MakeRow(read, 60, "c"));
        log.AppendRow(MakeRow(read, 60, "b", "QA Test"));
        log.AppendRow(MakeRow(read, 60, "b", "Normal Test", "fail"));
        log.RemoveStoredDuplicates(database);
        QCOMPARE(Names(log), kept);
    }

    void placesRowsOfSkippedAndRepeatedHours_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("first"); // of the hour skipped or shown twice
        QTest::newRow("Sydney, skipped")
            << QByteArray("Australia/Sydney") << QDate(2024, 10, 6) << QTime(2, 0);
        QTest::newRow("Berlin, skipped")
            << QByteArray("Europe/Berlin") << QDate(2024, 3, 31) << QTime(2, 0);
        QTest::newRow("Berlin, repeated")
            << QByteArray("Europe/Berlin") << QDate(2024, 10, 27) << QTime(2, 0);
        QTest::newRow("New York, skipped")
            << QByteArray("America/New_York") << QDate(2024, 3, 10) << QTime(2, 0);
        QTest::newRow("New York, repeated")
            << QByteArray("America/New_York") << QDate(2024, 11, 3) << QTime(1, 0);
    }
    // Runs with the computer set to a zone whose clocks change on the date of the rows. In a
    // skipped hour 02:30 does not exist, and read with the offset from before the change it would
    // mean 03:30, after the row of 03:00. The sorts must still put it where its written time
    // stands.
    void placesRowsOfSkippedAndRepeatedHours()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, date);
        QFETCH(QTime, first);
        const TComputerZone computer(zone);
        // Moves the clock past the dates in the table. Against kNow, a row of October 2024 would
        // be stamped with the current time and all rows would share one moment. The destructor
        // puts kNow back even when a failed QCOMPARE returns early, so later tests are not
        // affected.
        struct TLaterClock
        {
            TLaterClock()
            {
                TKVSettingsBase::SetClock(
                    [] { return QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC); });
            }
            ~TLaterClock()
            {
                TKVSettingsBase::SetClock([] { return kNow; });
            }
        } later;

        // Shuffled: the row inside the hour, the rows just before and after it, and rows without
        // a number of the same moments.
        const auto row = [&](int recordNo, const QTime &time, const QString &name) {
            return TLogRow(QString("%1,%2,%3,7,Normal Test,ok,.5,%4,b")
                               .arg(recordNo)
                               .arg(date.toString(Qt::ISODate), time.toString("HH:mm:ss"), name));
        };
        // The numbers 10, 11 and 12 follow the written times, so both sorts are expected to give
        // one result.
        TLog log;
        log.AppendRow(row(12, first.addSecs(3600), "after"));
        log.AppendRow(row(10, first.addSecs(-1), "before"));
        log.AppendRow(row(11, first.addSecs(1800), "inside"));
        TLog ordered = log;
        ordered.SortForDatabase();
        QCOMPARE(Names(ordered), (QStringList{"before", "inside", "after"}));
        ordered = log;
        ordered.SortRows(true);
        QCOMPARE(Names(ordered), (QStringList{"before", "inside", "after"}));

        // Each row is recognised among stored ones as itself, and only as itself.
        TLog stored;
        // Row(2) is "inside", the row whose time is skipped or doubtful, so matching has to
        // recognise it there too.
        stored.AppendRow(log.Row(2));
        TLog download = log;
        TLogRow unnumbered = row(11, first.addSecs(1800), "inside unnumbered");
        // Leaves a row of the same moment, type and outcome but with no number and another name;
        // the stored row must not remove it.
        unnumbered.ClearRecordNo();
        download.AppendRow(unnumbered);
        download.RemoveStoredDuplicates(stored);
        QCOMPARE(Names(download), (QStringList{"after", "before", "inside unnumbered"}));
    }

    void filtersRowsByClassAndMarker()
    {
        TLog log;
        const QStringList types = {"Normal Test", "MULTI",          "multi",   "Calibration Check",
                                   "MULTI 2",     "Turned On",      "QA Test", "Fake Calibration",
                                   "Door Opened", "Raw Test Values"};
        // The type doubles as the name, so the lists below read as the types that were kept.
        for (const QString &type : types)
            log.AppendRow(DatedRow("2024-03-05", type, type));

        TLog withoutMulti = log;
        withoutMulti.RemoveMultiRows();
        // The marker is found in any case and with text after it: "MULTI", "multi" and "MULTI 2"
        // all go.
        QCOMPARE(Names(withoutMulti),
                 (QStringList{"Normal Test", "Calibration Check", "Turned On", "QA Test",
                              "Fake Calibration", "Door Opened", "Raw Test Values"}));
        // A second run must find nothing more to remove: ten rows less three are still seven.
        withoutMulti.RemoveMultiRows();
        QCOMPARE(withoutMulti.Size(), 7);

        TLog tests = log;
        tests.KeepListedEventTypes();
        // "Fake Calibration" goes although its name contains a listed word, so the type is judged
        // as a whole.
        QCOMPARE(Names(tests),
                 (QStringList{"Normal Test", "Calibration Check", "QA Test", "Raw Test Values"}));
    }

    void keepsDateRange_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("one day") << QDate(2024, 3, 5) << QDate(2024, 3, 5)
                                 << QStringList{"5a", "5b"};
        QTest::newRow("both ends included")
            << QDate(2024, 3, 4) << QDate(2024, 3, 6) << QStringList{"4", "5a", "6", "5b"};
        QTest::newRow("reversed range keeps nothing")
            << QDate(2024, 3, 6) << QDate(2024, 3, 4) << QStringList{};
        // An invalid QDate compares as earlier than any valid one. With an invalid start, the
        // unreadable row is therefore neither before the start nor after the end and stays; with a
        // valid start it drops out.
        QTest::newRow("invalid from keeps unreadable dates")
            << QDate() << QDate(2024, 3, 4) << QStringList{"3", "4", "unreadable"};
    }
    void keepsDateRange()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QStringList, kept);
        TLog log;
        // The rows are out of date order on purpose: "5b" comes after "6" and must still do so in
        // the result, as the filter does not sort.
        for (const auto &entry : QList<QPair<QString, QString>>{{"2024-03-03", "3"},
                                                                {"2024-03-04", "4"},
                                                                {"2024-03-05", "5a"},
                                                                {"2024-03-06", "6"},
                                                                {"2024-03-05", "5b"},
                                                                {"2024-03-07", "7"}}) {
            log.AppendRow(DatedRow(entry.first, "Normal Test", entry.second));
        }
        TLogRow unreadable = DatedRow("2024-03-05", "Normal Test", "unreadable");
        unreadable.SetColumn(0, "unknown");
        log.AppendRow(unreadable);
        log.KeepDateRange(from, to);
        QCOMPARE(Names(log), kept);
    }
};

// The class lives in a .cpp, so the code moc generates for Q_OBJECT has to be included after it.
// The main made here needs no display.
QTEST_GUILESS_MAIN(TestLogOrdering)
#include "tst_logordering.moc"
