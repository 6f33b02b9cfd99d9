#pragma once

#include <cstdint>

// The kiosk's calendar: dates and times without a time zone, valid from 1970 to 9999, where
// every year divisible by 4 is a leap year (the kiosk firmware knows no century rule, and both
// sides must count days alike).

struct TDeviceDate
{
    uint16_t year = 1970;
    uint8_t month = 1;
    uint8_t day = 1;
};

struct TDeviceTime
{
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};

struct TDeviceDateTime
{
    TDeviceDate date;
    TDeviceTime time;
};

// Results of CompareDate and CompareDateTime.
enum : int {
    kDateEqual = 0,
    kDateLater = 1,
    kDateEarlier = 2,
};

bool IsValidDate(const TDeviceDate &date);
bool IsValidTime(const TDeviceTime &time);
bool IsValidDateTime(const TDeviceDateTime &dateTime);

// Forces every field into range; true when any field changed.
bool ClampDate(TDeviceDate &date);
// ClampDate, then earliest or latest replaces a date outside them; true when anything changed.
bool ClampDateBetween(TDeviceDate &date, const TDeviceDate &earliest, const TDeviceDate &latest);

// kDateEqual, kDateLater when a is later than b, kDateEarlier when a is earlier.
int CompareDate(const TDeviceDate &a, const TDeviceDate &b);
// The same by DateTimeToSeconds, so an invalid date-time counts as 1970-01-01 00:00:00.
int CompareDateTime(const TDeviceDateTime &a, const TDeviceDateTime &b);

void SetDefaultDate(TDeviceDate &date);
void ClearTime(TDeviceTime &time);
void SetDefaultDateTime(TDeviceDateTime &dateTime);
void CopyDate(const TDeviceDate &source, TDeviceDate &destination);
void CopyTime(const TDeviceTime &source, TDeviceTime &destination);
void CopyDateTime(const TDeviceDateTime &source, TDeviceDateTime &destination);

// 0 Saturday, 1 Sunday, 2 Monday ... 6 Friday; 7 for an invalid date.
uint32_t DayOfWeek(const TDeviceDate &date);
// 1 for 1 January up to 365 or 366; 0 for an invalid date.
uint32_t DayOfYear(const TDeviceDate &date);

// Seconds since 1970-01-01 00:00:00; 0 for an invalid date-time.
int64_t DateTimeToSeconds(const TDeviceDateTime &dateTime);
// The inverse of DateTimeToSeconds. A negative count gives 1970-01-01 00:00:00 and a count past
// 9999-12-31 23:59:59 gives that last valid second, so the fields always hold a valid date-time.
void SecondsToDateTime(int64_t seconds, TDeviceDateTime &dateTime);

// Seconds of b minus seconds of a; the others divide that, truncating towards zero.
int64_t SecondsBetween(const TDeviceDateTime &a, const TDeviceDateTime &b);
int64_t DaysBetween(const TDeviceDateTime &a, const TDeviceDateTime &b);
int64_t HoursBetween(const TDeviceDateTime &a, const TDeviceDateTime &b);
int64_t MinutesBetween(const TDeviceDateTime &a, const TDeviceDateTime &b);
