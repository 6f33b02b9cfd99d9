#pragma once

#include <cstdint>

// XXTEA, the corrected block TEA of Wheeler and Needham, as the kiosk enciphers its file
// transfers and replies. Keys are texts of at least 17 characters whose first 16 bytes form the
// 128-bit key, read as four little-endian 32-bit words; a shorter key text is refused. Enciphered
// bytes are 32-bit little-endian words.

// n > 1 enciphers n words in place, n < -1 deciphers -n words; -1..1 leaves the data unchanged.
void XxteaBlock(uint32_t *words, int32_t n, const uint32_t key[4]);

// False for a key text of 16 characters or fewer (or a count beyond any block); the words are
// then untouched.
bool XxteaEncryptWords(uint32_t *words, uint32_t count, const char *key);
bool XxteaDecryptWords(uint32_t *words, uint32_t count, const char *key);

// Pads the data with 1 to 3 zero bytes to whole words and stores the padded length, then
// enciphers or deciphers it in place. The padding is part of the enciphered data and is not
// recorded. The buffer holds capacity bytes: when the padding does not fit, the answer is false
// and nothing changes. A refused key still leaves the data padded and the length changed.
bool XxteaEncryptBytes(uint8_t *data, uint32_t &length, uint32_t capacity, const char *key);
bool XxteaDecryptBytes(uint8_t *data, uint32_t &length, uint32_t capacity, const char *key);
