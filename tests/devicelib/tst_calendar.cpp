/*
 * Checks the calendar functions against Qt's calendar, then against tables of hand-picked dates
 * where Qt cannot serve as a reference. Most cases come as a pair: a slot ending in _data fills a
 * table, and its partner fetches one row at a time by column name. Values are built by the small
 * helpers Date and DateTime, which also accept impossible dates, and are mostly compared as text
 * so that a failure shows the whole date. Nothing is shared between the tests, so they can run in
 * any order.
 */
#include <QDateTime>
#include <QTest>

#include <cstdint>
#include <limits>

#include "devicelib/calendar.h"

// Table columns travel through QVariant, so these types have to be registered as metatypes before
// addColumn and QFETCH can use them. The macro specializes a template in the global namespace and
// therefore stands outside the unnamed one.
Q_DECLARE_METATYPE(TDeviceDate)
Q_DECLARE_METATYPE(TDeviceDateTime)

namespace {

// Takes plain ints so that table rows need no casts; the conversions are explicit because braces
// reject narrowing. Nothing is validated, which lets rows hold month 13 or day 255. Values must
// still fit the fields: a day of 256 would wrap to 0 and test something else.
TDeviceDate Date(int year, int month, int day)
{
    return TDeviceDate{uint16_t(year), uint8_t(month), uint8_t(day)};
}

TDeviceDateTime DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return TDeviceDateTime{Date(year, month, day),
                           TDeviceTime{uint8_t(hour), uint8_t(minute), uint8_t(second)}};
}

QString Text(const TDeviceDateTime &value)
{
    return QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u", value.date.year, value.date.month,
                             value.date.day, value.time.hour, value.time.minute, value.time.second);
}

// Adds a default time, which prints as 00:00:00. That is why the expected strings of the date-only
// clamping tables end in a midnight time.
QString Text(const TDeviceDate &value)
{
    return Text(TDeviceDateTime{value, TDeviceTime()});
}

} // namespace

class TestCalendar : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithGregorianCalendarFrom1970To2099();
    void countsEveryFourthYearAsLeapYear();
    void roundTripsSecondsAcrossWholeRange();
    // Qt Test does not run a slot ending in _data as a test of its own. It calls it before the
    // slot with the matching name, so the two names must be changed together.
    void checksValidity_data();
    void checksValidity();
    void clampsDateIntoRange_data();
    void clampsDateIntoRange();
    void clampsDateBetweenLimits_data();
    void clampsDateBetweenLimits();
    void comparesDatesAndDateTimes_data();
    void comparesDatesAndDateTimes();
    void convertsSecondsAtKnownInstants_data();
    void convertsSecondsAtKnownInstants();
    void measuresDifferencesTruncatingTowardsZero_data();
    void measuresDifferencesTruncatingTowardsZero();
};

// Until 2100 the kiosk's calendar is the Gregorian one, so Qt's calendar is an independent
// reference for every day of that range.
void TestCalendar::agreesWithGregorianCalendarFrom1970To2099()
{
    const QDate last(2099, 12, 31);
    // Walks through 130 years day by day, 47482 days in all. The year 2000 is included, a leap
    // year in both calendars, so no exception is needed here.
    for (QDate day(1970, 1, 1); day <= last; day = day.addDays(1)) {
        const TDeviceDateTime value = DateTime(day.year(), day.month(), day.day(), 13, 5, 9);
        // The reference is taken in UTC; local time would bring in zone offsets and daylight
        // saving shifts that the device seconds do not have.
        const qint64 expected = QDateTime(day, QTime(13, 5, 9), Qt::UTC).toSecsSinceEpoch();
        QVERIFY(IsValidDate(value.date));
        QCOMPARE(DateTimeToSeconds(value), expected);
        QCOMPARE(DayOfYear(value.date), uint32_t(day.dayOfYear()));
        // Qt counts Monday 1 .. Sunday 7; the kiosk Saturday 0, Sunday 1, Monday 2 .. Friday 6.
        QCOMPARE(DayOfWeek(value.date), uint32_t((day.dayOfWeek() + 1) % 7));

        // Starts from a value that differs from the expected year and time on each pass, so a
        // conversion that wrote nothing could not succeed.
        TDeviceDateTime back = DateTime(1, 1, 1);
        SecondsToDateTime(expected, back);
        QCOMPARE(int(back.date.year), day.year());
        QCOMPARE(int(back.date.month), day.month());
        QCOMPARE(int(back.date.day), day.day());
        QCOMPARE(int(back.time.hour), 13);
        QCOMPARE(int(back.time.minute), 5);
        QCOMPARE(int(back.time.second), 9);
    }
    QVERIFY(!IsValidDate(Date(2099, 12, 32)));
}

// The year 2100 is divisible by 4 but not by 400, so the Gregorian calendar gives it no leap day
// while these functions do. From 29 February 2100 on, Qt can no longer act as the reference, and
// the numbers are written out: 31 + 29 + 1 makes 1 March day 61.
void TestCalendar::countsEveryFourthYearAsLeapYear()
{
    QVERIFY(IsValidDate(Date(2100, 2, 29)));
    QCOMPARE(DayOfYear(Date(2100, 3, 1)), 61u);
    QCOMPARE(DayOfYear(Date(2100, 12, 31)), 366u);
    QCOMPARE(DaysBetween(DateTime(2100, 2, 28), DateTime(2100, 3, 1)), int64_t(2));
    // 2100-01-01 is a Friday; one day more than the Gregorian calendar puts 2100-03-01 on a
    // Tuesday instead of a Monday.
    QCOMPARE(DayOfWeek(Date(2100, 1, 1)), 6u);
    // From 1 January to 1 March are 31 + 29 = 60 days. Starting at weekday 6, (6 + 60) % 7 = 3,
    // which is Tuesday in this numbering.
    QCOMPARE(DayOfWeek(Date(2100, 3, 1)), 3u);

    // Going to seconds and back at noon shows that both directions agree on the extra day; if only
    // one knew it, the result would be off by a day.
    TDeviceDateTime leapDay;
    SecondsToDateTime(DateTimeToSeconds(DateTime(2100, 2, 29, 12)), leapDay);
    QCOMPARE(Text(leapDay), QStringLiteral("2100-02-29 12:00:00"));
}

void TestCalendar::roundTripsSecondsAcrossWholeRange()
{
    // An invalid date and time converts to 0, so the check below makes sure the upper bound is
    // real. With a bound of 0 the loop would run once and prove almost nothing.
    const int64_t last = DateTimeToSeconds(DateTime(9999, 12, 31, 23, 59, 59));
    QVERIFY(last > 0);
    int64_t previous = -1;
    // The step is 1009 days plus 1 hour, 5 minutes and 17 seconds, so the date and the time of day
    // both shift from sample to sample. It gives about 2900 samples up to the year 9999. The count
    // passes the 32-bit range early, hence int64_t.
    for (int64_t seconds = 0; seconds <= last; seconds += 1009 * 86400 + 3917) {
        TDeviceDateTime value;
        SecondsToDateTime(seconds, value);
        QVERIFY(IsValidDateTime(value));
        QCOMPARE(DateTimeToSeconds(value), seconds);
        QVERIFY(seconds > previous);
        previous = seconds;
    }
}

// Date and time validity have separate columns because each is judged alone: hour 24 on a good
// date leaves the date valid. The rows sit on the edges, such as 1969 and 10000 just outside the
// accepted years.
void TestCalendar::checksValidity_data()
{
    QTest::addColumn<TDeviceDateTime>("value");
    QTest::addColumn<bool>("dateValid");
    QTest::addColumn<bool>("timeValid");

    QTest::newRow("first day") << DateTime(1970, 1, 1) << true << true;
    QTest::newRow("last second") << DateTime(9999, 12, 31, 23, 59, 59) << true << true;
    QTest::newRow("leap day 2024") << DateTime(2024, 2, 29) << true << true;
    QTest::newRow("leap day 2100") << DateTime(2100, 2, 29) << true << true;
    QTest::newRow("no leap day 2023") << DateTime(2023, 2, 29) << false << true;
    QTest::newRow("before 1970") << DateTime(1969, 12, 31) << false << true;
    QTest::newRow("after 9999") << DateTime(10000, 1, 1) << false << true;
    QTest::newRow("month 0") << DateTime(2024, 0, 10) << false << true;
    QTest::newRow("month 13") << DateTime(2024, 13, 10) << false << true;
    QTest::newRow("day 0") << DateTime(2024, 5, 0) << false << true;
    QTest::newRow("31 April") << DateTime(2024, 4, 31) << false << true;
    QTest::newRow("hour 24") << DateTime(2024, 5, 1, 24) << true << false;
    QTest::newRow("minute 60") << DateTime(2024, 5, 1, 0, 60) << true << false;
    QTest::newRow("second 60") << DateTime(2024, 5, 1, 0, 0, 60) << true << false;
}

void TestCalendar::checksValidity()
{
    QFETCH(TDeviceDateTime, value);
    QFETCH(bool, dateValid);
    QFETCH(bool, timeValid);

    QCOMPARE(IsValidDate(value.date), dateValid);
    QCOMPARE(IsValidTime(value.time), timeValid);
    // The combined check must equal both single checks joined by "and", so a row with either part
    // wrong has to be refused as a whole.
    QCOMPARE(IsValidDateTime(value), dateValid && timeValid);
    // An invalid date has no weekday, no day of the year and counts as second 0.
    QCOMPARE(DayOfWeek(value.date) == 7, !dateValid);
    QCOMPARE(DayOfYear(value.date) == 0, !dateValid);
    // One bad part is enough: 2024-05-01 with hour 24 gives 0 although its date is fine. The
    // reverse does not hold, since the valid 1970-01-01 00:00:00 is second 0 as well; 0 alone
    // therefore does not prove a value invalid.
    if (!dateValid || !timeValid)
        QCOMPARE(DateTimeToSeconds(value), int64_t(0));
}

// Year and month are brought into range before the day is measured against the length of that
// month. So 65535-06-31 becomes 9999-06-30, and 2024-00-31 becomes January, where day 31 can stay.
// The last day of February depends on the year: 28 for 2023, 29 for 2024.
void TestCalendar::clampsDateIntoRange_data()
{
    QTest::addColumn<TDeviceDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("changed");

    QTest::newRow("valid") << Date(2024, 6, 15) << "2024-06-15 00:00:00" << false;
    QTest::newRow("31 February") << Date(2023, 2, 31) << "2023-02-28 00:00:00" << true;
    QTest::newRow("30 February of leap year") << Date(2024, 2, 30) << "2024-02-29 00:00:00" << true;
    QTest::newRow("all zero and month 13") << Date(0, 13, 0) << "1970-12-01 00:00:00" << true;
    QTest::newRow("month 0 keeps day 31") << Date(2024, 0, 31) << "2024-01-31 00:00:00" << true;
    QTest::newRow("year past 9999") << Date(65535, 6, 31) << "9999-06-30 00:00:00" << true;
    QTest::newRow("day 255") << Date(2024, 4, 255) << "2024-04-30 00:00:00" << true;
}

void TestCalendar::clampsDateIntoRange()
{
    QFETCH(TDeviceDate, date);
    QFETCH(QString, expected);
    QFETCH(bool, changed);

    // ClampDate corrects its argument in place and answers whether it had to, so it must run
    // before the text is compared. The fetched date is a local copy, and the table row stays as it
    // was.
    QCOMPARE(ClampDate(date), changed);
    QCOMPARE(Text(date), expected);
    QVERIFY(IsValidDate(date));
}

// The limits are fixed in the partner test: 2020-05-06 to 2024-12-31, both inclusive. An
// impossible date inside them is still repaired, so 2023-02-31 gives 2023-02-28 and counts as
// changed.
void TestCalendar::clampsDateBetweenLimits_data()
{
    QTest::addColumn<TDeviceDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("changed");

    QTest::newRow("inside") << Date(2022, 7, 1) << "2022-07-01 00:00:00" << false;
    QTest::newRow("on earliest") << Date(2020, 5, 6) << "2020-05-06 00:00:00" << false;
    QTest::newRow("before earliest") << Date(2020, 5, 5) << "2020-05-06 00:00:00" << true;
    QTest::newRow("invalid before earliest") << Date(1900, 0, 0) << "2020-05-06 00:00:00" << true;
    QTest::newRow("after latest") << Date(2025, 1, 1) << "2024-12-31 00:00:00" << true;
    QTest::newRow("invalid inside") << Date(2023, 2, 31) << "2023-02-28 00:00:00" << true;
}

void TestCalendar::clampsDateBetweenLimits()
{
    QFETCH(TDeviceDate, date);
    QFETCH(QString, expected);
    QFETCH(bool, changed);

    QCOMPARE(ClampDateBetween(date, Date(2020, 5, 6), Date(2024, 12, 31)), changed);
    QCOMPARE(Text(date), expected);
}

// The two comparisons treat invalid input differently. CompareDate still finds 2024-02-30 later
// than 1970-01-01, whereas CompareDateTime takes the invalid value as second 0 and finds the two
// equal.
void TestCalendar::comparesDatesAndDateTimes_data()
{
    QTest::addColumn<TDeviceDateTime>("a");
    QTest::addColumn<TDeviceDateTime>("b");
    QTest::addColumn<int>("dateResult");
    QTest::addColumn<int>("dateTimeResult");

    // The enum constants are cast because a value streamed into a row must have exactly the type
    // of its column, here int.
    QTest::newRow("equal") << DateTime(2024, 3, 4, 5) << DateTime(2024, 3, 4, 5) << int(kDateEqual)
                           << int(kDateEqual);
    QTest::newRow("later year beats earlier month")
        << DateTime(2025, 1, 1) << DateTime(2024, 12, 31) << int(kDateLater) << int(kDateLater);
    QTest::newRow("earlier day") << DateTime(2024, 3, 3) << DateTime(2024, 3, 4)
                                 << int(kDateEarlier) << int(kDateEarlier);
    QTest::newRow("same day, later second") << DateTime(2024, 3, 4, 0, 0, 1) << DateTime(2024, 3, 4)
                                            << int(kDateEqual) << int(kDateLater);
    QTest::newRow("invalid counts as 1970")
        << DateTime(2024, 2, 30) << DateTime(1970, 1, 1) << int(kDateLater) << int(kDateEqual);
    // Hour 25 spoils the whole value, not just its time. It counts as second 0 and so comes before
    // second 1 of 1970, although its date alone is later.
    QTest::newRow("invalid time counts as 1970")
        << DateTime(2024, 2, 1, 25) << DateTime(1970, 1, 1, 0, 0, 1) << int(kDateLater)
        << int(kDateEarlier);
}

void TestCalendar::comparesDatesAndDateTimes()
{
    QFETCH(TDeviceDateTime, a);
    QFETCH(TDeviceDateTime, b);
    QFETCH(int, dateResult);
    QFETCH(int, dateTimeResult);

    QCOMPARE(CompareDate(a.date, b.date), dateResult);
    QCOMPARE(CompareDateTime(a, b), dateTimeResult);
}

// Input outside the range is held at the nearest end: anything negative gives the first second of
// 1970, and the largest qint64 gives the last second of 9999. The row after 2147483647 in size
// must not depend on 32-bit arithmetic.
void TestCalendar::convertsSecondsAtKnownInstants_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("epoch") << qint64(0) << "1970-01-01 00:00:00";
    QTest::newRow("end of 1999") << qint64(946684799) << "1999-12-31 23:59:59";
    QTest::newRow("start of 2000") << qint64(946684800) << "2000-01-01 00:00:00";
    QTest::newRow("32-bit limit") << qint64(2147483647) << "2038-01-19 03:14:07";
    QTest::newRow("negative") << qint64(-1) << "1970-01-01 00:00:00";
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "1970-01-01 00:00:00";
    QTest::newRow("past 9999") << std::numeric_limits<qint64>::max() << "9999-12-31 23:59:59";
}

void TestCalendar::convertsSecondsAtKnownInstants()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);

    // Each field is set to something no row expects as a whole. A conversion that left its output
    // alone for out-of-range seconds would therefore be noticed.
    TDeviceDateTime value = DateTime(2024, 5, 6, 7, 8, 9);
    SecondsToDateTime(seconds, value);
    QCOMPARE(Text(value), expected);
}

// The differences are b minus a, so the sign turns when the two are swapped. Larger units drop the
// remainder towards zero: -36 hours are -1.5 days and give -1, where rounding down would give -2,
// and -59 seconds give 0 minutes.
void TestCalendar::measuresDifferencesTruncatingTowardsZero_data()
{
    QTest::addColumn<TDeviceDateTime>("a");
    QTest::addColumn<TDeviceDateTime>("b");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<qint64>("days");

    QTest::newRow("36 hours") << DateTime(2024, 2, 28, 6) << DateTime(2024, 2, 29, 18)
                              << qint64(129600) << qint64(2160) << qint64(36) << qint64(1);
    QTest::newRow("36 hours back") << DateTime(2024, 2, 29, 18) << DateTime(2024, 2, 28, 6)
                                   << qint64(-129600) << qint64(-2160) << qint64(-36) << qint64(-1);
    QTest::newRow("59 seconds back") << DateTime(2024, 1, 1, 0, 0, 59) << DateTime(2024, 1, 1)
                                     << qint64(-59) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("across leap day") << DateTime(2024, 2, 28) << DateTime(2024, 3, 1)
                                     << qint64(172800) << qint64(2880) << qint64(48) << qint64(2);
    // Month 13 makes the first value count as second 0. The second one lies a day and an hour
    // later, 86400 + 3600 = 90000 seconds, which is 25 hours or one whole day.
    QTest::newRow("invalid counts as 1970")
        << DateTime(2024, 13, 1) << DateTime(1970, 1, 2, 1) << qint64(90000) << qint64(1500)
        << qint64(25) << qint64(1);
}

void TestCalendar::measuresDifferencesTruncatingTowardsZero()
{
    QFETCH(TDeviceDateTime, a);
    QFETCH(TDeviceDateTime, b);
    QFETCH(qint64, seconds);
    QFETCH(qint64, minutes);
    QFETCH(qint64, hours);
    QFETCH(qint64, days);

    QCOMPARE(SecondsBetween(a, b), seconds);
    QCOMPARE(MinutesBetween(a, b), minutes);
    QCOMPARE(HoursBetween(a, b), hours);
    QCOMPARE(DaysBetween(a, b), days);
}

// Creates a main function without an application object, as these tests need no event loop. The
// class is declared in a source file rather than a header, so its generated meta-object code is
// included below.
QTEST_APPLESS_MAIN(TestCalendar)
#include "tst_calendar.moc"
