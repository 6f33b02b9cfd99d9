#pragma once

#include <cstdint>

#include "devicelib/calendar.h"

// Packed decimal as the kiosk keeps its clock and several configuration items: one decimal digit
// per nibble, the least significant digit in the lowest nibble (59 is 0x59). Where an argument
// is a BCD byte, only its low 8 bits count. Dates carry the year of the century; reading one
// back gives a year from 2000 on.

// The decimal digits of the value packed into up to five nibbles (65535 gives 0x65535).
uint32_t BinaryToBcd(uint16_t value);
// The four nibbles read as decimal digits, the top one first. Nibbles above 9 are not refused:
// they count at face value (0x00A0 gives 100).
uint16_t BcdToBinary(uint16_t bcd);
// Both nibbles of the byte are 0..9.
bool IsValidBcdByte(uint32_t byte);

// The fields in BCD; a field of 100 or more keeps only its last two digits.
uint8_t BcdYear(const TDeviceDate &date); // year modulo 100
uint8_t BcdMonth(const TDeviceDate &date);
uint8_t BcdDay(const TDeviceDate &date);
uint8_t BcdHour(const TDeviceTime &time);
uint8_t BcdMinute(const TDeviceTime &time);
uint8_t BcdSecond(const TDeviceTime &time);

void SetYearFromBcd(uint32_t byte, TDeviceDate &date); // 2000 + the byte's value
void SetMonthFromBcd(uint32_t byte, TDeviceDate &date);
void SetDayFromBcd(uint32_t byte, TDeviceDate &date);
void SetHourFromBcd(uint32_t byte, TDeviceTime &time);
void SetMinuteFromBcd(uint32_t byte, TDeviceTime &time);
void SetSecondFromBcd(uint32_t byte, TDeviceTime &time);

// 0xHHMM.
uint16_t TimeToBcd16(const TDeviceTime &time);
// Clears the time, then reads hour and minute.
void Bcd16ToTime(uint16_t value, TDeviceTime &time);

// 0xYYMMDD, the year taken modulo 100.
uint32_t DateToBcd24(const TDeviceDate &date);
// Sets the default date, then year 2000 + YY, month and day.
void Bcd24ToDate(uint32_t value, TDeviceDate &date);

// BCD of b0 in bits 16-23, of b1 in bits 8-15, of b2 in bits 0-7 (hour, minute, second or
// year of century, month, day).
uint32_t BytesToBcd24(uint8_t b0, uint8_t b1, uint8_t b2);
void Bcd24ToBytes(uint32_t value, uint8_t &b0, uint8_t &b1, uint8_t &b2);

// 0xMMDDhhmm: the year and the second are not kept.
uint32_t DateTimeToBcd32(const TDeviceDateTime &dateTime);
// Sets 1970-01-01 00:00:00, then month, day, hour and minute; the year stays 1970.
void Bcd32ToDateTime(uint32_t value, TDeviceDateTime &dateTime);

// Three BCD bytes in the order day, month, year of century.
void DateToBcdBytes(uint8_t bytes[3], const TDeviceDate &date);
void BcdBytesToDate(const uint8_t bytes[3], TDeviceDate &date);
