/*
 * Moves bytes between a caller's text buffer and a stream reached through function pointers.
 * BufferedWrite collects data until the buffer is full or a flush comes; BufferedReadLine takes
 * lines from the buffer and calls BufferedReadFill for more. The state between calls lives in the
 * cursor: when BufferedReadLine starts, cur above begin means that a returned line must be dropped
 * first. A writer has to end with a call of length 0, or the last partial buffer stays unsent.
 */
#include "devicelib/bufferedstream.h"

#include <cstring>

#include "devicelib/textbuffer.h"

namespace {

bool HasCursor(const TTextCursor &cursor)
{
    return cursor.begin != nullptr && cursor.limit > 0 && cursor.cur >= cursor.begin
           && cursor.cur < cursor.begin + cursor.limit;
}

// No line: cur goes back to begin, so that the next call keeps the partial line and reads on
// instead of taking it for a line already returned.
bool NoLine(TTextCursor &cursor)
{
    cursor.cur = cursor.begin;
    return false;
}

} // namespace

bool BufferedWrite(TTextCursor &builder, const char *data, int32_t length,
                   TStreamWriteFunction write, void *context)
{
    if (!HasCursor(builder) || write == nullptr || length < 0 || (length > 0 && data == nullptr))
        return false;
    if (length == 0) {
        const int32_t used = BuilderLength(builder);
        // With nothing buffered, write is not called, so the stream sees no final call.
        if (used == 0)
            return true;
        const bool written = write(builder.begin, used, context, true);
        // The buffer is emptied even when the write failed, so a second flush does not send these
        // bytes again.
        BuilderClear(builder);
        return written;
    }
    if (builder.limit < 2)
        return false; // it could never fill

    int32_t remaining = length;
    for (;;) {
        const int32_t room = BuilderSpaceLeft(builder);
        const int32_t count = remaining < room ? remaining : room;
        BuilderAppendBytes(builder, data, count);
        BuilderTerminate(builder);
        data += count;
        // Only a buffer with room to spare waits for more data. With a limit of 5, 10 bytes put
        // into an empty buffer go out as 4 and 4, and 2 stay.
        if (room > remaining)
            return true;
        remaining -= count;

        const bool written = write(builder.begin, BuilderLength(builder), context, false);
        BuilderClear(builder);
        if (!written)
            return false;
        if (remaining == 0)
            return true;
    }
}

int32_t BufferedReadFill(TTextCursor &cursor, int32_t consumed, int32_t extra, int32_t maximum,
                         TStreamReadFunction read, void *context)
{
    if (cursor.begin == nullptr || cursor.limit <= 0 || read == nullptr)
        return 0;
    // Deleting past the text would pull in stale bytes from behind its terminator.
    const int32_t length = TextLength(cursor);
    if (consumed < 0)
        consumed = 0;
    if (consumed > length)
        consumed = length;
    TextDeleteAt(cursor, 0, uint32_t(consumed));

    int32_t room = BuilderSpaceLeft(cursor);
    if (maximum > 0 && maximum < room)
        room = maximum;
    if (room <= 0)
        return 0;
    int32_t count = read(cursor.cur, room, context, extra);
    // The consumed characters are already deleted here, even though nothing was read.
    if (count <= 0)
        return count;
    // A count that is too large would put cur and the terminator outside the buffer.
    if (count > room)
        count = room;
    cursor.cur += count;
    *cursor.cur = '\0';
    return BuilderLength(cursor);
}

bool BufferedReadLine(TTextCursor &cursor, int32_t extra, TStreamReadFunction read, void *context)
{
    if (!HasCursor(cursor))
        return false;
    if (cursor.cur > cursor.begin) {
        TextDeleteAt(cursor, 0, uint32_t(cursor.cur - cursor.begin));
    } else if (BufferedReadFill(cursor, 0, extra, 0, read, context) <= 0) {
        return NoLine(cursor);
    }

    for (;;) {
        // The cap keeps the search inside the buffer when the text has no terminator within the
        // limit.
        const int32_t length
            = TextLength(cursor) < cursor.limit ? TextLength(cursor) : cursor.limit - 1;
        char *lineFeed = static_cast<char *>(std::memchr(cursor.begin, '\n', size_t(length)));
        if (lineFeed != nullptr) {
            // For "ab", CR, LF, "cd" the CR becomes the terminator and cur points at "c". The test
            // against begin keeps an empty line from reading the byte before the buffer.
            char *end = (lineFeed > cursor.begin && lineFeed[-1] == '\r') ? lineFeed - 1 : lineFeed;
            *end = '\0';
            cursor.cur = lineFeed + 1;
            return true;
        }
        if (length >= cursor.limit - 1)
            return NoLine(cursor); // the line does not fit the buffer
        if (BufferedReadFill(cursor, 0, extra, 0, read, context) <= 0)
            return NoLine(cursor);
    }
}
