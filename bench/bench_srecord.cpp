// Checking a firmware image: the S2 lines of a 1 MiB image (32 data bytes a line) through the
// library's line parser and through a bare loop that decodes the same hexadecimal fields and
// sums them without trimming, bounds or record rules. Both report MB/s of image data.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devicelib/srecord.h"

namespace {

// Must stay a multiple of kLineData, or the last line would carry bytes beyond the image, and at
// most 1 << 24, since an S2 line has room for a 24-bit address only.
constexpr size_t kImageSize = 1 << 20;
constexpr size_t kLineData = 32;

// Builds 32,768 lines of 76 characters. The checksum is the complement of the low byte of the sum
// over count, address and data. The line at address 0 starts S22400000003203D; its sum ends in B4,
// so it closes with 4B.
std::vector<std::string> ImageLines()
{
    std::vector<std::string> lines;
    for (size_t address = 0; address < kImageSize; address += kLineData) {
        // The count covers what follows it: three address bytes, the data and the checksum, so 36,
        // written as 24.
        const uint32_t count = kLineData + 4;
        uint32_t sum = count + (address >> 16 & 0xFF) + (address >> 8 & 0xFF) + (address & 0xFF);
        char text[16];
        snprintf(text, sizeof text, "S2%02X%06X", count, unsigned(address));
        std::string line = text;
        for (size_t i = 0; i < kLineData; ++i) {
            const uint8_t byte = uint8_t((address + i) * 29 + 3);
            sum += byte;
            snprintf(text, sizeof text, "%02X", byte);
            line += text;
        }
        snprintf(text, sizeof text, "%02X", ~sum & 0xFF);
        line += text;
        lines.push_back(line);
    }
    return lines;
}

// Counts image bytes, not the 76 characters that carry each 32 of them, so that both parsers are
// rated on the same scale.
void ReportRate(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
    state.counters["MB"] = benchmark::Counter(double(state.iterations()) * double(kImageSize) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void LibraryParse(benchmark::State &state)
{
    std::vector<std::string> lines = ImageLines();
    TSRecord record;
    for (auto _ : state) {
        size_t valid = 0;
        for (std::string &line : lines)
            valid += ParseSRecordLine(record, &line[0]) ? 1 : 0;
        if (valid != lines.size())
            state.SkipWithError("a line did not parse");
        benchmark::DoNotOptimize(valid);
    }
    ReportRate(state);
}
BENCHMARK(LibraryParse);

// Takes upper-case digits only, as ImageLines writes them: 'C' gives 67 - 65 + 10 = 12, but 'c'
// would give 44.
inline uint32_t Nibble(char c)
{
    return c <= '9' ? uint32_t(c - '0') : uint32_t(c - 'A' + 10);
}

inline uint32_t HexByte(const char *p)
{
    return Nibble(p[0]) << 4 | Nibble(p[1]);
}

void PlainParse(benchmark::State &state)
{
    const std::vector<std::string> lines = ImageLines();
    uint8_t data[260];
    for (auto _ : state) {
        size_t valid = 0;
        for (const std::string &line : lines) {
            const char *p = line.c_str();
            const uint32_t count = HexByte(p + 2);
            uint32_t sum = count;
            for (uint32_t i = 0; i < 3; ++i)
                sum += HexByte(p + 4 + 2 * i);
            // Written as i + 4 < count because count - 4 would wrap round for an unsigned count
            // below 4. A count of 36 gives 32 data bytes.
            for (uint32_t i = 0; i + 4 < count; ++i) {
                data[i] = uint8_t(HexByte(p + 10 + 2 * i));
                sum += data[i];
            }
            // With a count of 36 the checksum stands at character 74, the last two of the 76.
            valid += (~sum & 0xFF) == HexByte(p + 2 + 2 * count) ? 1 : 0;
        }
        if (valid != lines.size())
            state.SkipWithError("a line did not parse");
        benchmark::DoNotOptimize(valid);
        // Keeps the compiler from dropping the decoded bytes, which nothing else reads.
        benchmark::DoNotOptimize(data);
    }
    ReportRate(state);
}
BENCHMARK(PlainParse);

} // namespace

BENCHMARK_MAIN();
