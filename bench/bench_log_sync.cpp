// Synchronising a full kiosk ring of 7,696 records into a new SQLite database, through the
// kiosk emulator over TCP loopback and over a pseudo-terminal paced at 115200 baud. Prints the
// wall time and the CPU time of the calling thread, which is also the link's thread here; the
// emulator runs in a thread of its own and is not counted. For the paced link the CPU time is
// also given as a share of the wall time.

#include <benchmark/benchmark.h>

#include "bench/benchsettings.h"

#include "comms/TCommsAPI.h"
#include "database/TKVDatabase.h"
#include "records/TDiagnostics.h"
#include "records/TLog.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedKioskLog.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <memory>

using namespace Kestrova;

namespace {

const QString kSerial = QStringLiteral("00012345");

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void SyncFullRing(benchmark::State &state, bool serial)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        TNVXSQLSettings connection;
        connection.SetType(TNVXSQLSettings::TypeSQLite);
        connection.SetDatabaseName(dir.filePath("kvu.db"));
        Database::TKVDatabase database(std::make_shared<TBenchSettings>(), connection);
        database.Initialise(true);
        database.SQL().Execute(QStringLiteral("INSERT INTO Devices (serial, connected) VALUES ('00012345', 1)"));

        TKioskEmulator kiosk;
        TEmulatedKiosk kioskState(kiosk);
        kioskState.SetConfigValue(6, 10);
        TEmulatedKioskLog ring(kiosk, kSerial);
        // Every slot written; the oldest record is at the write position.
        ring.SetWritePosition(100, true);
        if (serial) {
            // 115200 baud, 8N1: 11,520 bytes a second, as 115 bytes every 10 ms.
            for (int i = 0; i < 200; ++i)
                kiosk.Script(TEmulatorStep().Trickled(115, 10));
        }
        TCommsAPI api;
        TCommsManagerSettings settings(128, QString(),
                                       serial ? TCommsManagerSettings::LinkComPort : TCommsManagerSettings::LinkEthernet);
        if (serial)
            settings.SetSerialPortName(kiosk.SerialPath());
        else
            settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk.TcpPort()));
        api.SetConfig(settings);
        api.OpenConnectionBlocking();
        TDiagnostics diagnostics;
        diagnostics.ParseXml(ring.DiagnosticsBody(QStringLiteral("1.0900")));

        TLog log;
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = ThreadCpuSeconds();
        const TCommsManagerResult result = api.SyncInternalLog(database, diagnostics, log, 0xFFFE, {});
        const double cpu = ThreadCpuSeconds() - cpuStart;
        const double seconds = wall.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (!result.Success() || log.Size() < 7695) {
            state.SkipWithError(qPrintable(QStringLiteral("sync failed: %1 (%2 rows)").arg(result.ErrorString()).arg(log.Size())));
            return;
        }
        state.counters["rows"] = log.Size();
        state.counters["caller_cpu_s"] = cpu;
        std::printf("%s: %d rows in %.2f s wall, %.2f s CPU of the calling thread%s\n",
                    serial ? "pseudo-terminal at 115200 baud" : "TCP loopback", log.Size(), seconds, cpu,
                    serial ? qPrintable(QStringLiteral(" (%1% of the link time)").arg(100.0 * cpu / seconds, 0, 'f', 1))
                           : "");
    }
}

void BM_SyncFullRingTcp(benchmark::State &state) { SyncFullRing(state, false); }
void BM_SyncFullRingSerial(benchmark::State &state) { SyncFullRing(state, true); }

} // namespace

BENCHMARK(BM_SyncFullRingTcp)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SyncFullRingSerial)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
