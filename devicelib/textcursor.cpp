/*
 * Moves a cursor through a text buffer, trims and deletes in place, and reads numbers out of it.
 * TextReadNumber does the parsing for the numeric readers, mostly through ReadFixed, which turns a
 * failure into 0. A read leaves cur behind what it took, so successive calls walk along a line.
 * TextTrim leaves cur on the terminating NUL, so a caller has to rewind or seek before reading.
 */
#include "devicelib/textcursor.h"

#include <cstddef>
#include <cstring>

namespace {

bool IsUsable(const TTextCursor &cursor)
{
    return cursor.begin != nullptr && cursor.limit > 0;
}

// cur lies inside the buffer; only then may a routine read or write at cur.
bool IsInside(const TTextCursor &cursor)
{
    return IsUsable(cursor) && cursor.cur >= cursor.begin
           && cursor.cur < cursor.begin + cursor.limit;
}

bool IsTextWhiteSpace(char c)
{
    return (c >= 9 && c <= 13) || c == ' ';
}

char *LastByte(const TTextCursor &cursor)
{
    return cursor.begin + cursor.limit - 1;
}

int DigitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // -1 rather than 0, so that TextReadNumber can tell a character that is no digit from the
    // digit '0'.
    return -1;
}

template <typename T>
T ReadFixed(TTextCursor &cursor, uint32_t digits, bool hex)
{
    int32_t value = 0;
    // The value passes through int32_t and the cast brings the bits back: "FFFFFFFF" is stored as
    // -1 and TextReadHex8 returns 0xFFFFFFFF. A failed read looks the same as a real 0.
    return TextReadNumber(cursor, value, digits, hex, false, false) ? T(value) : T(0);
}

} // namespace

void TextCursorInit(TTextCursor &cursor, char *buffer, int32_t size)
{
    cursor.begin = buffer;
    cursor.cur = buffer;
    cursor.limit = size;
}

void TextCursorRewind(TTextCursor &cursor)
{
    cursor.cur = cursor.begin;
}

int32_t TextCursorRemaining(const TTextCursor &cursor)
{
    if (!IsInside(cursor))
        return 0;
    const size_t room = size_t(cursor.begin + cursor.limit - cursor.cur);
    const void *nul = memchr(cursor.cur, '\0', room);
    return int32_t(nul != nullptr ? static_cast<const char *>(nul) - cursor.cur
                                  : std::ptrdiff_t(room));
}

void TextCursorSeekEnd(TTextCursor &cursor)
{
    if (!IsUsable(cursor))
        return;
    void *nul = memchr(cursor.begin, '\0', size_t(cursor.limit));
    cursor.cur = nul != nullptr ? static_cast<char *>(nul) : LastByte(cursor);
}

void TextCursorSeek(TTextCursor &cursor, uint32_t offset)
{
    // IsUsable has to come first: it rules out a negative limit, which the cast would turn into a
    // huge bound.
    if (IsUsable(cursor) && offset < uint32_t(cursor.limit))
        cursor.cur = cursor.begin + offset;
}

int32_t TextCursorOffset(const TTextCursor &cursor)
{
    return int32_t(cursor.cur - cursor.begin);
}

void TextTrimRight(TTextCursor &cursor)
{
    if (!IsInside(cursor))
        return;
    char *const last = LastByte(cursor);
    // end starts at cur, so a rest made up of white space alone is cut to nothing. White space
    // between words survives because a later character moves end on: "a b  " is cut at offset 3.
    char *end = cursor.cur;
    for (char *p = cursor.cur; p < last && *p != '\0'; ++p) {
        if (!IsTextWhiteSpace(*p))
            end = p + 1;
    }
    *end = '\0';
    cursor.cur = end;
}

void TextDeleteAt(TTextCursor &cursor, uint32_t offset, uint32_t count)
{
    if (!IsUsable(cursor))
        return;
    const size_t limit = size_t(cursor.limit);
    size_t target;
    if (offset < limit)
        target = offset;
    else if (IsInside(cursor))
        target = size_t(cursor.cur - cursor.begin);
    else
        return;

    // Positions as indexes, so that a huge count cannot wrap a pointer.
    char *const text = cursor.begin;
    size_t to = target;
    uint64_t from = uint64_t(target) + count;
    // With "abcdef", offset 1 and count 2, reading starts at 3 and writing at 1, which gives
    // "adef" with cur at 4. The bound on to keeps the last byte free for the NUL.
    while (to < limit - 1 && from < limit && text[from] != '\0')
        text[to++] = text[from++];
    text[to] = '\0';
    cursor.cur = text + to;
}

void TextTrimLeft(TTextCursor &cursor)
{
    if (!IsInside(cursor) || !IsTextWhiteSpace(*cursor.cur))
        return;
    char *const start = cursor.cur;
    char *const end = cursor.begin + cursor.limit;
    char *p = start;
    while (p < end && *p != '\0' && IsTextWhiteSpace(*p))
        ++p;
    TextDeleteAt(cursor, uint32_t(start - cursor.begin), uint32_t(p - start));
    // TextDeleteAt moved cur to the NUL. It goes back so that TextTrimRight, next in TextTrim,
    // scans the text and not just its end.
    cursor.cur = start;
}

void TextTrim(TTextCursor &cursor)
{
    TextTrimLeft(cursor);
    TextTrimRight(cursor);
}

bool TextReadNumber(TTextCursor &cursor, int32_t &out, uint32_t digits, bool hex, bool allowSign,
                    bool skipAlways)
{
    // Eight hexadecimal digits fill 32 bits exactly; ten decimal digits are enough for 4294967295.
    const uint32_t most = hex ? 8 : 10;
    if (digits == 0 || digits > most)
        digits = most;
    if (!IsInside(cursor))
        return false;

    char *const last = LastByte(cursor);
    uint32_t value = 0;
    uint32_t read = 0;
    bool negative = false;
    bool signRead = false;
    bool ok = false;
    for (;;) {
        const char c = *cursor.cur;
        if (cursor.cur == last || c == '\0') {
            ok = read > 0;
            break;
        }
        // The sign is taken once and before the first digit; in "--5" the second '-' falls through
        // to the non-digit case and fails the read.
        if (!hex && allowSign && read == 0 && !signRead && c == '-') {
            negative = true;
            signRead = true;
            ++cursor.cur;
            continue;
        }
        const int digit = DigitValue(c, hex);
        if (digit >= 0) {
            value = value * (hex ? 16u : 10u) + uint32_t(digit);
            ++cursor.cur;
            if (++read == digits) {
                ok = true;
                break;
            }
            continue;
        }
        // A non-digit after the first digit ends the number early and cur stays on it: "7:" with
        // two digits wanted gives 7 and leaves cur on the ':'.
        if (read > 0 || signRead) {
            ok = read > 0;
            break;
        }
        if (digits == 1 && !skipAlways)
            break;
        ++cursor.cur;
    }

    if (!ok) {
        const size_t room = size_t(last - cursor.cur);
        // The step starts where the scan stopped, not where the read began, and is cut to the room
        // left.
        cursor.cur += digits < room ? digits : room;
        return false;
    }
    // Negating in unsigned arithmetic lets "-2147483648" become INT32_MIN without a signed
    // overflow.
    out = int32_t(negative ? 0u - value : value);
    return true;
}

uint8_t TextReadHex1(TTextCursor &cursor)
{
    return ReadFixed<uint8_t>(cursor, 1, true);
}

uint8_t TextReadHex2(TTextCursor &cursor)
{
    return ReadFixed<uint8_t>(cursor, 2, true);
}

uint16_t TextReadHex4(TTextCursor &cursor)
{
    return ReadFixed<uint16_t>(cursor, 4, true);
}

uint32_t TextReadHex8(TTextCursor &cursor)
{
    return ReadFixed<uint32_t>(cursor, 8, true);
}

uint8_t TextReadDec1(TTextCursor &cursor)
{
    return ReadFixed<uint8_t>(cursor, 1, false);
}

uint8_t TextReadDec2(TTextCursor &cursor)
{
    return ReadFixed<uint8_t>(cursor, 2, false);
}

uint16_t TextReadDec4(TTextCursor &cursor)
{
    return ReadFixed<uint16_t>(cursor, 4, false);
}

uint32_t TextReadDec8(TTextCursor &cursor)
{
    return ReadFixed<uint32_t>(cursor, 8, false);
}

bool TextReadBool(TTextCursor &cursor)
{
    return TextReadDec1(cursor) != 0;
}

uint32_t TextReadDec10(TTextCursor &cursor)
{
    return ReadFixed<uint32_t>(cursor, 10, false);
}

int32_t TextReadSignedDec10(TTextCursor &cursor)
{
    int32_t value = 0;
    // ReadFixed does not allow a sign, so this reader calls TextReadNumber itself.
    return TextReadNumber(cursor, value, 10, false, true, false) ? value : 0;
}
