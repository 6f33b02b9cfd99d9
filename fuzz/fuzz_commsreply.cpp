// Feeds arbitrary fragments to the kiosk link's reply parser and checks that every command gets
// exactly one answer that keeps to the framing. Each input is used twice: as raw bytes, and
// expanded from tokens (status line, header ends, the command's own elements, chunk lines) so
// that the parser's later states are reached without a seed corpus.
#include "comms/TCommsBase.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace Kestrova;

namespace {

void Quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void Require(bool condition)
{
    // Aborting, unlike assert, also works in builds with NDEBUG, and the fuzzer then records the
    // input as a crash.
    if (!condition)
        std::abort();
}

// Opening and closing report completion at once and written commands go nowhere, so Feed is the
// only source of reply bytes and a run needs no event loop of its own.
class FuzzLink : public TCommsBase
{
public:
    int MaxCommandLength() const override { return 63; }
    void Feed(const QByteArray &bytes) { DataReceived(bytes); }
    using TCommsBase::SetReplyLimit;

protected:
    void OpenConnectionActual() override { OpenConnectionActualFinished(true); }
    void CloseConnectionActual() override { CloseConnectionActualFinished(); }
    void WriteCommand(const TCommsCommand &) override {}
};

// The count of four is also built into the index % 4 in Command and the two-bit mask on the first
// input byte; all three must change together.
const char *const kCommands[]
    = {"status.cgi?", "log.cgi?downloadSDCard", "FR.cgi?P=sd:/A.CSV", "x.cgi"};

// With cgi "status.cgi", the bytes F7 41 F8 become "<status.cgi>A</status.cgi>". Bytes without a
// token, FC to FF included, pass through unchanged.
QByteArray Expand(const uint8_t *data, size_t size, const QByteArray &cgi)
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
            out += "encrypted";
            break;
        case 0xF6:
            out += "filename=";
            break;
        case 0xF7:
            out += "<" + cgi + ">";
            break;
        case 0xF8:
            out += "</" + cgi + ">";
            break;
        case 0xF9:
            out += "\r\n0\r\n";
            break;
        case 0xFA:
            out += "80\r\n";
            break;
        case 0xFB:
            // Read as a hexadecimal chunk size this is 2147483647, the largest 32-bit int, so
            // adding anything to it in an int would overflow.
            out += "7fffffff\r\n";
            break;
        default:
            out += char(data[i]);
        }
    }
    return out;
}

// The command of that index, taking file data as the request catalogue's reads do.
TCommsCommand Command(const TCommsBase &link, int index)
{
    const QString text = QString::fromLatin1(kCommands[index % 4]);
    TCommsCommand command(&link, text);
    command.SetAcceptsFileData(text.startsWith(QLatin1String("FR.cgi"))
                               || text.startsWith(QLatin1String("log.cgi")));
    return command;
}

void Run(const QByteArray &wire, int command, uint8_t fragmentSeed, bool lowCeilings)
{
    FuzzLink link;
    if (lowCeilings)
        link.SetReplyLimit(512);
    link.OpenConnection();

    int sent = 0;
    int answered = 0;
    // Declared before the lambda is assigned, because the lambda captures it by reference to hand
    // itself on to the next SendCommand.
    TCommsReplyCallback check;
    check = [&](TCommsReply reply) {
        ++answered;
        // The link must already be free when the callback runs, since the callback sends the next
        // command itself.
        Require(!link.IsBusy());
        if (reply.Success()) {
            Require(reply.ErrorCode() == 0);
            Require(reply.ReplyType() == TCommsReply::ReplyXml
                    || reply.ReplyType() == TCommsReply::ReplyChunked);
            if (reply.ReplyType() == TCommsReply::ReplyXml) {
                // The closing element carries the command's name without its query:
                // "log.cgi?downloadSDCard" must end in "</log.cgi>", and "x.cgi", having no '?',
                // is used whole.
                const QByteArray cgi
                    = reply.Command().Text().split(QLatin1Char('?')).first().toLatin1();
                Require(reply.Data().endsWith("</" + cgi + ">"));
            }
            // The limit grows with the bytes really fed, 100 of them allowing 504, so a reply
            // inflated to an announced chunk size would fail here.
            Require(reply.Data().size() <= 5 * wire.size() + 4);
        } else {
            Require(reply.ErrorCode() != 0);
        }
        // Serve the rest of the bytes with the next command, as a caller's callback may.
        if (sent < 3) {
            // Counted before sending, so that an answer given inside SendCommand already sees the
            // new count and the chain stops at three commands.
            ++sent;
            link.SendCommand(Command(link, command + sent), check);
        }
    };
    ++sent;
    link.SendCommand(Command(link, command), check);

    // The generator is seeded from the input alone, so a failing input splits the same way again.
    // Lengths run from 1 to 1 + fragmentSeed % 97: seeds 0 and 97 feed single bytes, seed 96 up to
    // 97 at a time.
    uint32_t state = fragmentSeed * 2654435761u + 1;
    for (int at = 0; at < wire.size();) {
        state = state * 1103515245u + 12345u;
        const int length = 1 + int((state >> 16) % (1u + fragmentSeed % 97));
        link.Feed(wire.mid(at, length));
        at += length;
    }
    // When the bytes run out mid-reply, closing has to answer the waiting command. The callback
    // may send more commands from there, and those must be answered too before the counts are
    // compared.
    if (link.IsBusy())
        link.CloseConnection();
    Require(answered == sent);
}

std::unique_ptr<QTemporaryDir> folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Static, because the application object must outlive this call and serve every later input.
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(Quiet);
    folder = std::make_unique<QTemporaryDir>();
    const QString setup = folder->path() + QStringLiteral("/setup/");
    QDir().mkpath(setup);
    QFile ini(setup + QStringLiteral("KestrovaUtility.ini"));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[comms]\nlinkKeyPhrase=A phrase for the fuzzer only\n");
    // Closing flushes QFile's buffer, so the settings created next are given the path of a
    // complete file.
    ini.close();
    SetSettings(std::make_shared<TKVUSettings>(ini.fileName(), setup,
                                               folder->path() + QStringLiteral("/docs")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    // The first byte holds the command in bits 0 and 1 and the low reply limit in bit 2: 06 picks
    // "FR.cgi?P=sd:/A.CSV" with the limit of 512.
    const int command = data[0] & 3;
    const bool lowCeilings = (data[0] & 4) != 0;
    const uint8_t fragmentSeed = data[1];
    const QByteArray raw(reinterpret_cast<const char *>(data + 2), int(size - 2));
    const QByteArray cgi = QByteArray(kCommands[command]).split('?').first();
    Run(raw, command, fragmentSeed, lowCeilings);
    Run(Expand(data + 2, size - 2, cgi), command, fragmentSeed, lowCeilings);
    return 0;
}
