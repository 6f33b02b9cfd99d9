// Synchronising a full kiosk ring of 7,696 records into a new SQLite database (SyncInternalLog,
// as the log tab runs it), through the kiosk emulator, which runs in a thread of its own.
//
// Goals:
// - Over TCP loopback, for a ring whose records all lie on one day and for one spread over six
//   weeks: under 1 s of wall time.
// - Over a pseudo-terminal whose answers come at 115200 baud (8N1, 11,520 bytes a second): the
//   CPU time of the calling thread, which runs the link, the parsing and the database, at most
//   2 % of the wire's floor time. Floor: every byte of the requests and answers on the wire at
//   11,520 bytes a second, one after the other.

#include <benchmark/benchmark.h>

#include "bench/benchratio.h"
#include "bench/benchsettings.h"

#include "comms/TCommsAPI.h"
#include "database/TKVDatabase.h"
#include "records/TDiagnostics.h"
#include "records/TLog.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedKioskLog.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>

using namespace Kestrova;

namespace {

const QString kSerial = QStringLiteral("00012345");
constexpr double kSerialBytesPerSecond = 11520.0;
const int kRuns = BenchRuns(3);

enum class TRing { OneDay, SixWeeks };

// How often the calling thread has slept and been woken so far.
double ThreadWakeups()
{
    QFile status(QStringLiteral("/proc/thread-self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:")) {
            return line.mid(24).trimmed().toDouble();
        }
    }
    return 0;
}

void SyncFullRing(benchmark::State &state, TRing ringKind, bool serial)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        TNVXSQLSettings connection;
        connection.SetType(TNVXSQLSettings::TypeSQLite);
        connection.SetDatabaseName(dir.filePath("kvu.db"));
        Database::TKVDatabase database(std::make_shared<TBenchSettings>(), connection);
        if (!database.Initialise(true).IsOk()
            || !database.SQL()
                    .Execute(QStringLiteral(
                        "INSERT INTO Devices (serial, connected) VALUES ('00012345', 1)"))
                    .IsOk()) {
            state.SkipWithError("the database could not be set up");
            break;
        }

        TKioskEmulator kiosk;
        TEmulatedKiosk kioskState(kiosk);
        kioskState.SetConfigValue(6, 10);
        TEmulatedKioskLog ring(kiosk, kSerial);
        if (ringKind == TRing::OneDay) {
            // Every slot written, a second apart on one day; the oldest at the write position.
            ring.SetWritePosition(100, true);
        } else {
            ring.SetWritePosition(100, false);
            ring.AddRecords(TEmulatedKioskLog::kRingSize,
                            QDateTime(QDate(2023, 3, 1), QTime(8, 0), Qt::UTC),
                            6 * 7 * 24 * 3600 / TEmulatedKioskLog::kRingSize);
        }
        if (serial) {
            // 115200 baud, 8N1: 11,520 bytes a second, as 115 bytes every 10 ms.
            for (int i = 0; i < 200; ++i) {
                kiosk.Script(TEmulatorStep().Trickled(115, 10));
            }
        }
        TCommsAPI api;
        TCommsManagerSettings settings(128, QString(),
                                       serial ? TCommsManagerSettings::LinkComPort
                                              : TCommsManagerSettings::LinkEthernet);
        if (serial) {
            settings.SetSerialPortName(kiosk.SerialPath());
        } else {
            settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk.TcpPort()));
        }
        api.SetConfig(settings);
        api.OpenConnectionBlocking();
        TDiagnostics diagnostics;
        diagnostics.ParseXml(ring.DiagnosticsBody(QStringLiteral("1.0900")));
        kiosk.ClearRequests();
        const qint64 answeredBefore = kiosk.AnsweredBytes();

        TLog log;
        const double wakeupsStart = ThreadWakeups();
        const double wallStart = WallSeconds();
        const double cpuStart = ThreadCpuSeconds();
        const TCommsManagerResult result
            = api.SyncInternalLog(database, diagnostics, log, 0xFFFE, {});
        const double cpu = ThreadCpuSeconds() - cpuStart;
        state.counters["wakeups"] = ThreadWakeups() - wakeupsStart;
        const double seconds = WallSeconds() - wallStart;
        if (!result.Success() || log.Size() < TEmulatedKioskLog::kRingSize - 1) {
            state.SkipWithError(qPrintable(QStringLiteral("sync failed: %1 (%2 rows)")
                                               .arg(result.ErrorString())
                                               .arg(log.Size())));
            return;
        }
        const std::string ringName
            = ringKind == TRing::OneDay ? "all on one day" : "spread over six weeks";
        if (serial) {
            qint64 wire = kiosk.AnsweredBytes() - answeredBefore;
            for (const TEmulatorRequest &request : kiosk.Requests()) {
                wire += request.raw.size();
            }
            const double floor = double(wire) / kSerialBytesPerSecond;
            TBenchGoals::Add("full ring at 115200 baud, " + ringName
                                 + " (program CPU / wire floor time)",
                             cpu / floor, 0.02, true);
            state.counters["wire_floor_s"] = floor;
        } else {
            TBenchGoals::Add("full ring over TCP loopback, " + ringName + " (wall s)", seconds, 1,
                             true);
        }
        state.counters["rows"] = log.Size();
        state.counters["wall_s"] = seconds;
        state.counters["cpu_s"] = cpu;
    }
}

void SyncOneDayTcp(benchmark::State &state)
{
    SyncFullRing(state, TRing::OneDay, false);
}

void SyncSixWeeksTcp(benchmark::State &state)
{
    SyncFullRing(state, TRing::SixWeeks, false);
}

void SyncOneDaySerial(benchmark::State &state)
{
    SyncFullRing(state, TRing::OneDay, true);
}

} // namespace

BENCHMARK(SyncOneDayTcp)->Iterations(kRuns)->Unit(benchmark::kSecond);
BENCHMARK(SyncSixWeeksTcp)->Iterations(kRuns)->Unit(benchmark::kSecond);
BENCHMARK(SyncOneDaySerial)->Iterations(kRuns)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return RunBenchmarksAndGoals(&argc, argv);
}
