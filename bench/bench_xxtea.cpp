// Deciphering kiosk data: 1 MiB in independent 128-byte chunks, as the block wrappers do, through
// the library and through a bare XXTEA loop over aligned host words without key or capacity
// checks. Both report MB/s.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "devicelib/xxtea.h"

namespace {

// A whole number of chunks: 1,048,576 / 128 = 8,192. Both loops step by a full chunk without
// checking for a shorter one at the end.
constexpr size_t kTotal = 1 << 20;
constexpr uint32_t kChunk = 128;
// The plain loop copies the first 16 bytes as its key, so the phrase must not become shorter than
// that.
const char kKey[] = "benchmark key phrase, 17+ chars";

// Any bytes will do as input, since XXTEA deciphers whatever it is given. The pattern starts 7,
// 138, 13 and is the same on each run.
std::vector<uint8_t> Cipher()
{
    std::vector<uint8_t> data(kTotal);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + 7);
    return data;
}

void ReportRate(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
    // Counts in units of 1,000,000 bytes, so one iteration adds 1.048576.
    state.counters["MB"] = benchmark::Counter(double(state.iterations()) * double(kTotal) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void LibraryDecipher(benchmark::State &state)
{
    std::vector<uint8_t> data = Cipher();
    for (auto _ : state) {
        for (size_t at = 0; at < kTotal; at += kChunk) {
            // Set afresh for each chunk, so that nothing the call does to it carries over to the
            // next.
            uint32_t length = kChunk;
            benchmark::DoNotOptimize(XxteaDecryptBytes(data.data() + at, length, kChunk, kKey));
        }
        benchmark::ClobberMemory();
    }
    ReportRate(state);
}
BENCHMARK(LibraryDecipher);

void PlainDecipher(benchmark::State &state)
{
    std::vector<uint8_t> bytes = Cipher();
    std::vector<uint32_t> words(kTotal / 4);
    // Copying into a word vector gives aligned words in host byte order, with no conversion inside
    // the timed loop.
    memcpy(words.data(), bytes.data(), kTotal);
    uint32_t key[4];
    memcpy(key, kKey, sizeof key);
    const uint32_t n = kChunk / 4;
    const uint32_t delta = 0x9E3779B9;

    for (auto _ : state) {
        for (uint32_t *v = words.data(); v < words.data() + words.size(); v += n) {
            // With 32 words in a chunk this is 6 + 52 / 32 = 7 rounds. The sum starts at 7 times
            // delta, modulo 2^32, and is back at zero after the last round.
            uint32_t rounds = 6 + 52 / n;
            uint32_t sum = rounds * delta;
            uint32_t y = v[0];
            uint32_t z;
            do {
                const uint32_t e = (sum >> 2) & 3;
                uint32_t p;
                // Deciphering walks from the last word down, because each word was enciphered with
                // its neighbours in the opposite order.
                for (p = n - 1; p > 0; --p) {
                    z = v[p - 1];
                    y = v[p] -= ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4))
                                ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
                }
                // The chunk is treated as a ring, so the word before the first is the last. The
                // loop has left p at 0, which makes the key index e.
                z = v[n - 1];
                y = v[0] -= ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4))
                            ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
                sum -= delta;
            } while (--rounds);
        }
        benchmark::ClobberMemory();
    }
    ReportRate(state);
}
BENCHMARK(PlainDecipher);

} // namespace

BENCHMARK_MAIN();
