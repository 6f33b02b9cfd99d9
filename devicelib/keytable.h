#pragma once

#include <cstdint>

// One entry of a key table; a table ends with an entry whose text is null.
struct TKeyTextEntry
{
    int32_t key;
    const char *text;
};

// The entry at index when 0 <= index < count, else an empty text.
const char *TableEntryOrDefault(int32_t index, const char *const *table, int32_t count);
// The text of the first entry with the key, else an empty text.
const char *LookupTextByKey(const TKeyTextEntry *table, int32_t key);
// The key of the first entry whose text equals the text exactly, else -1.
int32_t LookupKeyByText(const TKeyTextEntry *table, const char *text);
