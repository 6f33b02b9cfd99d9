#pragma once

#include <cstdint>

#include "devicelib/calendar.h"
#include "devicelib/textcursor.h"

// Numbers, words, dates, times and addresses appended at cur under the bounds of the text
// builder: what does not fit is cut, the text stays NUL-terminated and nothing reports failure.
// Hexadecimal digits are upper case.

// One hexadecimal digit of the nibble's low 4 bits.
void BuilderAppendHexDigit(TTextCursor &cursor, uint32_t nibble);
// The low digitCount nibbles of the value, the most significant first; digitCount is 1..8
// (0 counts as 1, more than 8 as 8).
void BuilderAppendHex(TTextCursor &cursor, uint32_t value, uint32_t digitCount);
void BuilderAppendHex8(TTextCursor &cursor, uint8_t value);
void BuilderAppendHex16(TTextCursor &cursor, uint16_t value);
void BuilderAppendHex32(TTextCursor &cursor, uint32_t value);
// Two digits per byte.
void BuilderAppendHexBytes(TTextCursor &cursor, const uint8_t *bytes, int32_t count);

// One decimal digit; a larger number gives its last digit.
void BuilderAppendDigit(TTextCursor &cursor, uint32_t digit);
// Two digits with a leading zero; the last two digits of a larger value.
void BuilderAppendDec2(TTextCursor &cursor, uint8_t value);
// Four digits with leading zeros; the last four digits of a larger value.
void BuilderAppendDec4(TTextCursor &cursor, uint16_t value);
// Eight digits: value / 10000 and value % 10000, four each (for values below 100000000).
void BuilderAppendDec8(TTextCursor &cursor, uint32_t value);
void BuilderAppendBoolDigit(TTextCursor &cursor, bool value);
// The decimal digits, no padding.
void BuilderAppendUnsigned(TTextCursor &cursor, uint32_t value);
// '-' for a negative value, then the digits of its magnitude.
void BuilderAppendSigned(TTextCursor &cursor, int32_t value);

// The value's decimal digits, then:
// - when minimumWidth <= maximumDigits and there are more digits than maximumDigits, only the
//   first maximumDigits are kept (a maximumDigits of 0 sets no limit);
// - otherwise fewer digits than minimumWidth are right-aligned with the fill character;
// - with 0 < decimals <= width, the point is inserted before the last decimals characters.
// Value 5, width 3, fill '0', decimals 2 and point '.' give "0.05".
void BuilderAppendNumber(TTextCursor &cursor, uint32_t value, uint32_t minimumWidth, char fill,
                         uint32_t maximumDigits, uint32_t decimals, char point);
// '-' for a negative value, then BuilderAppendNumber of the magnitude.
void BuilderAppendSignedNumber(TTextCursor &cursor, int32_t value, uint32_t minimumWidth, char fill,
                               uint32_t maximumDigits, uint32_t decimals, char point);
// The value with '.' before its last decimals digits (at most 4) and at least one digit before
// the point: 1234 with 2 decimals gives "12.34", -5 gives "-0.05". A magnitude of 10000 and more
// keeps its last four digits.
void BuilderAppendFixedPoint(TTextCursor &cursor, int16_t value, uint32_t decimals);
// The same in exactly digits digits (at most 4), leading zeros included.
void BuilderAppendFixedPointDigits(TTextCursor &cursor, int16_t value, uint32_t digits,
                                   uint32_t decimals);
// The value rounded half away from zero to decimals places (at most 8). An integer part beyond
// the 32-bit range is written as 4294967295; not-a-number is written as 0.
void BuilderAppendFloat(TTextCursor &cursor, float value, uint32_t decimals);
// "MM:SS": the minutes (last two digits) and the seconds.
void BuilderAppendMinutesSeconds(TTextCursor &cursor, uint16_t seconds);

void BuilderAppendOnOff(TTextCursor &cursor, bool value);
void BuilderAppendYesNo(TTextCursor &cursor, bool value);
void BuilderAppendTrueFalse(TTextCursor &cursor, bool value);
// "Jan".."Dec" for 1..12, "Sun".."Sat" for 0..6; an empty text for anything else.
const char *MonthName(uint32_t month);
const char *DayName(uint32_t day);

// "hh:mm:ss".
void BuilderAppendTime(TTextCursor &cursor, const TDeviceTime &time);
// "dd/mm/yy".
void BuilderAppendDate(TTextCursor &cursor, const TDeviceDate &date);
void BuilderAppendDateTime(TTextCursor &cursor, const TDeviceDate &date, const char *separator,
                           const TDeviceTime &time);
void BuilderAppendTimeDate(TTextCursor &cursor, const TDeviceTime &time, const char *separator,
                           const TDeviceDate &date);
// "yyyy-mm-dd" and "yyyy-mm-ddThh:mm:ss".
void BuilderAppendIsoDate(TTextCursor &cursor, const TDeviceDate &date);
void BuilderAppendIsoDateTime(TTextCursor &cursor, const TDeviceDateTime &dateTime);
// '+' (zero too) or '-', then "hhmm" of the magnitude; a day or more wraps round the clock.
void BuilderAppendUtcOffset(TTextCursor &cursor, int32_t seconds);
// "ddd.ddd.ddd.ddd", every byte in three digits, the most significant first.
void BuilderAppendIPv4(TTextCursor &cursor, uint32_t address);

// "hh?mm?ss": two digits each, one separator character of any kind skipped between them. True
// when all three were read; a failed read leaves the later fields 0.
bool TextReadTime(TTextCursor &cursor, TDeviceTime &time);
// "yyyy?mm?dd" from 1970-01-01: each field must be a run of exactly that many digits. True when
// all three were read.
bool TextReadIsoDate(TTextCursor &cursor, TDeviceDate &date);
// TextReadIsoDate, one character skipped, TextReadTime; reports no result.
void TextReadIsoDateTime(TTextCursor &cursor, TDeviceDateTime &dateTime);
// Four groups from the most significant byte, each a run of digits of which at most the first
// three count (modulo 256), each followed by one skipped character. A group without digits
// gives false and address 0.
bool TextReadIPv4(TTextCursor &cursor, uint32_t &address);
