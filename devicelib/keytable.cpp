/*
 * Looks entries up by index, key or text with plain linear or direct access; a miss gives an empty
 * text or -1, and text results are never null.
 */
#include "devicelib/keytable.h"

#include <cstring>

const char *TableEntryOrDefault(int32_t index, const char *const *table, int32_t count)
{
    if (table == nullptr || index < 0 || index >= count || table[index] == nullptr)
        return "";
    return table[index];
}

const char *LookupTextByKey(const TKeyTextEntry *table, int32_t key)
{
    for (const TKeyTextEntry *entry = table; entry != nullptr && entry->text != nullptr; ++entry) {
        if (entry->key == key)
            return entry->text;
    }
    return "";
}

int32_t LookupKeyByText(const TKeyTextEntry *table, const char *text)
{
    if (text == nullptr)
        return -1;
    // A null table skips the loop. The null text is the only stop, so a table must end with one.
    for (const TKeyTextEntry *entry = table; entry != nullptr && entry->text != nullptr; ++entry) {
        if (strcmp(entry->text, text) == 0)
            return entry->key;
    }
    return -1;
}
