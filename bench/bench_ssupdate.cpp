// A firmware update of 1000 lines through the module emulator on a pseudo-terminal, on the real
// clock: wall time beside the pacing floor of 15 ms a line (15 s), and the process CPU time.

#include <benchmark/benchmark.h>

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
#include <QTimer>

#include <ctime>

using namespace Kestrova;

namespace {

QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "bench_ssupdate";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

QString Line(int type, quint32 address, const QByteArray &data)
{
    QByteArray body;
    for (int i = 3; i >= 0; --i)
        body.append(char((address >> (8 * i)) & 0xFF));
    if (type == 0)
        body = body.right(2);
    body.append(data);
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

void BM_UpdateThousandLines(benchmark::State &state)
{
    App();
    SS::TSSClock &clock = SS::TSSClock::System();
    QTemporaryDir folder;
    const QString image = WriteImage(folder.path(), 1000);
    TSSModuleEmulator module(clock);
    module.SetErase(200, 0x0002);
    module.SetRebootTimes(20, 300);
    TSSModulePty pty(module, clock);
    pty.Open();
    TNVXRS232Comms::SetPortListSource([&pty] { return pty.Listing() + QList<TSerialPortInfo>{TSerialPortInfo("ttyS0")}; });

    for (auto _ : state) {
        module.SetMode(3);
        Utility::TSSConnectionManagerUSB manager(nullptr, &clock);
        QSignalSpy changed(&manager, &Utility::TSSConnectionManagerUSB::ConnectedDeviceChanged);
        changed.wait(5000);
        Utility::TBootloader machine(nullptr, &manager);
        QSignalSpy finished(&machine, &Utility::TBootloader::Finished);
        const std::clock_t cpu = std::clock();
        QElapsedTimer wall;
        wall.start();
        machine.Start(image);
        finished.wait(120000);
        const bool success = finished.count() == 1 && finished.first().at(0).toBool();
        state.counters["wall_s"] = wall.elapsed() / 1000.0;
        state.counters["floor_s"] = 15.0;
        state.counters["cpu_s"] = double(std::clock() - cpu) / CLOCKS_PER_SEC;
        state.counters["success"] = success ? 1 : 0;
    }
    TNVXRS232Comms::SetPortListSource(nullptr);
}
BENCHMARK(BM_UpdateThousandLines)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
