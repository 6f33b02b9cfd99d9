// Framing kiosk replies: an XML reply whose body is all "&" (each escaped to "&amp;") and a
// chunked reply, both fed to the link in 64 KiB fragments as a socket delivers them. The sizes
// grow fourfold; a time that grows fourfold with them shows a linear parser (the fit to N and
// its RMS are printed). Both report MB/s of reply received.

#include <benchmark/benchmark.h>

#include "comms/TCommsBase.h"

#include <QByteArray>
#include <QCoreApplication>

#include <memory>

#include <sys/resource.h>

namespace {

using Kestrova::TCommsBase;
using Kestrova::TCommsCommand;
using Kestrova::TCommsReply;

constexpr int kFragment = 64 * 1024;

class FedLink : public TCommsBase
{
public:
    int MaxCommandLength() const override { return 110; }
    void Feed(const QByteArray &bytes) { DataReceived(bytes); }

protected:
    void OpenConnectionActual() override { OpenConnectionActualFinished(true); }
    void CloseConnectionActual() override { CloseConnectionActualFinished(); }
    void WriteCommand(const TCommsCommand &) override {}
};

QByteArray XmlReply(int bodyBytes)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<status.cgi>"
           + QByteArray(bodyBytes, '&') + "</status.cgi>";
}

QByteArray ChunkedReply(int dataBytes)
{
    QByteArray wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray chunk = QByteArray::number(4096, 16) + "\r\n" + QByteArray(4096, 'L') + "\r\n";
    for (int at = 0; at < dataBytes; at += 4096)
        wire += chunk;
    return wire + "0\r\n\r\n";
}

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void Frame(benchmark::State &state, const QByteArray &wire, const char *cgi)
{
    FedLink link;
    link.OpenConnection();
    const long faultsBefore = MinorFaults();
    for (auto _ : state) {
        auto size = std::make_shared<qint64>(-1);
        TCommsCommand command(&link, QString::fromLatin1(cgi));
        command.SetAcceptsFileData(true);
        link.SendCommand(command, [size](TCommsReply reply) {
            *size = reply.Success() ? reply.Data().size() : -1;
        });
        for (int at = 0; at < wire.size(); at += kFragment)
            link.Feed(wire.mid(at, kFragment));
        if (*size < 0)
            state.SkipWithError("reply not framed");
        benchmark::DoNotOptimize(*size);
    }
    // Blocks above the allocator's mapping threshold (32 MiB) come fresh from the system each
    // time; their page faults, not the parser, then set the pace.
    state.counters["faults"] = benchmark::Counter(double(MinorFaults() - faultsBefore),
                                                  benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * wire.size());
    state.SetComplexityN(wire.size());
}

void EscapedXml(benchmark::State &state)
{
    Frame(state, XmlReply(int(state.range(0))), "status.cgi");
}
// Up to 12 MiB of "&": 60 MiB once escaped, just under the link's ceiling.
BENCHMARK(EscapedXml)
    ->RangeMultiplier(4)
    ->Range(192 << 10, 12 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void Chunked(benchmark::State &state)
{
    Frame(state, ChunkedReply(int(state.range(0))), "FR.cgi?P=x");
}
BENCHMARK(Chunked)
    ->RangeMultiplier(4)
    ->Range(1 << 20, 48 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

int main(int argc, char **argv)
{
    // The link's reply timer needs an application.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
