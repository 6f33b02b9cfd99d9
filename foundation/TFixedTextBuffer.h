#ifndef KESTROVA_FOUNDATION_TFIXEDTEXTBUFFER_H
#define KESTROVA_FOUNDATION_TFIXEDTEXTBUFFER_H

#include <cstdint>

// A bounded character buffer over storage owned by the caller. A write that
// does not fit (the terminator's place counted) changes nothing and clears
// the Fitted flag; a write that fits sets it. With KeepTerminated the text is
// followed by a NUL after every write, so it can be read as a C string.
struct TFixedTextBuffer
{
    enum Flag : uint8_t {
        Fitted = 0x01,
        KeepTerminated = 0x02,
    };

    char *text;
    uint32_t capacity; // in characters, the terminator included
    uint32_t length;
    uint8_t flags;

    TFixedTextBuffer(char *storage, uint32_t capacity, uint8_t flags);

    bool Append(const char *chars, uint32_t count);
    bool Insert(uint32_t position, char c);

    bool LastWriteFitted() const { return flags & Fitted; }

private:
    bool Reserve(uint32_t count);
    void Terminate();
};

#endif
