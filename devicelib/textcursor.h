#pragma once

#include <cstdint>

// A cursor over a caller-owned, NUL-terminated 8-bit text buffer, used both to read text and to
// edit it in place. The buffer's last byte (begin + limit - 1) is kept for a terminator: no
// routine moves cur past it or writes beyond it, and reads stop there as at a NUL.
struct TTextCursor
{
    char *begin = nullptr;
    char *cur = nullptr;
    int32_t limit = 0; // size of the buffer in bytes, the terminator included
};

// begin = cur = buffer, limit = size; the buffer is not touched.
void TextCursorInit(TTextCursor &cursor, char *buffer, int32_t size);
void TextCursorRewind(TTextCursor &cursor);
// Characters from cur up to the first NUL or the end of the buffer; 0 when cur is on a NUL or
// outside the buffer.
int32_t TextCursorRemaining(const TTextCursor &cursor);
// cur moves to the first NUL from begin, or to the buffer's last byte when there is none.
void TextCursorSeekEnd(TTextCursor &cursor);
// cur = begin + offset when that lies inside the buffer; otherwise cur stays.
void TextCursorSeek(TTextCursor &cursor, uint32_t offset);
int32_t TextCursorOffset(const TTextCursor &cursor);

// White space for trimming is TAB, LF, VT, FF, CR and space.

// Ends the text after its last non-white character from cur on; cur is left on the new NUL.
void TextTrimRight(TTextCursor &cursor);
// Deletes count characters at begin + offset (at cur when that lies outside the buffer) by
// copying the rest of the text over them; cur is left on the new NUL.
void TextDeleteAt(TTextCursor &cursor, uint32_t offset, uint32_t count);
// Deletes the run of white space that starts at cur; cur stays where it was.
void TextTrimLeft(TTextCursor &cursor);
// TextTrimLeft, then TextTrimRight.
void TextTrim(TTextCursor &cursor);

// Reads a number of up to digits digits (1..8 hexadecimal or 1..10 decimal; 0 or more means the
// most) at cur and stores it through out. With allowSign a decimal number may start with '-'.
// Characters before the first digit are skipped when more than one digit is wanted or
// skipAlways is set; otherwise one fails the read. A number past 32 bits wraps. On failure out
// is untouched and cur moves on by the wanted number of digits, never past the last byte.
bool TextReadNumber(TTextCursor &cursor, int32_t &out, uint32_t digits, bool hex, bool allowSign,
                    bool skipAlways);

// Fixed-width readers over TextReadNumber: the value, or 0 when the read failed.
uint8_t TextReadHex1(TTextCursor &cursor);
uint8_t TextReadHex2(TTextCursor &cursor);
uint16_t TextReadHex4(TTextCursor &cursor);
uint32_t TextReadHex8(TTextCursor &cursor);
uint8_t TextReadDec1(TTextCursor &cursor);
uint8_t TextReadDec2(TTextCursor &cursor);
uint16_t TextReadDec4(TTextCursor &cursor);
uint32_t TextReadDec8(TTextCursor &cursor);
// One decimal digit: true when it is not 0.
bool TextReadBool(TTextCursor &cursor);
uint32_t TextReadDec10(TTextCursor &cursor);
int32_t TextReadSignedDec10(TTextCursor &cursor);
