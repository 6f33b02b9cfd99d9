#pragma once

#include <cstdint>

// One Motorola S-record line of a firmware image, as parsed by ParseSRecordLine.
struct TSRecord
{
    int32_t address = 0;           // load or start address
    uint32_t type = 0xFFFFFFFF;    // record type 0..9; 0xFFFFFFFF until the type was read
    int32_t dataLength = 0;        // number of bytes in data
    uint32_t checksum = 0;         // checksum byte as read from the line
    uint32_t computedChecksum = 0; // running byte sum; after the comparison, its ones' complement
    uint8_t data[260] = {};
    bool valid = false;
};

// Parses one line of an image: true, with the record's valid flag, when the line is a valid
// record. The line is the caller's writable, NUL-terminated copy; its leading and trailing
// white space is trimmed in place. Only the first 517 bytes are looked at, and nothing past
// the line's terminator is read. On failure the record holds what was read up to the failing
// check.
bool ParseSRecordLine(TSRecord &record, char *line);
