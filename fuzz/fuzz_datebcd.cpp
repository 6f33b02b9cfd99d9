// Any bytes as the kiosk's packed dates, times and second counts: every reader must give fields
// that the calendar routines handle, and the conversions must agree with each other.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devicelib/bcd.h"
#include "devicelib/calendar.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

// Reads fixed-size values from the input, zero once it runs out.
class TInput
{
public:
    TInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    template <typename T>
    T Take()
    {
        // Zeroed first, so a value cut short by the end of the input keeps zeros in its remaining
        // bytes.
        T value{};
        // m_at never passes m_size, so this subtraction cannot wrap; at the end n is 0 and nothing
        // is copied.
        const size_t n = m_size - m_at < sizeof value ? m_size - m_at : sizeof value;
        memcpy(&value, m_data + m_at, n);
        m_at += n;
        return value;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

bool Same(const TDeviceDateTime &a, const TDeviceDateTime &b)
{
    return a.date.year == b.date.year && a.date.month == b.date.month && a.date.day == b.date.day
           && a.time.hour == b.time.hour && a.time.minute == b.time.minute
           && a.time.second == b.time.second;
}

void CheckDateTime(const TDeviceDateTime &value)
{
    const bool valid = IsValidDateTime(value);
    const int64_t seconds = DateTimeToSeconds(value);
    // An invalid date-time must convert to 0 seconds; the day routines and the round trip are only
    // held to account for valid ones.
    if (!valid) {
        Require(seconds == 0);
        return;
    }
    Require(DayOfWeek(value.date) < 7);
    Require(DayOfYear(value.date) >= 1 && DayOfYear(value.date) <= 366);
    TDeviceDateTime back;
    SecondsToDateTime(seconds, back);
    Require(Same(back, value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No minimum size is needed, as missing bytes read as zero. The order of the Take calls is the
    // input's layout, so changing it gives saved inputs another meaning.
    TInput input(data, size);
    const uint32_t bcd24 = input.Take<uint32_t>() & 0xFFFFFF;
    const uint32_t bcd32 = input.Take<uint32_t>();
    const uint16_t bcd16 = input.Take<uint16_t>();
    const int64_t seconds = input.Take<int64_t>();
    TDeviceDateTime raw;
    raw.date.year = input.Take<uint16_t>();
    raw.date.month = input.Take<uint8_t>();
    raw.date.day = input.Take<uint8_t>();
    raw.time.hour = input.Take<uint8_t>();
    raw.time.minute = input.Take<uint8_t>();
    raw.time.second = input.Take<uint8_t>();
    uint8_t bytes[3];
    for (uint8_t &byte : bytes)
        byte = input.Take<uint8_t>();

    // Packed dates read back to the same packing whenever they hold valid BCD and a valid date.
    TDeviceDate date;
    Bcd24ToDate(bcd24, date);
    // A nibble above 9, as in 0x1A, is no decimal digit, and a month of 13 is no date; neither is
    // required to survive the round trip.
    if (IsValidBcdByte(bcd24 >> 16) && IsValidBcdByte(bcd24 >> 8) && IsValidBcdByte(bcd24)
        && IsValidDate(date))
        Require(DateToBcd24(date) == bcd24);
    CheckDateTime(TDeviceDateTime{date, TDeviceTime()});

    uint8_t b0 = 0, b1 = 0, b2 = 0;
    Bcd24ToBytes(bcd24, b0, b1, b2);
    // Only the digits matter here, not the calendar, so 0x999999 must come back as well.
    if (IsValidBcdByte(bcd24 >> 16) && IsValidBcdByte(bcd24 >> 8) && IsValidBcdByte(bcd24))
        Require(BytesToBcd24(b0, b1, b2) == bcd24);

    TDeviceDateTime stamp;
    Bcd32ToDateTime(bcd32, stamp);
    Require(stamp.date.year == 1970 && stamp.time.second == 0);
    CheckDateTime(stamp);

    // Preset to non-zero fields, so the check on the second proves that Bcd16ToTime clears it
    // instead of leaving the 3.
    TDeviceTime time{1, 2, 3};
    Bcd16ToTime(bcd16, time);
    Require(time.second == 0);

    TDeviceDate fromBytes;
    BcdBytesToDate(bytes, fromBytes);
    uint8_t packed[3];
    DateToBcdBytes(packed, fromBytes);
    CheckDateTime(TDeviceDateTime{fromBytes, TDeviceTime()});

    // Any second count gives a valid date-time.
    TDeviceDateTime fromSeconds;
    SecondsToDateTime(seconds, fromSeconds);
    Require(IsValidDateTime(fromSeconds));
    // One-sided, because a count near the top of int64_t lies billions of years ahead and cannot
    // come back equal; the result must just not overshoot. Negative counts need only give a valid
    // date-time.
    if (seconds >= 0)
        Require(DateTimeToSeconds(fromSeconds) <= seconds);

    // Raw fields: the checks and the clamp agree.
    CheckDateTime(raw);
    TDeviceDate clamped = raw.date;
    // ClampDate returns whether it had to change the date: true exactly for an invalid one, and
    // false on a second call, since its own result is already valid.
    Require(ClampDate(clamped) == !IsValidDate(raw.date));
    Require(IsValidDate(clamped));
    Require(!ClampDate(clamped));
    Require(CompareDate(raw.date, clamped) == kDateEqual || !IsValidDate(raw.date));

    TDeviceDate limited = raw.date;
    // Called with whatever bounds the input gave, but the result is checked only when both are
    // valid and in order. The date being limited may itself be invalid and must still land between
    // them.
    ClampDateBetween(limited, date, fromBytes);
    if (IsValidDate(date) && IsValidDate(fromBytes) && CompareDate(date, fromBytes) != kDateLater)
        Require(CompareDate(limited, date) != kDateEarlier
                && CompareDate(limited, fromBytes) != kDateLater);

    // Sixteen bits hold four BCD digits, so the number is kept to 0 to 9999: 12345 becomes 2345,
    // packed as 0x2345.
    const uint16_t number = uint16_t(raw.date.year % 10000);
    Require(BcdToBinary(uint16_t(BinaryToBcd(number))) == number);
    return 0;
}
