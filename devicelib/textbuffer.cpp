/*
 * Builds and edits NUL-terminated text in a fixed buffer that the caller owns, with the cursor's
 * begin, cur and limit as the shared state. Routines that touch the buffer first check that it
 * exists, and those working at cur also check that cur is inside it, so an unusable cursor gives
 * no change or a neutral result. BuilderInit comes first; the appends then move cur along and keep
 * the last byte for the NUL. The insert, search and decode routines work on text already present,
 * and TextPad repeats the append or the insert.
 */
#include "devicelib/textbuffer.h"

#include <cstring>

namespace {

bool HasBuffer(const TTextCursor &cursor)
{
    // LastByte computes begin + limit - 1, so this test has to come before it: a null begin or a
    // limit of 0 would give a pointer outside the buffer.
    return cursor.begin != nullptr && cursor.limit > 0;
}

char *LastByte(const TTextCursor &cursor)
{
    return cursor.begin + cursor.limit - 1;
}

bool Inside(const TTextCursor &cursor, const char *pointer)
{
    return pointer >= cursor.begin && pointer <= LastByte(cursor);
}

// The first NUL from the pointer, or the buffer's last byte when there is none.
char *TextEndFrom(const TTextCursor &cursor, char *from)
{
    char *last = LastByte(cursor);
    // Stopping at the last byte lets a buffer without a NUL be handled as if its last byte were
    // the terminator; TextInsertAt counts on that.
    while (from < last && *from != '\0')
        ++from;
    return from;
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void BuilderInit(TTextCursor &cursor, char *buffer, int32_t size)
{
    cursor.begin = buffer;
    cursor.cur = buffer;
    cursor.limit = size;
    if (HasBuffer(cursor))
        *buffer = '\0';
}

void BuilderClear(TTextCursor &cursor)
{
    if (!HasBuffer(cursor))
        return;
    cursor.cur = cursor.begin;
    *cursor.cur = '\0';
}

void BuilderZero(TTextCursor &cursor)
{
    if (!HasBuffer(cursor))
        return;
    std::memset(cursor.begin, 0, size_t(cursor.limit));
    cursor.cur = cursor.begin;
}

int32_t BuilderLength(const TTextCursor &cursor)
{
    return int32_t(cursor.cur - cursor.begin);
}

int32_t BuilderSpaceLeft(const TTextCursor &cursor)
{
    if (!HasBuffer(cursor) || !Inside(cursor, cursor.cur))
        return 0;
    // The last byte is reserved for the NUL, so with a limit of 8 and cur at offset 3 the room is
    // 7 - 3 = 4 characters.
    return int32_t(LastByte(cursor) - cursor.cur);
}

bool BuilderHasSpace(const TTextCursor &cursor, int32_t count)
{
    return BuilderSpaceLeft(cursor) >= count;
}

int32_t TextLength(const TTextCursor &cursor)
{
    if (!HasBuffer(cursor))
        return 0;
    const void *nul = std::memchr(cursor.begin, '\0', size_t(cursor.limit));
    return nul ? int32_t(static_cast<const char *>(nul) - cursor.begin) : cursor.limit;
}

void TextCursorSetPointer(TTextCursor &cursor, char *pointer)
{
    if (HasBuffer(cursor) && Inside(cursor, pointer))
        cursor.cur = pointer;
}

void BuilderAppendChar(TTextCursor &cursor, char c)
{
    if (!HasBuffer(cursor) || !Inside(cursor, cursor.cur))
        return;
    // A full buffer leaves cur on the last byte, so further characters are dropped too and
    // BuilderSpaceLeft stays at 0.
    if (cursor.cur < LastByte(cursor))
        *cursor.cur++ = c;
    else
        *cursor.cur = '\0';
}

void BuilderAppendCharTerminated(TTextCursor &cursor, char c)
{
    BuilderAppendChar(cursor, c);
    BuilderTerminate(cursor);
}

void BuilderAppendBytes(TTextCursor &cursor, const void *bytes, int32_t count)
{
    if (bytes == nullptr || count <= 0)
        return;
    // No room and an unusable cursor both show up as 0 here, which is why there is no separate
    // buffer check.
    const int32_t room = BuilderSpaceLeft(cursor);
    const int32_t n = count < room ? count : room;
    if (n <= 0)
        return;
    std::memcpy(cursor.cur, bytes, size_t(n));
    cursor.cur += n;
}

void BuilderAppendText(TTextCursor &cursor, const char *text)
{
    if (!HasBuffer(cursor) || !Inside(cursor, cursor.cur))
        return;
    char *last = LastByte(cursor);
    if (text != nullptr) {
        while (*text != '\0' && cursor.cur < last)
            *cursor.cur++ = *text++;
    }
    *cursor.cur = '\0';
}

void BuilderTerminate(TTextCursor &cursor)
{
    if (HasBuffer(cursor) && Inside(cursor, cursor.cur))
        *cursor.cur = '\0';
}

void TextToUpper(TTextCursor &cursor)
{
    if (!HasBuffer(cursor) || !Inside(cursor, cursor.cur))
        return;
    char *last = LastByte(cursor);
    for (; cursor.cur < last && *cursor.cur != '\0'; ++cursor.cur) {
        if (*cursor.cur >= 'a' && *cursor.cur <= 'z')
            *cursor.cur = char(*cursor.cur - 'a' + 'A');
    }
}

bool IsPrintableText(const TTextCursor &cursor, int32_t minimumLength)
{
    if (!HasBuffer(cursor))
        return false;
    int32_t length = 0;
    for (; length < cursor.limit; ++length) {
        const unsigned char c = static_cast<unsigned char>(cursor.begin[length]);
        if (c == '\0')
            return length >= minimumLength;
        if (c < 32 || c > 126)
            return false;
    }
    return false; // no terminator inside the buffer
}

int32_t TextFindOffset(const TTextCursor &cursor, const char *pattern)
{
    if (!HasBuffer(cursor) || !Inside(cursor, cursor.cur) || pattern == nullptr)
        return -1;
    const char *end = cursor.begin + cursor.limit;
    const char *last = LastByte(cursor);
    for (const char *start = cursor.cur; start < last; ++start) {
        size_t i = 0;
        // The comparison may run onto the last byte although a match may not start there. A NUL in
        // the text differs from any pattern character still to be compared, so a match cannot run
        // across the end of the text.
        while (pattern[i] != '\0' && start + i < end && start[i] == pattern[i])
            ++i;
        if (pattern[i] == '\0')
            return int32_t(start - cursor.begin);
        if (*start == '\0')
            break;
    }
    return -1;
}

char *TextFind(const TTextCursor &cursor, const char *pattern)
{
    const int32_t offset = TextFindOffset(cursor, pattern);
    return offset < 0 ? nullptr : cursor.begin + offset;
}

// Picks the target, moves the tail right, then copies the new text into the gap. With a limit of
// 7, "abcd", cur at 1, offset 0 and "XYZ", the tail moves to 4, its 'd' falls on the last byte and
// becomes a NUL, and the result is "aXYZbc".
void TextInsertAt(TTextCursor &cursor, int32_t offset, const char *text)
{
    if (!HasBuffer(cursor) || !Inside(cursor, cursor.cur))
        return;
    char *last = LastByte(cursor);
    const int64_t insertLength = text ? int64_t(std::strlen(text)) : 0;

    char *target = cursor.cur;
    // Computed in 64 bits so that a large offset cannot overflow. A result outside the buffer
    // leaves the target at cur.
    const int64_t targetOffset = int64_t(cursor.cur - cursor.begin) + offset;
    if (targetOffset >= 0 && targetOffset < cursor.limit)
        target = cursor.begin + targetOffset;
    // Inserting beyond the terminator would shift stale bytes and hide the new text behind the
    // old NUL: past the end of the content means appending.
    char *textEnd = TextEndFrom(cursor, cursor.begin);
    if (target > textEnd)
        target = textEnd;

    // Shift the rest of the content, its NUL included, right, the last character first. A
    // character pushed onto the last byte gives way to a NUL so the cut text stays terminated.
    bool shifted = false;
    const int64_t first = target - cursor.begin;
    for (int64_t from = textEnd - cursor.begin; from >= first; --from) {
        const int64_t to = from + insertLength;
        if (to >= cursor.limit)
            continue;
        cursor.begin[to] = (to == cursor.limit - 1) ? '\0' : cursor.begin[from];
        shifted = true;
    }

    cursor.cur = target;
    for (int64_t i = 0; i < insertLength && cursor.cur < last; ++i)
        *cursor.cur++ = text[i];
    // Nothing shifted means that the new text reaches the end of the buffer and the copy stopped
    // on the last byte, so the NUL is written here. Otherwise the shifted tail brought its own.
    if (!shifted)
        *cursor.cur = '\0';
    cursor.cur = TextEndFrom(cursor, cursor.begin);
}

void TextPad(TTextCursor &cursor, const char *pattern, int32_t length, bool append)
{
    if (!HasBuffer(cursor) || !Inside(cursor, cursor.cur) || pattern == nullptr || *pattern == '\0')
        return;
    char *at = cursor.cur;
    char *last = LastByte(cursor);
    // Whole patterns are added, so the result may be longer than asked: "xy" appended to "a" for
    // length 4 gives "axyxy". The test on cur ends the loop when the buffer is full, and the empty
    // pattern is turned away above, because neither would make the text grow.
    while (TextLength(cursor) < length && cursor.cur != last) {
        if (append) {
            BuilderAppendText(cursor, pattern);
        } else {
            // TextInsertAt leaves cur on the NUL, so the saved position is restored before the
            // next round: "7" padded with "0" to length 3 becomes "07", then "007".
            cursor.cur = at;
            TextInsertAt(cursor, 0, pattern);
        }
    }
}

char TextNextChar(TTextCursor &cursor)
{
    if (!HasBuffer(cursor) || !Inside(cursor, cursor.cur))
        return '\0';
    const char c = *cursor.cur;
    if (c == '\0' || cursor.cur == LastByte(cursor))
        return '\0';
    ++cursor.cur;
    return c;
}

int32_t CountLeadingDigits(const char *text, bool allowHex)
{
    if (text == nullptr)
        return 0;
    int32_t count = 0;
    // No buffer limit applies here: the scan needs a NUL or another non-digit to stop it. "12AF"
    // counts 2, or 4 with allowHex.
    while (IsDecimalDigit(text[count]) || (allowHex && text[count] >= 'A' && text[count] <= 'F'))
        ++count;
    return count;
}

uint8_t HexDigitValue(char c)
{
    if (IsDecimalDigit(c))
        return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    return 0;
}

char HexDigitLower(uint32_t number)
{
    static const char kDigits[] = "0123456789abcdef";
    return kDigits[number & 0x0F];
}

void UrlDecodeInPlace(TTextCursor &cursor)
{
    if (!HasBuffer(cursor) || !Inside(cursor, cursor.cur))
        return;
    const char *last = LastByte(cursor);
    const char *read = cursor.cur;
    char *write = cursor.cur;
    auto atEnd = [last](const char *p) { return p >= last || *p == '\0'; };

    // An escape takes three characters and writes one, so write cannot pass read and no unread
    // character is overwritten. "a%2Bb+c" becomes "a+b c".
    while (!atEnd(read)) {
        const char c = *read;
        if (c == '%') {
            // read is below last here, so read + 1 is still in the buffer; once this test passes,
            // read + 2 is too.
            if (atEnd(read + 1))
                break;
            if (atEnd(read + 2)) {
                ++read; // an incomplete escape loses its '%'
                continue;
            }
            *write++ = char((HexDigitValue(read[1]) << 4) | HexDigitValue(read[2]));
            read += 3;
        } else {
            *write++ = (c == '+') ? ' ' : c;
            ++read;
        }
    }
    *write = '\0';
    cursor.cur = write;
}
