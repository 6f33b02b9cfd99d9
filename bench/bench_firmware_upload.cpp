// Uploading a kiosk firmware image to the SD card of the kiosk emulator through "FW.cgi", with the
// long commands of a logged-in kiosk: 1 MiB over TCP loopback, and 64 KiB over a pseudo-terminal
// whose answers come at 115200 baud. Prints the wall time and the CPU time of the calling thread,
// which is also the link's thread here (the emulator runs in a thread of its own and is not
// counted). The pseudo-terminal does not slow the program's own writes, so for the serial link the
// link time is also worked out from the bytes on the wire at 115200 baud (8N1, 11,520 bytes a
// second), and the CPU time is given as a share of it.

#include <benchmark/benchmark.h>

#include "comms/TCommsAPI.h"
#include "comms/TCommsBase.h"
#include "diagnostics/kioskfirmware.h"
#include "records/TDiagnostics.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace Kestrova;

namespace {

constexpr double kSerialBytesPerSecond = 11520.0;

// A catalogue whose link takes the long commands of a logged-in kiosk from firmware 1.1000 on.
class TBenchLink : public TCommsAPI
{
public:
    void UseLongCommands() { Transport()->SetExtendedLength(true); }
};

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// S3 records of 16 data bytes each (CR LF lines, as the firmware build writes them) up to about
// the given size, closed by an S7 record.
QByteArray Image(int size)
{
    QByteArray image = "S00600004844521B\r\n";
    quint32 address = 0;
    while (image.size() < size) {
        QByteArray bytes;
        bytes.append(char(21)); // count: address 4, data 16, checksum 1
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((address >> shift) & 0xFF));
        for (int i = 0; i < 16; ++i)
            bytes.append(char((address * 7 + quint32(i) * 13) & 0xFF));
        quint32 sum = 0;
        for (const char byte : bytes)
            sum += quint8(byte);
        bytes.append(char(~sum & 0xFF));
        image += "S3" + bytes.toHex().toUpper() + "\r\n";
        address += 16;
    }
    return image + "S70500000000FA\r\n";
}

qint64 WireBytes(const TKioskEmulator &kiosk, int answerBytes)
{
    qint64 bytes = 0;
    for (const TEmulatorRequest &request : kiosk.Requests())
        bytes += request.raw.size() + answerBytes;
    return bytes;
}

void Upload(benchmark::State &state, bool serial)
{
    const QByteArray image = Image(serial ? 64 * 1024 : 1024 * 1024);
    TDiagnostics diagnostics;
    diagnostics.ParseXml(
        "<diagnostics.cgi><success value=\"1\"/><Serial value=\"12345678\"/>"
        "<Bootloader value=\"1.1000\"/><StatusFlags value=\"8192\"/></diagnostics.cgi>");
    for (auto _ : state) {
        TKioskEmulator kiosk;
        TEmulatedKiosk kioskState(kiosk);
        TEmulatedSDCard card(kiosk);
        TBenchLink link;
        TCommsManagerSettings settings(128, QString(),
                                       serial ? TCommsManagerSettings::LinkComPort
                                              : TCommsManagerSettings::LinkEthernet);
        if (serial)
            settings.SetSerialPortName(kiosk.SerialPath());
        else
            settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk.TcpPort()));
        if (!kiosk.IsReady() || !link.SetConfig(settings) || !link.OpenConnectionBlocking()) {
            state.SkipWithError("no link to the emulator");
            return;
        }
        link.UseLongCommands();
        // An answer to one piece: the XML success document and its header, some 80 bytes.
        const int answerBytes = 80;
        if (serial) {
            // 115200 baud: 12 bytes every millisecond, for every answer of the upload (each is
            // shorter than the 115 bytes of a 10 ms slice).
            for (int i = 0; i < image.size() / 100; ++i)
                kiosk.Script(TEmulatorStep().Trickled(12, 1));
        }

        QString errorText;
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = ThreadCpuSeconds();
        const bool uploaded = Utility::UploadFirmwareToSDCard(diagnostics, link, image, errorText);
        const double cpu = ThreadCpuSeconds() - cpuStart;
        const double seconds = wall.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (!uploaded || card.File(Utility::KioskFirmwareDevicePath()) != image) {
            state.SkipWithError(qPrintable(QStringLiteral("upload failed: ") + errorText));
            return;
        }
        const qint64 wire = WireBytes(kiosk, answerBytes);
        const double linkSeconds
            = serial ? std::max(seconds, wire / kSerialBytesPerSecond) : seconds;
        state.counters["image_bytes"] = image.size();
        state.counters["requests"] = kiosk.RequestCount();
        state.counters["caller_cpu_s"] = cpu;
        std::printf(
            "%s: %d bytes in %d requests, %.2f s wall, %.3f s CPU of the calling thread (%.1f%% of "
            "the "
            "link time%s)\n",
            serial ? "pseudo-terminal at 115200 baud" : "TCP loopback", int(image.size()),
            kiosk.RequestCount(), seconds, cpu, 100.0 * cpu / linkSeconds,
            serial ? qPrintable(QStringLiteral(", %1 s for %2 bytes on the wire at 115200 baud")
                                    .arg(linkSeconds, 0, 'f', 1)
                                    .arg(wire))
                   : "");
    }
}

void BM_FirmwareUploadTcp(benchmark::State &state)
{
    Upload(state, false);
}
void BM_FirmwareUploadSerial(benchmark::State &state)
{
    Upload(state, true);
}

} // namespace

BENCHMARK(BM_FirmwareUploadTcp)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FirmwareUploadSerial)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
