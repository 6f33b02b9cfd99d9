/*
 * Turns numbers, dates, times and IPv4 addresses into text at the builder's cur, and reads times,
 * ISO dates and IPv4 addresses back from a cursor. The append routines rest on a few core ones:
 * hexadecimal digits, plain decimal digits, and BuilderAppendNumber with its width, fill and
 * point. The room checks lie mainly in the textbuffer routines beneath, so text that does not fit
 * is cut and stays terminated. The readers set their result to a default first and then take it
 * field by field, stepping over one separator character between fields.
 */
#include "devicelib/textformat.h"

#include <cmath>

#include "devicelib/bcd.h"
#include "devicelib/numeric.h"
#include "devicelib/textbuffer.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Up to ten decimal digits of the value into digits (no terminator); returns how many.
uint32_t DecimalDigits(uint32_t value, char (&digits)[10])
{
    char reversed[10];
    uint32_t count = 0;
    // The loop body runs at least once so that 0 gives the digit "0". Digits come out lowest
    // first, 507 as 7, 0, 5, and are turned round below.
    do {
        reversed[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (uint32_t i = 0; i < count; ++i)
        digits[i] = reversed[count - 1 - i];
    return count;
}

// Decimal digits at cur, not counting the buffer's last byte.
int32_t DigitRunAt(const TTextCursor &cursor)
{
    int32_t count = 0;
    const char *last = cursor.begin + cursor.limit - 1;
    // Reads at cur without checking it, so callers test HasCursor first.
    for (const char *p = cursor.cur; p < last && *p >= '0' && *p <= '9'; ++p)
        ++count;
    return count;
}

bool ReadDecimal(TTextCursor &cursor, uint32_t digits, int32_t &value)
{
    return TextReadNumber(cursor, value, digits, false, false, false);
}

// Reads a field only when it is a run of exactly digits digits.
bool ReadExactDecimal(TTextCursor &cursor, uint32_t digits, int32_t &value)
{
    // The run is measured first because TextReadNumber alone would skip leading non-digits, accept
    // a shorter number and split a longer run.
    return DigitRunAt(cursor) == int32_t(digits) && ReadDecimal(cursor, digits, value);
}

bool HasCursor(const TTextCursor &cursor)
{
    return cursor.begin != nullptr && cursor.limit > 0 && cursor.cur >= cursor.begin
           && cursor.cur < cursor.begin + cursor.limit;
}

} // namespace

void BuilderAppendHexDigit(TTextCursor &cursor, uint32_t nibble)
{
    BuilderAppendCharTerminated(cursor, kHexDigits[nibble & 0x0F]);
}

void BuilderAppendHex(TTextCursor &cursor, uint32_t value, uint32_t digitCount)
{
    if (digitCount < 1)
        digitCount = 1;
    // The cap keeps the largest shift below at 28, within the width of the value.
    if (digitCount > 8)
        digitCount = 8;
    // Goes from the highest wanted nibble down: 0x1A3 with four digits gives "01A3", with two
    // digits "A3", the higher nibbles being cut.
    for (uint32_t i = digitCount; i > 0; --i)
        BuilderAppendChar(cursor, kHexDigits[(value >> (4 * (i - 1))) & 0x0F]);
    BuilderTerminate(cursor);
}

void BuilderAppendHex8(TTextCursor &cursor, uint8_t value)
{
    BuilderAppendHex(cursor, value, 2);
}

void BuilderAppendHex16(TTextCursor &cursor, uint16_t value)
{
    BuilderAppendHex(cursor, value, 4);
}

void BuilderAppendHex32(TTextCursor &cursor, uint32_t value)
{
    BuilderAppendHex(cursor, value, 8);
}

void BuilderAppendHexBytes(TTextCursor &cursor, const uint8_t *bytes, int32_t count)
{
    if (bytes == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i) {
        BuilderAppendChar(cursor, kHexDigits[bytes[i] >> 4]);
        BuilderAppendChar(cursor, kHexDigits[bytes[i] & 0x0F]);
    }
    // The raw appends leave no NUL, so one is added after the last pair; a count of 0 does nothing
    // but this.
    BuilderTerminate(cursor);
}

void BuilderAppendDigit(TTextCursor &cursor, uint32_t digit)
{
    BuilderAppendCharTerminated(cursor, kHexDigits[digit % 10]);
}

void BuilderAppendDec2(TTextCursor &cursor, uint8_t value)
{
    // BCD holds one decimal digit in a nibble, so printing it as hexadecimal gives decimal text:
    // 47 becomes 0x47 and prints as "47". The remainder keeps the value to two digits, so 123
    // prints as "23".
    BuilderAppendHex(cursor, BinaryToBcd(uint16_t(value % 100)), 2);
}

void BuilderAppendDec4(TTextCursor &cursor, uint16_t value)
{
    BuilderAppendHex(cursor, BinaryToBcd(uint16_t(value % 10000)), 4);
}

void BuilderAppendDec8(TTextCursor &cursor, uint32_t value)
{
    // Split into two groups of four because BuilderAppendDec4 takes 16 bits: 12345678 is written
    // as 1234 and 5678. Digits above the eighth are dropped.
    BuilderAppendDec4(cursor, uint16_t((value / 10000) % 10000));
    BuilderAppendDec4(cursor, uint16_t(value % 10000));
}

void BuilderAppendBoolDigit(TTextCursor &cursor, bool value)
{
    BuilderAppendCharTerminated(cursor, value ? '1' : '0');
}

void BuilderAppendUnsigned(TTextCursor &cursor, uint32_t value)
{
    char digits[10];
    const uint32_t count = DecimalDigits(value, digits);
    BuilderAppendBytes(cursor, digits, int32_t(count));
    BuilderTerminate(cursor);
}

void BuilderAppendSigned(TTextCursor &cursor, int32_t value)
{
    if (value < 0)
        BuilderAppendChar(cursor, '-');
    // AbsInt returns an unsigned value, so INT32_MIN prints in full as "-2147483648".
    BuilderAppendUnsigned(cursor, AbsInt(value));
}

// Lays out width characters, fill first and then digits, and puts the point before the last
// decimals of them. Value 5 with minimum width 3, fill '0' and 2 decimals has one digit and two
// fills, the point falls before index 1, and the result is "0.05".
void BuilderAppendNumber(TTextCursor &cursor, uint32_t value, uint32_t minimumWidth, char fill,
                         uint32_t maximumDigits, uint32_t decimals, char point)
{
    char digits[10];
    uint32_t count = DecimalDigits(value, digits);
    uint32_t width = count;
    // A maximum of 0 means no limit, and one below the minimum width is ignored. The cut keeps the
    // leading digits: 12345 with a maximum of 3 gives "123".
    if (maximumDigits != 0 && minimumWidth <= maximumDigits && count > maximumDigits) {
        count = maximumDigits;
        width = maximumDigits;
    } else if (count < minimumWidth) {
        width = minimumWidth;
    }
    const uint32_t fillCount = width - count;
    // The point is not counted in the width. With decimals equal to the width it comes before the
    // first character; with more decimals than that it is left out.
    const bool withPoint = decimals > 0 && decimals <= width;
    for (uint32_t i = 0; i < width && BuilderSpaceLeft(cursor) > 0; ++i) {
        if (withPoint && i == width - decimals)
            BuilderAppendChar(cursor, point);
        BuilderAppendChar(cursor, i < fillCount ? fill : digits[i - fillCount]);
    }
    BuilderTerminate(cursor);
}

void BuilderAppendSignedNumber(TTextCursor &cursor, int32_t value, uint32_t minimumWidth, char fill,
                               uint32_t maximumDigits, uint32_t decimals, char point)
{
    if (value < 0)
        BuilderAppendChar(cursor, '-');
    // The sign goes before the fill and outside the width: -5 with width 3 and fill '0' gives
    // "-005".
    BuilderAppendNumber(cursor, AbsInt(value), minimumWidth, fill, maximumDigits, decimals, point);
}

void BuilderAppendFixedPoint(TTextCursor &cursor, int16_t value, uint32_t decimals)
{
    if (decimals > 4)
        decimals = 4;
    if (value < 0)
        BuilderAppendChar(cursor, '-');
    // The value is an integer scaled by 10^decimals: -1234 with 2 decimals gives "-12.34". The
    // minimum width of decimals + 1 guarantees a digit before the point. The remainder keeps the
    // lowest four digits, so 12345 is handled as 2345.
    BuilderAppendNumber(cursor, AbsInt(value) % 10000, decimals + 1, '0', 0, decimals, '.');
}

void BuilderAppendFixedPointDigits(TTextCursor &cursor, int16_t value, uint32_t digits,
                                   uint32_t decimals)
{
    if (digits > 4)
        digits = 4;
    if (decimals > 4)
        decimals = 4;
    if (value < 0)
        BuilderAppendChar(cursor, '-');
    // Passing digits as both minimum and maximum fixes the width: 75 with 4 digits and 2 decimals
    // gives "00.75". With digits at 0 the number takes its natural width.
    BuilderAppendNumber(cursor, AbsInt(value) % 10000, digits, '0', digits, decimals, '.');
}

void BuilderAppendFloat(TTextCursor &cursor, float value, uint32_t decimals)
{
    const uint32_t places = decimals > 8 ? 8 : decimals;
    // Half a unit of the last printed place, added before truncating so that the result is
    // rounded. 1.996 with 2 decimals becomes about 2.001 and prints as "2.00", the carry reaching
    // the whole part.
    const float rounding = float(0.5 * std::pow(10.0, -double(places)));
    if (std::isnan(value))
        value = 0.0f;
    if (value >= 0.0f) {
        value += rounding;
    } else {
        BuilderAppendChar(cursor, '-');
        value -= rounding;
    }

    const float magnitude = std::fabs(value);
    const float whole = std::trunc(magnitude);
    // Converting a float beyond the range of uint32_t is undefined in C++, so larger values,
    // infinity included, are held at UINT32_MAX.
    BuilderAppendUnsigned(cursor, whole >= 4294967296.0f ? UINT32_MAX : uint32_t(whole));
    if (places == 0)
        return;

    BuilderAppendChar(cursor, '.');
    // Infinity minus infinity is not a number, so an infinite value gets a fraction of 0 instead.
    float fraction = std::isfinite(magnitude) ? magnitude - whole : 0.0f;
    for (uint32_t i = 0; i < places; ++i)
        fraction *= 10.0f;
    // The fraction stays below 10^places, which fits; rounding up to it only adds a digit that
    // the width cuts again.
    BuilderAppendNumber(cursor, uint32_t(fraction), places, '0', places, 0, '.');
}

void BuilderAppendMinutesSeconds(TTextCursor &cursor, uint16_t seconds)
{
    // The minutes are not carried into hours: 3725 seconds print as "62:05". From 100 minutes on
    // they start again at 00.
    BuilderAppendDec2(cursor, uint8_t((seconds / 60) % 100));
    BuilderAppendCharTerminated(cursor, ':');
    BuilderAppendDec2(cursor, uint8_t(seconds % 60));
}

void BuilderAppendOnOff(TTextCursor &cursor, bool value)
{
    BuilderAppendText(cursor, value ? "On" : "Off");
}

void BuilderAppendYesNo(TTextCursor &cursor, bool value)
{
    BuilderAppendText(cursor, value ? "Yes" : "No");
}

void BuilderAppendTrueFalse(TTextCursor &cursor, bool value)
{
    BuilderAppendText(cursor, value ? "True" : "False");
}

const char *MonthName(uint32_t month)
{
    static const char *const kMonths[12]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Months count from 1, whereas DayName counts from 0 with Sunday first.
    return (month >= 1 && month <= 12) ? kMonths[month - 1] : "";
}

const char *DayName(uint32_t day)
{
    static const char *const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return day <= 6 ? kDays[day] : "";
}

void BuilderAppendTime(TTextCursor &cursor, const TDeviceTime &time)
{
    BuilderAppendDec2(cursor, time.hour);
    BuilderAppendCharTerminated(cursor, ':');
    BuilderAppendDec2(cursor, time.minute);
    BuilderAppendCharTerminated(cursor, ':');
    BuilderAppendDec2(cursor, time.second);
}

void BuilderAppendDate(TTextCursor &cursor, const TDeviceDate &date)
{
    BuilderAppendDec2(cursor, date.day);
    BuilderAppendCharTerminated(cursor, '/');
    BuilderAppendDec2(cursor, date.month);
    BuilderAppendCharTerminated(cursor, '/');
    BuilderAppendDec2(cursor, uint8_t(date.year % 100));
}

void BuilderAppendDateTime(TTextCursor &cursor, const TDeviceDate &date, const char *separator,
                           const TDeviceTime &time)
{
    BuilderAppendDate(cursor, date);
    BuilderAppendText(cursor, separator);
    BuilderAppendTime(cursor, time);
}

void BuilderAppendTimeDate(TTextCursor &cursor, const TDeviceTime &time, const char *separator,
                           const TDeviceDate &date)
{
    BuilderAppendTime(cursor, time);
    BuilderAppendText(cursor, separator);
    BuilderAppendDate(cursor, date);
}

void BuilderAppendIsoDate(TTextCursor &cursor, const TDeviceDate &date)
{
    BuilderAppendDec4(cursor, date.year);
    BuilderAppendCharTerminated(cursor, '-');
    BuilderAppendDec2(cursor, date.month);
    BuilderAppendCharTerminated(cursor, '-');
    BuilderAppendDec2(cursor, date.day);
}

void BuilderAppendIsoDateTime(TTextCursor &cursor, const TDeviceDateTime &dateTime)
{
    BuilderAppendIsoDate(cursor, dateTime.date);
    BuilderAppendCharTerminated(cursor, 'T');
    BuilderAppendTime(cursor, dateTime.time);
}

void BuilderAppendUtcOffset(TTextCursor &cursor, int32_t seconds)
{
    BuilderAppendCharTerminated(cursor, seconds < 0 ? '-' : '+');
    TDeviceDateTime clock;
    // The sign is already written, so the magnitude is split as if it were a plain count of
    // seconds. The hour and minute are printed and leftover seconds are dropped.
    SecondsToDateTime(AbsInt(seconds), clock);
    BuilderAppendDec2(cursor, clock.time.hour);
    BuilderAppendDec2(cursor, clock.time.minute);
}

void BuilderAppendIPv4(TTextCursor &cursor, uint32_t address)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        BuilderAppendHex(cursor, BinaryToBcd(uint16_t((address >> shift) & 0xFF)), 3);
        if (shift != 0)
            BuilderAppendCharTerminated(cursor, '.');
    }
}

bool TextReadTime(TTextCursor &cursor, TDeviceTime &time)
{
    // Cleared before the cursor check, so a failed read leaves zero or the fields read so far, not
    // the caller's old time.
    ClearTime(time);
    if (!HasCursor(cursor))
        return false;
    int32_t value = 0;
    // Up to two digits are taken, so "9:05:07" works as well as "09:05:07". Values are stored as
    // read, without a range check.
    if (!ReadDecimal(cursor, 2, value))
        return false;
    time.hour = uint8_t(value);
    // Steps over one character whatever it is; the separator is not compared with ':'.
    TextNextChar(cursor);
    if (!ReadDecimal(cursor, 2, value))
        return false;
    time.minute = uint8_t(value);
    TextNextChar(cursor);
    if (!ReadDecimal(cursor, 2, value))
        return false;
    time.second = uint8_t(value);
    return true;
}

bool TextReadIsoDate(TTextCursor &cursor, TDeviceDate &date)
{
    SetDefaultDate(date);
    if (!HasCursor(cursor))
        return false;
    int32_t value = 0;
    // The exact width makes "2024-3-05" fail at the month, with the year already stored and the
    // other fields still at their default.
    if (!ReadExactDecimal(cursor, 4, value))
        return false;
    date.year = uint16_t(value);
    TextNextChar(cursor);
    if (!ReadExactDecimal(cursor, 2, value))
        return false;
    date.month = uint8_t(value);
    TextNextChar(cursor);
    if (!ReadExactDecimal(cursor, 2, value))
        return false;
    date.day = uint8_t(value);
    return true;
}

void TextReadIsoDateTime(TTextCursor &cursor, TDeviceDateTime &dateTime)
{
    // The results of both reads are dropped. After a failed date the time is still tried from
    // wherever cur stands, so the caller has to judge the outcome by the fields.
    TextReadIsoDate(cursor, dateTime.date);
    TextNextChar(cursor);
    TextReadTime(cursor, dateTime.time);
}

bool TextReadIPv4(TTextCursor &cursor, uint32_t &address)
{
    address = 0;
    if (!HasCursor(cursor))
        return false;
    uint32_t result = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const int32_t run = DigitRunAt(cursor);
        // TextNextChar returns 0 at the end of the text, so this test is what keeps a missing
        // octet from being read as a number.
        if (run == 0)
            return false;
        uint32_t value = 0;
        // Takes at most three digits of the run. In "1234." the separator step below uses up the
        // '4', the next field starts on the '.', and the read fails.
        for (int32_t i = 0; i < run && i < 3; ++i)
            value = value * 10 + uint32_t(TextNextChar(cursor) - '0');
        // The remainder keeps an octet within its 8 bits so that it cannot spill into its
        // neighbour: 192, 168, 0, 1 combine to 0xC0A80001.
        result |= (value % 256) << shift;
        // Runs after the last octet too, so one character following the address is also used up.
        TextNextChar(cursor);
    }
    // Stored after four octets have been read, so a failure leaves the address at 0 rather than
    // half filled.
    address = result;
    return true;
}
