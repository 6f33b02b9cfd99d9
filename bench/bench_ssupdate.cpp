// A firmware update of 1000 lines through the module emulator on a pseudo-terminal, on the real
// clock.
//
// Goals:
// - The writing phase, from "Updating firmware..." to "Firmware Updated Successfully", at most
//   1.05 times its pacing floor. Floor: the line interval of 15 ms before each of the 1000 line
//   requests and before the finalise request, 15.015 s, with no time for the replies.
// - The CPU time of the GUI thread at most 10 % of the whole update's wall time. The module
//   emulator answers from a thread of its own, which is not counted.

#include <benchmark/benchmark.h>

#include "bench/benchratio.h"

#include "comms/TNVXRS232Comms.h"
#include "samplesystem/TBootloader.h"
#include "samplesystem/TSSClock.h"
#include "samplesystem/TSSConnectionManagerUSB.h"
#include "tests/support/ssemulator/TSSModuleEmulator.h"
#include "tests/support/ssemulator/TSSModulePty.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

using namespace Kestrova;

namespace {

// Main creates no application, so the benchmark calls this before it uses timers, signals or event
// loops. The static arguments outlive the application, which refers to them.
QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "bench_ssupdate";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Builds one S-record. Type 0 keeps the low two address bytes and any other type gets four, so of
// the data records only type 3 comes out with the right width. Line(0, 0, "KVSS") has count 7 and
// sum 14E, complemented to B1: S00700004B565353B1.
QString Line(int type, quint32 address, const QByteArray &data)
{
    QByteArray body;
    for (int i = 3; i >= 0; --i)
        body.append(char((address >> (8 * i)) & 0xFF));
    if (type == 0)
        body = body.right(2);
    body.append(data);
    // The count includes the checksum byte still to come and is itself part of the sum, so it is
    // added here, before it is put in front of the body.
    unsigned sum = unsigned(body.size() + 1);
    for (char byte : body)
        sum += quint8(byte);
    body.prepend(char(body.size() + 1));
    body.append(char(~sum & 0xFF));
    return QStringLiteral("S%1").arg(type) + QString::fromLatin1(body.toHex().toUpper());
}

QString WriteImage(const QString &folder, int lines)
{
    const QString path = folder + "/KVSS_BENCH.S19";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(Line(0, 0, "KVSS").toLatin1() + '\n');
    for (int i = 0; i < lines; ++i)
        file.write(Line(3, 0x10000u + 32u * quint32(i), QByteArray(32, char(i))).toLatin1() + '\n');
    return path;
}

// The goal names below say 1000 in their text, so they must change together with this.
constexpr int kLines = 1000;

// The module and its pseudo-terminal in a thread of their own; everything else reaches them
// through calls run in that thread.
class TModuleThread
{
public:
    explicit TModuleThread(SS::TSSClock &clock)
    {
        thread.start();
        context.moveToThread(&thread);
        // The context already belongs to the new thread, so this runs there. The call waits in
        // that thread's queue if its event loop has not started yet.
        Run([this, &clock] {
            module = std::make_unique<TSSModuleEmulator>(clock);
            module->SetErase(200, 0x0002);
            module->SetRebootTimes(20, 300);
            pty = std::make_unique<TSSModulePty>(*module, clock);
            pty->SetFreeRunning();
            pty->Open();
        });
    }
    ~TModuleThread()
    {
        Run([this] {
            // The pseudo-terminal was built on the module, so it goes first, and both go in the
            // thread that created them, while its event loop still runs.
            pty.reset();
            module.reset();
        });
        thread.quit();
        thread.wait();
    }
    // Blocks the caller until the call has finished, which is why the callers can capture local
    // variables by reference. Calling it from the module's own thread would deadlock.
    void Run(const std::function<void()> &call)
    {
        QMetaObject::invokeMethod(&context, call, Qt::BlockingQueuedConnection);
    }
    QList<TSerialPortInfo> Listing()
    {
        QList<TSerialPortInfo> ports;
        Run([this, &ports] { ports = pty->Listing(); });
        return ports;
    }
    void SetMode(int mode)
    {
        Run([this, mode] { module->SetMode(mode); });
    }

private:
    QThread thread;
    QObject context;
    std::unique_ptr<TSSModuleEmulator> module;
    std::unique_ptr<TSSModulePty> pty;
};

void BM_UpdateThousandLines(benchmark::State &state)
{
    App();
    SS::TSSClock &clock = SS::TSSClock::System();
    QTemporaryDir folder;
    const QString image = WriteImage(folder.path(), kLines);
    TModuleThread module(clock);
    // The source refers to the local module, so it has to be taken out again before this function
    // ends.
    TNVXRS232Comms::SetPortListSource(
        [&module] { return module.Listing() + QList<TSerialPortInfo>{TSerialPortInfo("ttyS0")}; });

    for (auto _ : state) {
        // Set for each run, so that every update starts from the same mode whatever the one before
        // left behind.
        module.SetMode(3);
        Utility::TSSConnectionManagerUSB manager(nullptr, &clock);
        QSignalSpy changed(&manager, &Utility::TSSConnectionManagerUSB::ConnectedDeviceChanged);
        // Runs the event loop until the device change is signalled, for at most 5 s. This comes
        // before the clocks are read, so connecting is not part of the measured update.
        changed.wait(5000);
        Utility::TBootloader machine(nullptr, &manager);
        QSignalSpy finished(&machine, &Utility::TBootloader::Finished);
        double writeStart = 0;
        double writeEnd = 0;
        QObject::connect(&machine, &Utility::TBootloader::EventOccurred, [&](const QString &text) {
            if (qEnvironmentVariableIsSet("KV_BENCH_VERBOSE"))
                std::fprintf(stderr, "%s\n", qPrintable(text));
            // The phase is timed by the exact wording of these two messages. If either changes,
            // its time stays 0 and the run is reported as failed.
            if (text == QLatin1String("Updating firmware..."))
                writeStart = WallSeconds();
            else if (text == QLatin1String("Firmware Updated Successfully"))
                writeEnd = WallSeconds();
        });
        const double cpuStart = ThreadCpuSeconds();
        const double wallStart = WallSeconds();
        machine.Start(image);
        // The update proceeds on this thread's event loop while the spy waits, so its work is in
        // the CPU time below.
        finished.wait(120000);
        const double wall = WallSeconds() - wallStart;
        const double cpu = ThreadCpuSeconds() - cpuStart;
        const bool success = finished.count() == 1 && finished.first().at(0).toBool();
        if (!success || writeStart <= 0 || writeEnd <= writeStart) {
            state.SkipWithError("update failed");
            // Leaves the loop rather than the function, so that the port list source is still
            // reset below.
            break;
        }
        // With 1001 intervals of 15 ms, the limit of 1.05 allows about 15.77 s of writing.
        const double floor = (kLines + 1) * 0.015;
        TBenchGoals::Add("firmware update of 1000 lines, writing (wall / pacing floor)",
                         (writeEnd - writeStart) / floor, 1.05, true);
        TBenchGoals::Add("firmware update of 1000 lines (GUI thread CPU / wall)", cpu / wall, 0.1,
                         true);
        state.counters["wall_s"] = wall;
        state.counters["write_s"] = writeEnd - writeStart;
        state.counters["cpu_s"] = cpu;
    }
    TNVXRS232Comms::SetPortListSource(nullptr);
}
// Timed by the wall clock, because this thread spends most of an update waiting and its CPU time
// would say little about the duration.
BENCHMARK(BM_UpdateThousandLines)
    ->Iterations(BenchRuns(3))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarksAndGoals(&argc, argv);
}
