/*
 * Writes into the caller's storage: Reserve checks the room and records the outcome in Fitted,
 * then the characters are moved and Terminate restores the NUL.
 */
#include "foundation/TFixedTextBuffer.h"

#include <cstring>

TFixedTextBuffer::TFixedTextBuffer(char *storage, uint32_t capacity, uint8_t flags)
    : text(storage), capacity(storage ? capacity : 0), length(0), flags(flags | Fitted)
{
    Terminate();
}

// With capacity 8 and length 5, 8 - 1 - 5 leaves room for 2 characters. Testing capacity first
// keeps the unsigned subtraction from wrapping at 0.
bool TFixedTextBuffer::Reserve(uint32_t count)
{
    // One place always stays free for the terminator.
    const bool fits = capacity > 0 && count <= capacity - 1 - length;
    if (fits)
        flags |= Fitted;
    else
        flags &= ~Fitted;
    return fits;
}

void TFixedTextBuffer::Terminate()
{
    if ((flags & KeepTerminated) && length < capacity)
        text[length] = '\0';
}

bool TFixedTextBuffer::Append(const char *chars, uint32_t count)
{
    if (!Reserve(count))
        return false;
    if (count > 0) {
        std::memcpy(text + length, chars, count);
        length += count;
    }
    Terminate();
    return true;
}

bool TFixedTextBuffer::Insert(uint32_t position, char c)
{
    // A position past the end never reaches Reserve, so Fitted is cleared here.
    if (position > length || !Reserve(1)) {
        flags &= ~Fitted;
        return false;
    }
    std::memmove(text + position + 1, text + position, length - position);
    text[position] = c;
    ++length;
    Terminate();
    return true;
}
