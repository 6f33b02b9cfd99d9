// Feeds arbitrary fragments to what a serial line still owes after a time-out, as the link's
// re-alignment does: the reply of the request given up (begun or not), then whatever follows.
// The line may be aligned only on a whole reply of the marker's own request, which ends with the
// marker's closing element, and nothing is owed after it. Each input is used twice: as raw bytes,
// and expanded from tokens (status lines, header ends, the elements of the requests, chunk lines).
#include "comms/TCommsBase.h"
#include "comms/TOwedAnswers.h"
#include "comms/TReplyParser.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Kestrova;

namespace {

void Quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// A transport only to make commands with.
class FuzzLink : public TCommsBase
{
public:
    int MaxCommandLength() const override { return 63; }

protected:
    void OpenConnectionActual() override {}
    void CloseConnectionActual() override {}
    void WriteCommand(const TCommsCommand &) override {}
};

const char *const kOwed[]
    = {"status.cgi", "FR.cgi?P=sd:/A.CSV", "config.cgi?getItem=1", "diagnostics.cgi"};

QByteArray Expand(const uint8_t *data, size_t size)
{
    QByteArray out;
    for (size_t i = 0; i < size; ++i) {
        switch (data[i]) {
        case 0xF0:
            out += "\r\n";
            break;
        case 0xF1:
            out += "\r\n\r\n";
            break;
        case 0xF2:
            out += "HTTP/1.1 200 OK\r\n";
            break;
        case 0xF3:
            out += "Content-Type: text/xml\r\n";
            break;
        case 0xF4:
            out += "Transfer-Encoding: chunked\r\n";
            break;
        case 0xF5:
            out += "<status.cgi>";
            break;
        case 0xF6:
            out += "</status.cgi>";
            break;
        case 0xF7:
            out += "<diagnostics.cgi>";
            break;
        case 0xF8:
            out += "</diagnostics.cgi>";
            break;
        case 0xF9:
            out += "\r\n0\r\n";
            break;
        case 0xFA:
            out += "10\r\n";
            break;
        case 0xFB:
            out += "<config.cgi></config.cgi>";
            break;
        default:
            out += char(data[i]);
        }
    }
    return out;
}

void Run(const QByteArray &wire, int owedIndex, int begun, uint8_t fragmentSeed)
{
    FuzzLink link;
    TCommsCommand owedCommand(&link, QString::fromLatin1(kOwed[owedIndex % 4]));
    owedCommand.SetAcceptsFileData(owedIndex % 4 == 1);
    TReplyParser exchange(4096);
    exchange.Start(owedCommand);
    // The part the given-up attempt heard before its time-out.
    const int heard = std::min(begun, int(wire.size()));
    if (exchange.Feed(wire.left(heard)) == TReplyParser::tOutcome::Complete && exchange.Framed())
        return;

    TOwedAnswers owed;
    owed.SetLimit(4096);
    owed.Owe(exchange);
    if (owed.TrackLost())
        return;
    const QString marker = owed.ChooseMarker();
    Require(!marker.isEmpty());
    owed.MarkerSent(marker);
    Require(!owed.Empty());

    QByteArray fed;
    uint32_t state = fragmentSeed * 2654435761u + 1;
    for (int at = heard; at < wire.size();) {
        state = state * 1103515245u + 12345u;
        const int length = 1 + int((state >> 16) % (1u + fragmentSeed % 97));
        const QByteArray fragment = wire.mid(at, length);
        fed += fragment;
        at += length;
        const TOwedAnswers::tOutcome outcome = owed.Feed(fragment);
        if (outcome == TOwedAnswers::tOutcome::TrackLost) {
            Require(owed.TrackLost());
            return;
        }
        if (outcome == TOwedAnswers::tOutcome::Aligned) {
            Require(owed.Empty());
            Require((wire.left(heard) + fed).contains("</" + marker.toLatin1() + '>'));
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const int owedIndex = data[0] & 3;
    const int begun = data[1];
    const uint8_t fragmentSeed = data[2];
    const QByteArray raw(reinterpret_cast<const char *>(data + 3), int(size - 3));
    Run(raw, owedIndex, begun, fragmentSeed);
    Run(Expand(data + 3, size - 3), owedIndex, begun, fragmentSeed);
    return 0;
}
