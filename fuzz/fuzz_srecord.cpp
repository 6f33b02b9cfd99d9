// Any bytes as one firmware image line: the parser must neither read nor write outside the
// line, and whatever it accepts must obey the record rules. The same bytes also build a
// well-formed line, which must parse back to them, and drive the text cursor's trimming,
// deletion and number reading over a buffer of exactly their size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devicelib/srecord.h"
#include "devicelib/textcursor.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

void CheckParser(const uint8_t *input, size_t size)
{
    std::vector<char> line(input, input + size);
    line.push_back('\0');
    TSRecord record;
    const bool valid = ParseSRecordLine(record, line.data());
    Require(valid == record.valid);
    Require(record.dataLength >= 0 && record.dataLength <= 249);
    if (!valid)
        return;

    const size_t length = strlen(line.data());
    Require(length >= 10 && length <= 514 && line[0] == 'S');
    Require(record.type <= 9 && record.type != 4);
    Require(record.computedChecksum == record.checksum);
    if (record.type >= 1 && record.type <= 3)
        Require(record.address >= 0 && record.address % 4 == 0 && record.dataLength % 4 == 0);

    // The trimmed line parses again to the same record.
    TSRecord again;
    Require(ParseSRecordLine(again, line.data()));
    Require(again.address == record.address && again.type == record.type
            && again.dataLength == record.dataLength
            && memcmp(again.data, record.data, size_t(record.dataLength)) == 0);
}

// A well-formed line built from the input: the parser must accept it exactly when the record
// rules allow it, and give back the bytes it was built from.
void CheckBuiltLine(const uint8_t *input, size_t size)
{
    if (size < 6)
        return;
    static const uint32_t widths[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    const uint32_t type = input[0] % 10;
    const uint32_t width = widths[type];
    const bool padded = (input[0] & 0x80) != 0;
    uint32_t address = 0;
    for (uint32_t i = 0; i < width; ++i)
        address = address << 8 | input[1 + i];
    const uint8_t *data = input + 5;
    const size_t dataLength = size - 5 < 249 ? size - 5 : 249;
    const uint32_t count = uint32_t(dataLength) + width + 1;
    if (width == 0 || count > 254 - width)
        return;

    static const char hex[] = "0123456789ABCDEF";
    char line[600];
    size_t at = 0;
    auto put = [&](uint32_t byte) {
        line[at++] = hex[byte >> 4 & 0xF];
        line[at++] = hex[byte & 0xF];
    };
    if (padded)
        line[at++] = '\t';
    line[at++] = 'S';
    line[at++] = hex[type];
    uint32_t sum = count;
    put(count);
    for (uint32_t i = width; i-- > 0;) {
        put(address >> (8 * i) & 0xFF);
        sum += address >> (8 * i) & 0xFF;
    }
    for (size_t i = 0; i < dataLength; ++i) {
        put(data[i]);
        sum += data[i];
    }
    put(~sum & 0xFF);
    if (padded) {
        line[at++] = '\r';
        line[at++] = '\n';
    }
    line[at] = '\0';

    const bool dataRecord = type >= 1 && type <= 3;
    const bool allowed
        = !dataRecord || (int32_t(address) >= 0 && address % 4 == 0 && dataLength % 4 == 0);
    TSRecord record;
    Require(ParseSRecordLine(record, line) == allowed);
    if (!allowed)
        return;
    Require(record.type == type && uint32_t(record.address) == address);
    Require(size_t(record.dataLength) == dataLength && memcmp(record.data, data, dataLength) == 0);
}

void CheckCursor(const uint8_t *input, size_t size)
{
    if (size < 4)
        return;
    const uint8_t mode = input[0];
    const uint32_t offset = input[1];
    const uint32_t count = input[2];
    const uint32_t digits = input[3] & 0x0F;
    std::vector<char> buffer(input + 4, input + size);
    if (buffer.empty())
        return;

    TTextCursor cursor;
    TextCursorInit(cursor, buffer.data(), int32_t(buffer.size()));
    char *const begin = buffer.data();
    char *const end = begin + buffer.size();
    auto inside = [&] { return cursor.cur >= begin && cursor.cur < end; };

    TextCursorSeek(cursor, offset);
    Require(inside());
    switch (mode % 4) {
    case 0:
        TextTrim(cursor);
        break;
    case 1:
        TextDeleteAt(cursor, offset, count);
        break;
    case 2:
        TextCursorSeekEnd(cursor);
        break;
    default:
        break;
    }
    Require(inside());
    Require(TextCursorRemaining(cursor) <= int32_t(end - cursor.cur));
    for (int i = 0; i < 64 && inside(); ++i) {
        int32_t value = 0;
        TextReadNumber(cursor, value, digits, (mode & 4) != 0, (mode & 8) != 0, (mode & 16) != 0);
        Require(inside());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CheckParser(data, size);
    CheckBuiltLine(data, size);
    CheckCursor(data, size);
    return 0;
}
