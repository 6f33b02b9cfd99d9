/*
 * Enciphers and deciphers blocks of 32-bit words in place with XXTEA. Encipher and Decipher are
 * templates over a word accessor, so the same rounds run on a word array in host order or on a
 * little-endian byte buffer. The text-key entry points go through CipherWords or CipherBytes,
 * which check the key and the size first; XxteaBlock takes ready key words and picks the direction
 * from the sign of n.
 */
#include "devicelib/xxtea.h"

#include <cstring>

namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr size_t kKeyBytes = 16;

// Words held in host order.
struct TWordArray
{
    uint32_t *words;
    uint32_t Get(uint32_t i) const { return words[i]; }
    void Set(uint32_t i, uint32_t value) const { words[i] = value; }
};

// Words held as little-endian bytes, whatever the alignment of the buffer.
struct TLittleEndianBytes
{
    uint8_t *bytes;
    uint32_t Get(uint32_t i) const
    {
        // Bytes are widened to 32 bits before shifting, so a top byte of 0x80 or more cannot shift
        // into a sign bit. The bytes 01 02 03 04 read as 0x04030201.
        const uint8_t *p = bytes + size_t(i) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    void Set(uint32_t i, uint32_t value) const
    {
        uint8_t *p = bytes + size_t(i) * 4;
        p[0] = uint8_t(value);
        p[1] = uint8_t(value >> 8);
        p[2] = uint8_t(value >> 16);
        p[3] = uint8_t(value >> 24);
    }
};

inline uint32_t Mix(uint32_t y, uint32_t z, uint32_t sum, uint32_t p, uint32_t e,
                    const uint32_t key[4])
{
    return ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

// Needs n of at least 2, which the callers ensure. Small blocks get more rounds: 32 for 2 words, 6
// from 53 words on. z carries the word just written into the next step, so the words must be
// visited in ascending order.
template <typename Words>
void Encipher(const Words &v, uint32_t n, const uint32_t key[4])
{
    uint32_t rounds = 6 + 52 / n;
    uint32_t sum = 0;
    uint32_t z = v.Get(n - 1);
    while (rounds-- > 0) {
        sum += kDelta;
        const uint32_t e = (sum >> 2) & 3;
        uint32_t p = 0;
        for (; p < n - 1; ++p) {
            const uint32_t y = v.Get(p + 1);
            z = v.Get(p) + Mix(y, z, sum, p, e, key);
            v.Set(p, z);
        }
        // The last word's right neighbour is word 0, already changed in this round; Decipher
        // relies on that when it runs the round backwards. p is n - 1 here, as Mix needs.
        const uint32_t y = v.Get(0);
        z = v.Get(n - 1) + Mix(y, z, sum, p, e, key);
        v.Set(n - 1, z);
    }
}

template <typename Words>
void Decipher(const Words &v, uint32_t n, const uint32_t key[4])
{
    uint32_t rounds = 6 + 52 / n;
    // Starts at the sum of the last enciphering round, modulo 2^32, and steps back to undo the
    // rounds in reverse.
    uint32_t sum = rounds * kDelta;
    uint32_t y = v.Get(0);
    while (rounds-- > 0) {
        const uint32_t e = (sum >> 2) & 3;
        uint32_t p = n - 1;
        for (; p > 0; --p) {
            const uint32_t z = v.Get(p - 1);
            y = v.Get(p) - Mix(y, z, sum, p, e, key);
            v.Set(p, y);
        }
        const uint32_t z = v.Get(n - 1);
        y = v.Get(0) - Mix(y, z, sum, p, e, key);
        v.Set(0, y);
        sum -= kDelta;
    }
}

// The key words of a key text, or false when the text is too short to be a key.
bool KeyFromText(const char *text, uint32_t key[4])
{
    // The bounded scan looks at no more than 17 bytes. Characters after the sixteenth must exist
    // but do not enter the key.
    if (text == nullptr || strnlen(text, kKeyBytes + 1) <= kKeyBytes)
        return false;
    uint8_t bytes[kKeyBytes];
    memcpy(bytes, text, kKeyBytes);
    const TLittleEndianBytes words{bytes};
    for (uint32_t i = 0; i < 4; ++i)
        key[i] = words.Get(i);
    return true;
}

enum class TDirection { Encipher, Decipher };

bool CipherWords(uint32_t *words, uint32_t count, const char *key, TDirection direction)
{
    uint32_t keyWords[4];
    if (!KeyFromText(key, keyWords) || count > uint32_t(INT32_MAX))
        return false;
    if (count > 1) {
        if (direction == TDirection::Encipher)
            Encipher(TWordArray{words}, count, keyWords);
        else
            Decipher(TWordArray{words}, count, keyWords);
    }
    return true;
}

bool CipherBytes(uint8_t *data, uint32_t &length, uint32_t capacity, const char *key,
                 TDirection direction)
{
    const uint32_t padding = (4 - length % 4) % 4;
    // The order of the tests keeps capacity - length from wrapping. Length 5 needs 3 bytes of
    // padding, so a capacity of 7 is refused and 8 is enough.
    if (length > capacity || padding > capacity - length || (length > 0 && data == nullptr))
        return false;
    if (padding > 0) {
        memset(data + length, 0, padding);
        length += padding;
    }

    uint32_t keyWords[4];
    if (!KeyFromText(key, keyWords))
        return false;
    const uint32_t count = length / 4;
    if (count > 1) {
        if (direction == TDirection::Encipher)
            Encipher(TLittleEndianBytes{data}, count, keyWords);
        else
            Decipher(TLittleEndianBytes{data}, count, keyWords);
    }
    return true;
}

} // namespace

void XxteaBlock(uint32_t *words, int32_t n, const uint32_t key[4])
{
    if (n > 1)
        Encipher(TWordArray{words}, uint32_t(n), key);
    else if (n < -1)
        Decipher(TWordArray{words}, 0u - uint32_t(n), key);
}

bool XxteaEncryptWords(uint32_t *words, uint32_t count, const char *key)
{
    return CipherWords(words, count, key, TDirection::Encipher);
}

bool XxteaDecryptWords(uint32_t *words, uint32_t count, const char *key)
{
    return CipherWords(words, count, key, TDirection::Decipher);
}

bool XxteaEncryptBytes(uint8_t *data, uint32_t &length, uint32_t capacity, const char *key)
{
    return CipherBytes(data, length, capacity, key, TDirection::Encipher);
}

bool XxteaDecryptBytes(uint8_t *data, uint32_t &length, uint32_t capacity, const char *key)
{
    return CipherBytes(data, length, capacity, key, TDirection::Decipher);
}
