// The sample-system request engine at its 1 ms tick, on the real clock: the process CPU time
// spent per second of wall time while the engine idles, and while it serves status requests
// whose replies carry 255-byte payloads back to back (a submitter waits by processing events).

#include <benchmark/benchmark.h>

#include "samplesystem/TSSClock.h"
#include "samplesystem/sscomms.h"
#include "samplesystem/tComms.h"
#include "samplesystem/tRequestBase.h"
#include "tests/support/ssemulator/TSSModuleDevice.h"
#include "tests/support/ssemulator/TSSModuleEmulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <ctime>

using namespace Kestrova::SS;

namespace {

// Created on the first call and shared by both benchmarks, because BENCHMARK_MAIN supplies a main
// without an application. The arguments are static since QCoreApplication keeps references to them
// for its whole life.
QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "bench_sscomms";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A 258-byte frame: start byte, length, 255 payload bytes and the low byte of the sum of length
// and payload. Here 255 + 203 + 254 * 120 = 30,938, so the checksum is DA; the start byte is not
// summed.
QByteArray LongReply()
{
    QByteArray payload(255, 'x');
    payload[0] = char(0xCB);
    unsigned sum = 255;
    for (char byte : payload)
        sum += quint8(byte);
    return QByteArray(1, char(0xA5)) + char(255) + payload + char(sum & 0xFF);
}

void BM_EngineIdle(benchmark::State &state)
{
    App();
    TSSModuleEmulator module(TSSClock::System());
    TSSModuleDevice device(module);
    device.Open();
    // Declared last so that it is destroyed first, while the device and the module it works on
    // still exist.
    Comms::tComms comms(&device, TSSClock::System());
    for (auto _ : state) {
        const std::clock_t cpu = std::clock();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        // CPU milliseconds scaled to one second of wall time: 20 ms used over 1010 ms gives 19.8.
        // Each iteration overwrites the counter, so the last one is reported.
        state.counters["cpu_ms_per_s"] = 1000.0 * double(std::clock() - cpu) / CLOCKS_PER_SEC
                                         * 1000.0 / double(wall.elapsed());
    }
}
// A fixed number of iterations, since the library otherwise repeats until enough time has built
// up, and a loop that mostly sleeps gathers CPU time slowly.
BENCHMARK(BM_EngineIdle)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_EngineServing255ByteReplies(benchmark::State &state)
{
    App();
    TSSModuleEmulator module(TSSClock::System());
    module.SetRawReply(0xCB, LongReply());
    TSSModuleDevice device(module);
    device.Open();
    Comms::tComms comms(&device, TSSClock::System());
    for (auto _ : state) {
        const std::clock_t cpu = std::clock();
        QElapsedTimer wall;
        wall.start();
        int replies = 0;
        // The time is checked only between requests, so the last one may run past 1000 ms; the
        // rates therefore divide by the time really elapsed.
        while (wall.elapsed() < 1000) {
            bool success = false;
            Comms::RequestStatus(comms, success);
            // Failed requests use up time but do not count as replies.
            replies += success ? 1 : 0;
        }
        state.counters["cpu_ms_per_s"] = 1000.0 * double(std::clock() - cpu) / CLOCKS_PER_SEC
                                         * 1000.0 / double(wall.elapsed());
        state.counters["replies_per_s"] = replies * 1000.0 / double(wall.elapsed());
    }
}
BENCHMARK(BM_EngineServing255ByteReplies)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
