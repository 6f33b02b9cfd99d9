#include "devicelib/srecord.h"

#include <cstring>

#include "devicelib/textcursor.h"

namespace {

// The parser looks at no more than this many bytes of a line, its terminator included.
constexpr int32_t kLineLimit = 517;
constexpr int32_t kShortestLine = 10;
constexpr int32_t kLongestLine = 514;

// Address bytes by record type; type 4 has none and is never valid.
uint32_t AddressWidth(uint32_t type)
{
    switch (type) {
    case 0:
    case 1:
    case 5:
    case 9:
        return 2;
    case 2:
    case 6:
    case 8:
        return 3;
    case 3:
    case 7:
        return 4;
    default:
        return 0;
    }
}

// Data records, which must be word-aligned and load below 2 GiB.
bool IsDataType(uint32_t type)
{
    return type >= 1 && type <= 3;
}

} // namespace

bool ParseSRecordLine(TSRecord &record, char *line)
{
    record = TSRecord();
    if (line == nullptr)
        return false;

    // The cursor ends at the line's terminator when that comes first, so a garbled line can
    // never lead a read past the caller's text.
    const auto visible = int32_t(strnlen(line, size_t(kLineLimit)));
    TTextCursor cursor;
    TextCursorInit(cursor, line, visible < kLineLimit ? visible + 1 : kLineLimit);
    TextTrim(cursor);
    TextCursorRewind(cursor);
    const int32_t length = TextCursorRemaining(cursor);
    if (length < kShortestLine || length > kLongestLine || line[0] != 'S')
        return false;
    cursor.limit = length + 1;

    TextCursorSeek(cursor, 1);
    const uint32_t type = TextReadHex1(cursor);
    if (type > 9)
        return false;
    record.type = type;
    const uint32_t width = AddressWidth(type);

    TextCursorSeek(cursor, 2);
    const uint32_t count = TextReadHex2(cursor);
    if (count < width + 1 || count > 254 - width || uint32_t(length) != 2 * count + 4)
        return false;

    TextCursorSeek(cursor, 4);
    uint32_t address = 0;
    switch (width) {
    case 2:
        address = TextReadHex4(cursor);
        break;
    case 3:
        address = uint32_t(TextReadHex4(cursor)) << 8;
        address += TextReadHex2(cursor);
        break;
    case 4:
        address = TextReadHex8(cursor);
        break;
    default:
        return false;
    }
    record.address = int32_t(address);
    if (IsDataType(type) && record.address < 0)
        return false;

    TextCursorSeek(cursor, uint32_t(length - 2));
    record.checksum = TextReadHex2(cursor);

    // The sum covers the count, the address and the data bytes, not the checksum.
    TextCursorSeek(cursor, 2);
    const uint32_t dataStart = 2 * width + 4;
    for (uint32_t offset = 2; offset < uint32_t(length - 2); offset += 2) {
        const uint8_t byte = TextReadHex2(cursor);
        record.computedChecksum += byte;
        if (offset >= dataStart && record.dataLength < int32_t(sizeof record.data))
            record.data[record.dataLength++] = byte;
    }
    if (IsDataType(type) && (address % 4 != 0 || record.dataLength % 4 != 0))
        return false;

    record.computedChecksum = ~record.computedChecksum & 0xFF;
    record.valid = record.computedChecksum == record.checksum;
    return record.valid;
}
