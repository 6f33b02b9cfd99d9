/*
 * Converts numbers to and from packed decimal and builds the date and time encodings on that.
 * BinaryToBcd and BcdToBinary do the digit work; the field functions reach them through the
 * one-byte helpers, and the wider formats shift and join those bytes. Decoding does not check
 * digits or ranges, so a caller that needs a valid date or time must test the input or the result
 * itself.
 */
#include "devicelib/bcd.h"

namespace {

// One BCD byte of a field; digits above the second cannot reach the neighbouring field.
uint8_t BcdByte(uint32_t value)
{
    // 123 becomes 0x123, and the mask leaves 0x23.
    return uint8_t(BinaryToBcd(uint16_t(value)) & 0xFF);
}

uint8_t FromBcdByte(uint32_t byte)
{
    // The mask lets callers pass a shifted word with higher fields still in it. Even 0xFF fits the
    // result: 15 * 10 + 15 = 165.
    return uint8_t(BcdToBinary(uint16_t(byte & 0xFF)));
}

} // namespace

uint32_t BinaryToBcd(uint16_t value)
{
    uint32_t bcd = 0;
    // The lowest digit comes first: 59 puts 9 at shift 0 and 5 at shift 4. Zero skips the loop and
    // gives 0.
    for (uint32_t shift = 0, rest = value; rest != 0; rest /= 10, shift += 4)
        bcd |= (rest % 10) << shift;
    return bcd;
}

uint16_t BcdToBinary(uint16_t bcd)
{
    uint32_t value = 0;
    for (int shift = 12; shift >= 0; shift -= 4)
        value = value * 10 + ((bcd >> shift) & 0xF);
    return uint16_t(value);
}

bool IsValidBcdByte(uint32_t byte)
{
    byte &= 0xFF;
    // The first test rules out a high nibble above 9, the second a low one, as in 0x1A.
    return byte <= 0x99 && (byte & 0xF) <= 9;
}

uint8_t BcdYear(const TDeviceDate &date)
{
    return BcdByte(date.year % 100);
}

uint8_t BcdMonth(const TDeviceDate &date)
{
    return BcdByte(date.month);
}

uint8_t BcdDay(const TDeviceDate &date)
{
    return BcdByte(date.day);
}

uint8_t BcdHour(const TDeviceTime &time)
{
    return BcdByte(time.hour);
}

uint8_t BcdMinute(const TDeviceTime &time)
{
    return BcdByte(time.minute);
}

uint8_t BcdSecond(const TDeviceTime &time)
{
    return BcdByte(time.second);
}

void SetYearFromBcd(uint32_t byte, TDeviceDate &date)
{
    date.year = uint16_t(2000 + FromBcdByte(byte));
}

void SetMonthFromBcd(uint32_t byte, TDeviceDate &date)
{
    date.month = FromBcdByte(byte);
}

void SetDayFromBcd(uint32_t byte, TDeviceDate &date)
{
    date.day = FromBcdByte(byte);
}

void SetHourFromBcd(uint32_t byte, TDeviceTime &time)
{
    time.hour = FromBcdByte(byte);
}

void SetMinuteFromBcd(uint32_t byte, TDeviceTime &time)
{
    time.minute = FromBcdByte(byte);
}

void SetSecondFromBcd(uint32_t byte, TDeviceTime &time)
{
    time.second = FromBcdByte(byte);
}

uint16_t TimeToBcd16(const TDeviceTime &time)
{
    // 09:05 gives 0x0905.
    return uint16_t(BcdHour(time) << 8 | BcdMinute(time));
}

void Bcd16ToTime(uint16_t value, TDeviceTime &time)
{
    ClearTime(time);
    SetHourFromBcd(value >> 8, time);
    SetMinuteFromBcd(value, time);
}

uint32_t DateToBcd24(const TDeviceDate &date)
{
    // 2024-03-15 gives 0x240315.
    return uint32_t(BcdYear(date)) << 16 | uint32_t(BcdMonth(date)) << 8 | BcdDay(date);
}

void Bcd24ToDate(uint32_t value, TDeviceDate &date)
{
    SetDefaultDate(date);
    SetYearFromBcd(value >> 16, date);
    SetMonthFromBcd(value >> 8, date);
    SetDayFromBcd(value, date);
}

uint32_t BytesToBcd24(uint8_t b0, uint8_t b1, uint8_t b2)
{
    return uint32_t(BcdByte(b0)) << 16 | uint32_t(BcdByte(b1)) << 8 | BcdByte(b2);
}

void Bcd24ToBytes(uint32_t value, uint8_t &b0, uint8_t &b1, uint8_t &b2)
{
    b0 = FromBcdByte(value >> 16);
    b1 = FromBcdByte(value >> 8);
    b2 = FromBcdByte(value);
}

uint32_t DateTimeToBcd32(const TDeviceDateTime &dateTime)
{
    // The month is widened before the shift, since a byte promoted to int would reach the sign bit
    // when moved up by 24.
    return uint32_t(BcdMonth(dateTime.date)) << 24 | uint32_t(BcdDay(dateTime.date)) << 16
           | uint32_t(BcdHour(dateTime.time)) << 8 | BcdMinute(dateTime.time);
}

void Bcd32ToDateTime(uint32_t value, TDeviceDateTime &dateTime)
{
    SetDefaultDateTime(dateTime);
    SetMonthFromBcd(value >> 24, dateTime.date);
    SetDayFromBcd(value >> 16, dateTime.date);
    SetHourFromBcd(value >> 8, dateTime.time);
    SetMinuteFromBcd(value, dateTime.time);
}

void DateToBcdBytes(uint8_t bytes[3], const TDeviceDate &date)
{
    bytes[0] = BcdDay(date);
    bytes[1] = BcdMonth(date);
    bytes[2] = BcdYear(date);
}

void BcdBytesToDate(const uint8_t bytes[3], TDeviceDate &date)
{
    // All three fields are written, so nothing of the old date remains and no reset is needed.
    SetDayFromBcd(bytes[0], date);
    SetMonthFromBcd(bytes[1], date);
    SetYearFromBcd(bytes[2], date);
}
