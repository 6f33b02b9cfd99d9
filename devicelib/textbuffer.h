#pragma once

#include <cstdint>

#include "devicelib/textcursor.h"

// Building and editing 8-bit text in a caller-owned buffer through a TTextCursor. Used for
// building, cur is the append position and the content runs from begin to the first NUL. Nothing
// allocates: a write that does not fit stops at the buffer's last free byte, and the text stays
// NUL-terminated (only the raw appends BuilderAppendChar and BuilderAppendBytes leave the
// terminator to the caller). A cursor without a buffer (null begin or a limit below 1) is left
// alone by every routine.

// begin = cur = buffer, limit = size; the buffer becomes the empty text.
void BuilderInit(TTextCursor &cursor, char *buffer, int32_t size);
// The text becomes empty and cur = begin.
void BuilderClear(TTextCursor &cursor);
// Every byte of the buffer becomes 0 and cur = begin.
void BuilderZero(TTextCursor &cursor);
// cur - begin.
int32_t BuilderLength(const TTextCursor &cursor);
// The room for appending: limit - 1 - (cur - begin).
int32_t BuilderSpaceLeft(const TTextCursor &cursor);
bool BuilderHasSpace(const TTextCursor &cursor, int32_t count);
// Characters from begin up to the first NUL, at most limit.
int32_t TextLength(const TTextCursor &cursor);
// cur = pointer when it lies inside the buffer; otherwise cur is unchanged.
void TextCursorSetPointer(TTextCursor &cursor, char *pointer);

// Stores the character at cur and advances when there is room; when there is none, stores a
// NUL at cur instead. Writes no terminator after it.
void BuilderAppendChar(TTextCursor &cursor, char c);
void BuilderAppendCharTerminated(TTextCursor &cursor, char c);
// Appends up to count bytes while there is room, without a terminator.
void BuilderAppendBytes(TTextCursor &cursor, const void *bytes, int32_t count);
// Appends the text up to its NUL while there is room, then terminates.
void BuilderAppendText(TTextCursor &cursor, const char *text);
void BuilderTerminate(TTextCursor &cursor);

// Turns 'a'..'z' from cur up to the NUL into upper case; cur ends on the NUL.
void TextToUpper(TTextCursor &cursor);
// The text from begin holds characters 32..126 only, ends with a NUL inside the buffer and is at
// least minimumLength long.
bool IsPrintableText(const TTextCursor &cursor, int32_t minimumLength);
// Offset from begin of the first occurrence of the pattern in the text from cur; -1 when there
// is none or it would start on the buffer's last byte.
int32_t TextFindOffset(const TTextCursor &cursor, const char *pattern);
// The same as a pointer, or null.
char *TextFind(const TTextCursor &cursor, const char *pattern);

// Inserts the text at cur + offset, shifting the rest of the content right; what no longer fits
// is cut at the buffer's end. An insertion point past the end of the content appends. cur ends
// on the terminating NUL.
void TextInsertAt(TTextCursor &cursor, int32_t offset, const char *text);
// Repeats the pattern until the content is at least length long: appended at cur (append set,
// padding on the right) or inserted at cur (append clear; with cur at the start of the text,
// padding on the left).
void TextPad(TTextCursor &cursor, const char *pattern, int32_t length, bool append);
// The character at cur, advancing past it; 0 without moving on a NUL or the buffer's last byte.
char TextNextChar(TTextCursor &cursor);

// Leading '0'..'9' of the text, and 'A'..'F' with allowHex (lower case never counts).
int32_t CountLeadingDigits(const char *text, bool allowHex);
// 0..15 for '0'..'9', 'A'..'F' and 'a'..'f'; 0 for anything else.
uint8_t HexDigitValue(char c);
// The lower-case hexadecimal digit of the number's low 4 bits.
char HexDigitLower(uint32_t number);

// Decodes the text from cur in place: "%XY" becomes the byte 0xXY (a character that is not a
// hexadecimal digit counts as 0), '+' a space. A '%' at the very end ends the text there; a '%'
// with only one character after it is dropped. cur ends on the new terminating NUL.
void UrlDecodeInPlace(TTextCursor &cursor);
