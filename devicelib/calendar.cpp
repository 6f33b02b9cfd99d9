/*
 * Checks, clamps and compares dates and converts date-times to and from seconds since 1970.
 * DayNumber holds the day arithmetic, DateTimeToSeconds builds on it, and CompareDateTime and the
 * difference functions work on those seconds. DayNumber indexes a table by month, so its callers
 * check the date first. The leap rule sits both in IsLeapYear and in DayNumber's division by 4,
 * and the two must agree or converting there and back no longer gives the same date.
 */
#include "devicelib/calendar.h"

namespace {

constexpr uint8_t kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Counts for a common year; the code that uses them accounts for the leap day itself.
constexpr uint16_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

constexpr uint16_t kFirstYear = 1970;
constexpr uint16_t kLastYear = 9999;
constexpr int64_t kSecondsPerDay = 86400;

bool IsLeapYear(uint32_t year)
{
    // 2100 is a leap year here, so from 2100-02-29 on the dates differ from the Gregorian
    // calendar.
    return year % 4 == 0;
}

uint32_t MonthLength(uint32_t year, uint32_t month)
{
    // A month out of range would index outside the table.
    if (month < 1 || month > 12)
        return 31;
    return kDaysPerMonth[month - 1] + ((month == 2 && IsLeapYear(year)) ? 1 : 0);
}

// Days from 1970-01-01 to a valid date.
int64_t DayNumber(const TDeviceDate &date)
{
    // 1970 / 4 is 492, so the second term counts the leap years from 1972 up to and including the
    // date's own. In January and February that year's leap day is still to come and is taken off
    // again: 1972-02-01 gives 730 + 1 + 31 + 0 - 1 = 761.
    int64_t days = (int64_t(date.year) - 1970) * 365 + (int64_t(date.year / 4) - 492)
                   + kDaysBeforeMonth[date.month - 1] + date.day - 1;
    if (IsLeapYear(date.year) && date.month <= 2)
        --days;
    return days;
}

} // namespace

bool IsValidDate(const TDeviceDate &date)
{
    return date.year >= kFirstYear && date.year <= kLastYear && date.month >= 1 && date.month <= 12
           && date.day >= 1 && date.day <= MonthLength(date.year, date.month);
}

bool IsValidTime(const TDeviceTime &time)
{
    return time.hour <= 23 && time.minute <= 59 && time.second <= 59;
}

bool IsValidDateTime(const TDeviceDateTime &dateTime)
{
    return IsValidDate(dateTime.date) && IsValidTime(dateTime.time);
}

bool ClampDate(TDeviceDate &date)
{
    const TDeviceDate before = date;
    // The year is settled first because the length of February depends on it: 2023-02-30 becomes
    // 2023-02-28.
    if (date.year < kFirstYear)
        date.year = kFirstYear;
    else if (date.year > kLastYear)
        date.year = kLastYear;

    // 31 also holds for a replaced month, since it becomes January or December.
    uint32_t length = 31;
    if (date.month == 0)
        date.month = 1;
    else if (date.month > 12)
        date.month = 12;
    else
        length = MonthLength(date.year, date.month);

    if (date.day == 0)
        date.day = 1;
    else if (date.day > length)
        date.day = uint8_t(length);

    return CompareDate(before, date) != kDateEqual;
}

bool ClampDateBetween(TDeviceDate &date, const TDeviceDate &earliest, const TDeviceDate &latest)
{
    bool changed = ClampDate(date);
    // The bounds are used as given, and a date raised to earliest is not compared with latest
    // afterwards.
    if (CompareDate(date, earliest) == kDateEarlier) {
        date = earliest;
        changed = true;
    } else if (CompareDate(date, latest) == kDateLater) {
        date = latest;
        changed = true;
    }
    return changed;
}

int CompareDate(const TDeviceDate &a, const TDeviceDate &b)
{
    if (a.year != b.year)
        return a.year > b.year ? kDateLater : kDateEarlier;
    if (a.month != b.month)
        return a.month > b.month ? kDateLater : kDateEarlier;
    if (a.day != b.day)
        return a.day > b.day ? kDateLater : kDateEarlier;
    return kDateEqual;
}

int CompareDateTime(const TDeviceDateTime &a, const TDeviceDateTime &b)
{
    const int64_t secondsA = DateTimeToSeconds(a);
    const int64_t secondsB = DateTimeToSeconds(b);
    if (secondsA == secondsB)
        return kDateEqual;
    return secondsA > secondsB ? kDateLater : kDateEarlier;
}

void SetDefaultDate(TDeviceDate &date)
{
    date = TDeviceDate();
}

void ClearTime(TDeviceTime &time)
{
    time = TDeviceTime();
}

void SetDefaultDateTime(TDeviceDateTime &dateTime)
{
    dateTime = TDeviceDateTime();
}

void CopyDate(const TDeviceDate &source, TDeviceDate &destination)
{
    destination = source;
}

void CopyTime(const TDeviceTime &source, TDeviceTime &destination)
{
    destination = source;
}

void CopyDateTime(const TDeviceDateTime &source, TDeviceDateTime &destination)
{
    destination = source;
}

uint32_t DayOfWeek(const TDeviceDate &date)
{
    // Without this check a month of 0 would make DayNumber read before its table.
    if (!IsValidDate(date))
        return 7;
    // 1970-01-01 was a Thursday (5 when Saturday is 0).
    return uint32_t((DayNumber(date) + 5) % 7);
}

uint32_t DayOfYear(const TDeviceDate &date)
{
    if (!IsValidDate(date))
        return 0;
    // 2024-03-01 gives 59 + 1, and the leap day makes it 61.
    uint32_t day = kDaysBeforeMonth[date.month - 1] + date.day;
    if (IsLeapYear(date.year) && date.month > 2)
        ++day;
    return day;
}

int64_t DateTimeToSeconds(const TDeviceDateTime &dateTime)
{
    // 0 is also the result for 1970-01-01 00:00:00, so a caller that must tell the two apart has
    // to check validity itself.
    if (!IsValidDateTime(dateTime))
        return 0;
    return DayNumber(dateTime.date) * kSecondsPerDay + int64_t(dateTime.time.hour) * 3600
           + int64_t(dateTime.time.minute) * 60 + dateTime.time.second;
}

void SecondsToDateTime(int64_t seconds, TDeviceDateTime &dateTime)
{
    // Computed once, on the first call. The upper limit bounds the year loop below and keeps the
    // year within its 16 bits.
    static const int64_t lastSecond = DateTimeToSeconds(
        TDeviceDateTime{TDeviceDate{kLastYear, 12, 31}, TDeviceTime{23, 59, 59}});
    if (seconds < 0)
        seconds = 0;
    else if (seconds > lastSecond)
        seconds = lastSecond;

    const int64_t remainder = seconds % kSecondsPerDay;
    dateTime.time.hour = uint8_t(remainder / 3600);
    dateTime.time.minute = uint8_t(remainder % 3600 / 60);
    dateTime.time.second = uint8_t(remainder % 60);

    // The day counts from 1, so a day equal to the length is still the last one of that year or
    // month. After 365 full days it is 366, which leaves 1 January 1971.
    int64_t day = seconds / kSecondsPerDay + 1;
    uint32_t year = kFirstYear;
    // The length is renewed after the year has moved on, so it belongs to the year now being
    // tested; 365 is that of 1970.
    for (int64_t length = 365; day > length; length = IsLeapYear(year) ? 366 : 365) {
        day -= length;
        ++year;
    }
    uint32_t month = 1;
    // Day 60 of a leap year: 60 - 31 = 29, which is not above February's 29, so it is 29 February.
    for (uint32_t length = 31; day > length; length = MonthLength(year, month)) {
        day -= length;
        ++month;
    }
    dateTime.date.year = uint16_t(year);
    dateTime.date.month = uint8_t(month);
    dateTime.date.day = uint8_t(day);
}

int64_t SecondsBetween(const TDeviceDateTime &a, const TDeviceDateTime &b)
{
    // Negative when b is the earlier one.
    return DateTimeToSeconds(b) - DateTimeToSeconds(a);
}

int64_t DaysBetween(const TDeviceDateTime &a, const TDeviceDateTime &b)
{
    // Counts full spans of 24 hours, not changes of date: 23:00 to 01:00 the next day gives 0, and
    // 47 hours give 1.
    return SecondsBetween(a, b) / kSecondsPerDay;
}

int64_t HoursBetween(const TDeviceDateTime &a, const TDeviceDateTime &b)
{
    return SecondsBetween(a, b) / 3600;
}

int64_t MinutesBetween(const TDeviceDateTime &a, const TDeviceDateTime &b)
{
    return SecondsBetween(a, b) / 60;
}
