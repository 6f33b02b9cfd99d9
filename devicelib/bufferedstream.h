#pragma once

#include <cstdint>

#include "devicelib/textcursor.h"

// The library's text buffers as send and receive buffers of a byte stream: a buffered writer that
// hands full buffers to a write function, a reader that refills a buffer from a read function,
// and a line reader on top.

// Writes length bytes of the buffer; final is set for the flush that empties it. True on success.
using TStreamWriteFunction
    = bool (*)(const char *buffer, int32_t length, void *context, bool final);
// Reads at most capacity bytes into the buffer and returns how many; 0 or less means nothing was
// read. extra is passed on from the caller unchanged.
using TStreamReadFunction
    = int32_t (*)(char *buffer, int32_t capacity, void *context, int32_t extra);

// Appends the data to the builder's buffer. Each time the buffer becomes exactly full, its
// limit - 1 bytes go to write (final false) and it is emptied; false as soon as a write fails.
// A length of 0 flushes: whatever is buffered goes to write with final true and the buffer is
// emptied. A buffer without room for a single byte refuses every write.
bool BufferedWrite(TTextCursor &builder, const char *data, int32_t length,
                   TStreamWriteFunction write, void *context);

// Deletes the first consumed characters of the buffered text, then asks read for at most the room
// left (further capped by maximum when it is above 0) at the end of the text. Returns the buffered
// length when something was read, otherwise read's own result (0 when there is no room). A
// count beyond the room asked for is taken as the room.
int32_t BufferedReadFill(TTextCursor &cursor, int32_t consumed, int32_t extra, int32_t maximum,
                         TStreamReadFunction read, void *context);

// True when a whole line stands at begin, NUL-terminated without its LF or CR LF; the next call
// drops it and moves on. Reads more while no LF is buffered. False when nothing more can be read
// (a partial line stays buffered for the next call) or when a line does not fit the buffer.
bool BufferedReadLine(TTextCursor &cursor, int32_t extra, TStreamReadFunction read, void *context);
