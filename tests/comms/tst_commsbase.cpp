/*
 * Drives the transport base class over a fake wire and checks when, and with what, a sender is
 * called back. A test opens a FakeLink, hands it a command through Send, feeds raw HTTP bytes as
 * the kiosk would, and reads the answer from the shared Outcome. Opening, writing and feeding run
 * synchronously, so many tests check right after the last Feed; those about silence or slow
 * replies spin the event loop instead. Errors are compared by number, among them 6 for no answer,
 * 10 for a broken reply and 11 for one past the ceiling.
 */
#include "comms/TCommsBase.h"
#include "foundation/chunkcipher.h"
#include "keyphrasefixture.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <utility>

using Kestrova::TCommsBase;
using Kestrova::TCommsCommand;
using Kestrova::TCommsReply;

namespace {

// The enciphered row encrypts with this same phrase, so the plain bytes come back only if the link
// deciphers with it too.
const QString TestPhrase = QStringLiteral("Seven herons wade through silver reeds");

// A link whose wire is the test: what the transport writes is recorded, what the kiosk says is
// fed in by hand.
class FakeLink : public TCommsBase
{
public:
    int timeout = 2000;
    int limit = 63;
    // Holds the re-align requests as well, so the number of real attempts is written.size() -
    // markers.size().
    QStringList written;
    // The requests that re-aligned the link, each answered at once, in turn: after the rest of
    // a reply the kiosk had left unfinished.
    QStringList markers;
    QByteArray unfinished;

    int MaxCommandLength() const override { return ExtendedLength() ? 507 : limit; }
    int ReplyTimeout() const override { return timeout; }
    // Framing runs within this call: a reply completed by these bytes has called its sender back
    // before Feed returns.
    void Feed(const QByteArray &bytes) { DataReceived(bytes); }
    using TCommsBase::SetReplyLimit;

protected:
    // Reports success before returning, so a test may send on the line after OpenConnection
    // without waiting for a signal.
    void OpenConnectionActual() override { OpenConnectionActualFinished(true); }
    void CloseConnectionActual() override { CloseConnectionActualFinished(); }
    void WriteCommand(const TCommsCommand &command) override
    {
        written << command.Text();
        if (!RealignDue())
            return;
        markers << command.Text();
        // The answer has to close an element named after the request's own CGI, so
        // "diagnostics.cgi?" is reduced to the part before the question mark.
        const QByteArray cgi = command.Text().section(QLatin1Char('?'), 0, 0).toLatin1();
        // Posted to the event loop rather than fed here, so the bytes arrive after WriteCommand
        // has returned. With the link as context, the call is dropped if the link is destroyed
        // first. The exchange empties unfinished, so the late rest is fed once.
        QTimer::singleShot(0, this, [this, cgi] {
            Feed(std::exchange(unfinished, QByteArray())
                 + "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<" + cgi + "></" + cgi + ">");
        });
    }
};

// What a sender got back.
struct Outcome
{
    int calls = 0;
    TCommsReply reply;
};

// Sends one command and returns what its callback fills in. The callback holds its own share of
// the Outcome, so a late answer still has somewhere to write. A refused command has already been
// answered, with calls at 1, when this returns.
std::shared_ptr<Outcome> Send(FakeLink &link, const QString &text, int retries = 0,
                              bool closeOnFailure = false)
{
    auto outcome = std::make_shared<Outcome>();
    TCommsCommand command(&link, text);
    command.SetRetries(retries);
    command.SetCloseLinkOnFailure(closeOnFailure);
    // As the request catalogue marks its file and log reads.
    command.SetAcceptsFileData(text.startsWith(QLatin1String("FR.cgi"))
                               || text.startsWith(QLatin1String("log.cgi?download")));
    link.SendCommand(command, [outcome](TCommsReply reply) {
        ++outcome->calls;
        outcome->reply = reply;
    });
    return outcome;
}

// Has no Content-Length: the reply ends at the closing element named after the command's CGI, so a
// complete body must hold it. With the default content type the header is 67 bytes, which the sums
// in the ceiling rows use.
QByteArray Xml(const QByteArray &body, const QByteArray &contentType = "text/xml")
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nConnection: keep-alive\r\n\r\n"
           + body;
}

// extraHeader must bring its own CR LF, since the one added after it is the blank line that ends
// the header. The chunks go in as given, so rows can build malformed ones.
QByteArray Chunked(const QByteArray &chunks, const QByteArray &extraHeader = QByteArray())
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + extraHeader + "\r\n" + chunks;
}

// Ten bytes with size 4 give chunks of 4, 4 and 2 before the last chunk; empty data gives the last
// chunk alone.
QByteArray ChunksOf(const QByteArray &data, int size)
{
    QByteArray out;
    for (int at = 0; at < data.size(); at += size) {
        const QByteArray piece = data.mid(at, size);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Framed succeeds, FailsAtOnce ends with code 10 and TooLarge with code 11 without waiting for the
// time-out, and Waits leaves the command in flight with no callback.
enum Result { Framed, FailsAtOnce, TooLarge, Waits };

} // namespace

// Lets QtTest carry Result in a data column; the macro has to stand at global scope.
Q_DECLARE_METATYPE(Result)

class TestCommsBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void framesRepliesSplitAtAnyByte_data();
    void framesRepliesSplitAtAnyByte();
    void replyCeilingsFailTheReply_data();
    void replyCeilingsFailTheReply();
    void encryptedReplyThatCannotBeDecipheredFails();
    void silentAttemptsAreSentAgainThenFail_data();
    void silentAttemptsAreSentAgainThenFail();
    void replyTricklingInNeverTimesOut();
    void refusesCommandsItCannotSendAtOnce();
    void commandInFlightSurvivesASecondSend();
    void commandTextIsCutToTheLimitWhenSent();
    void closingFailsTheCommandBeforeDisconnected();
    void callbackMaySendTheNextCommandAtOnce();
    void callbackSendingOnALostLinkIsAnsweredAtOnce();
    void bytesWithoutACommandAreDropped();
    void failuresAreLoggedWithoutPasswords_data();
    void failuresAreLoggedWithoutPasswords();

private:
    // A member rather than a local of initTestCase, so that the fixture lives on through the tests
    // that follow.
    std::unique_ptr<KeyPhraseFixture> keyPhrase;
};

void TestCommsBase::initTestCase()
{
    keyPhrase = std::make_unique<KeyPhraseFixture>(TestPhrase);
}

// The reply type is 1 for XML and 2 for chunked data. Rows that fail or wait give 0 and empty
// data, which the test does not compare.
void TestCommsBase::framesRepliesSplitAtAnyByte_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<Result>("result");
    QTest::addColumn<int>("replyType");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("fileName");

    const QByteArray ok = "<status.cgi><success value=\"1\"/></status.cgi>";
    QTest::newRow("xml") << "status.cgi?" << Xml(ok) << Framed << 1 << ok << "";
    QTest::newRow("xml: raw & and entities escaped")
        << "status.cgi?" << Xml("<status.cgi>a&b &lt;</status.cgi>") << Framed << 1
        << QByteArray("<status.cgi>a&amp;b &amp;lt;</status.cgi>") << "";
    // Bytes after the closing element belong to no command, so the start of another reply in the
    // same fragment must not reach the data.
    QTest::newRow("xml: prolog kept, bytes after the end dropped")
        << "status.cgi?x=1" << Xml("<?xml version=\"1.0\"?>\n" + ok + "\r\nHTTP/1.1 200 OK")
        << Framed << 1 << "<?xml version=\"1.0\"?>\n" + ok << "";
    // The content type argument carries a second header line. The body is still read up to its
    // closing element and not as chunks.
    QTest::newRow("xml wins over chunked")
        << "status.cgi?" << Xml(ok, "text/xml\r\nTransfer-Encoding: chunked") << Framed << 1 << ok
        << "";
    // mid(17) takes off the status line and its CR LF. The first header ends without saying how
    // the body is framed, so what follows its blank line is read as more header until a line names
    // text/xml.
    QTest::newRow("xml after a header naming neither")
        << "status.cgi?"
        << "HTTP/1.1 200 OK\r\nX-Wait: 1\r\n\r\n" + Xml(ok).mid(17) << Framed << 1 << ok << "";
    // The reply is complete at the line "0". The CR LF that ChunksOf adds after it finds no
    // command waiting and is dropped.
    QTest::newRow("chunked without the final CR LF")
        << "log.cgi?downloadSDCard" << Chunked("5\r\nhello\r\n0\r\n") << Framed << 2
        << QByteArray("hello") << "";
    // Chunks of 4 put the first CR at the end of one chunk and its LF at the start of the next, so
    // line ends in the data must survive chunk borders.
    QTest::newRow("chunked with a file name")
        << "FR.cgi?P=x"
        << Chunked(ChunksOf("a,b\r\n1,2\r\n", 4),
                   "Content-Disposition: attachment; filename=test.csv\r\n")
        << Framed << 2 << QByteArray("a,b\r\n1,2\r\n") << "test.csv";
    // The length 24 is given because a bare literal would end at the NUL: 17 bytes up to "a.csv",
    // the NUL, 4 of "junk" and the CR LF. The header is called X, so the name is found without
    // Content-Disposition.
    QTest::newRow("file name stops at NUL")
        << "FR.cgi?P=x"
        << Chunked("3\r\nabc\r\n0\r\n", QByteArray("X: filename=a.csv\0junk\r\n", 24)) << Framed
        << 2 << QByteArray("abc") << "a.csv";
    // The sizes are hex: a is 10 and B is 11, which makes 21 bytes of data.
    QTest::newRow("chunk sizes in either case, with spaces")
        << "FR.cgi?P=x" << Chunked("a\r\n0123456789\r\n B \r\n0123456789A\r\n0\r\n") << Framed << 2
        << QByteArray("01234567890123456789A") << "";

    QByteArray plain;
    for (int i = 0; i < 200; ++i)
        plain.append(char('A' + i % 26));
    QByteArray cipher;
    QVERIFY(Kestrova::EncryptChunks(plain, cipher, TestPhrase));
    // Were the cipher to hand back its input, the row below would pass without anything being
    // deciphered.
    QVERIFY(cipher != plain);
    QTest::newRow("enciphered chunked")
        << "log.cgi?downloadSDCard" << Chunked(ChunksOf(cipher, 64), "Content-Type: encrypted\r\n")
        << Framed << 2 << plain << "";

    // From here on the chunk format itself is broken or the size too large. More bytes could not
    // mend that, so the sender is told at once instead of after the time-out.
    QTest::newRow("size line not a number")
        << "FR.cgi?P=x" << Chunked("zz\r\nabc\r\n0\r\n") << FailsAtOnce << 0 << QByteArray() << "";
    QTest::newRow("negative size") << "FR.cgi?P=x" << Chunked("-5\r\nhello\r\n0\r\n") << FailsAtOnce
                                   << 0 << QByteArray() << "";
    // HTTP allows chunk extensions, but here a size line may hold nothing beyond the number and
    // blanks.
    QTest::newRow("chunk extension") << "FR.cgi?P=x" << Chunked("5;x=y\r\nhello\r\n0\r\n")
                                     << FailsAtOnce << 0 << QByteArray() << "";
    QTest::newRow("no CR LF after chunk data")
        << "FR.cgi?P=x" << Chunked("5\r\nhelloXY0\r\n") << FailsAtOnce << 0 << QByteArray() << "";
    // Hex 4000001 is 67108865, one byte more than 64 MiB. The announced size decides, long before
    // that much data could arrive.
    QTest::newRow("chunk above the ceiling")
        << "FR.cgi?P=x" << Chunked("4000001\r\nhello") << TooLarge << 0 << QByteArray() << "";
    // Seventeen hex digits make 2 to the power of 64. A number that overflows has to count as too
    // large, not as a line that holds no number.
    QTest::newRow("size beyond 64 bits") << "FR.cgi?P=x" << Chunked("10000000000000000\r\nhello")
                                         << TooLarge << 0 << QByteArray() << "";
    // Eighty digits and no CR LF: the link gives up on a size line this long instead of waiting
    // for its end.
    QTest::newRow("size line without end")
        << "FR.cgi?P=x" << Chunked(QByteArray(80, '0')) << FailsAtOnce << 0 << QByteArray() << "";

    // To the framing the rows below are not errors, just bytes that complete nothing, so the
    // command stays in flight until its time-out. A status other than 200 is such a case even with
    // a whole body behind it.
    QTest::newRow("other status") << "status.cgi?"
                                  << "HTTP/1.1 404 Not Found\r\nContent-Type: text/xml\r\n\r\n" + ok
                                  << Waits << 0 << QByteArray() << "";
    QTest::newRow("upper-case content type")
        << "status.cgi?" << Xml(ok, "TEXT/XML") << Waits << 0 << QByteArray() << "";
    // The reply closes status.cgi while the link looks for the end of config.cgi. The same rule
    // lets a re-align request of another CGI pass over a late reply.
    QTest::newRow("end element of another cgi")
        << "config.cgi?" << Xml(ok) << Waits << 0 << QByteArray() << "";
    QTest::newRow("chunked data stops before the last chunk")
        << "FR.cgi?P=x" << Chunked("5\r\nhello\r\n") << Waits << 0 << QByteArray() << "";
}

// A wire of n bytes gives n + 1 feeds: the whole, n - 1 cuts in two, and the single bytes. The
// result must be the same for each, since a network read can end anywhere, even between CR and LF.
void TestCommsBase::framesRepliesSplitAtAnyByte()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, wire);
    QFETCH(Result, result);
    QFETCH(int, replyType);
    QFETCH(QByteArray, data);
    QFETCH(QString, fileName);

    // Whole, cut in two at every byte, and one byte at a time.
    QList<QList<QByteArray>> feeds;
    feeds << QList<QByteArray>{wire};
    for (int cut = 1; cut < wire.size(); ++cut)
        feeds << QList<QByteArray>{wire.left(cut), wire.mid(cut)};
    QList<QByteArray> bytes;
    for (const char c : wire)
        bytes << QByteArray(1, c);
    feeds << bytes;

    // A new link for each feed, so nothing buffered under one way of cutting can help or spoil the
    // next.
    for (const QList<QByteArray> &fragments : feeds) {
        FakeLink link;
        link.OpenConnection();
        const auto outcome = Send(link, command);
        for (const QByteArray &fragment : fragments)
            link.Feed(fragment);

        // The size of the first fragment tells which feed failed: the full length, the place of
        // the cut, or 1.
        const QByteArray where = "fragments of " + QByteArray::number(fragments.first().size());
        if (result == Waits) {
            QVERIFY2(outcome->calls == 0 && link.IsBusy(), where);
            continue;
        }
        // Bytes fed after a failure must not bring a second callback, and the link must be free
        // again.
        QVERIFY2(outcome->calls == 1 && !link.IsBusy(), where);
        const TCommsReply &reply = outcome->reply;
        if (result == FailsAtOnce || result == TooLarge) {
            QVERIFY(!reply.Success());
            QCOMPARE(reply.ErrorCode(), result == TooLarge ? 11 : 10);
            QCOMPARE(reply.ErrorString(),
                     result == TooLarge ? QStringLiteral("Reply larger than 64 MiB")
                                        : QStringLiteral("Failed to receive a complete reply"));
            continue;
        }
        QVERIFY2(reply.Success(), where);
        QCOMPARE(reply.ErrorCode(), 0);
        QCOMPARE(reply.ReplyType(), replyType);
        QCOMPARE(reply.Data(), data);
        QCOMPARE(reply.FileName(), fileName);
        QCOMPARE(reply.Encrypted(), wire.contains("encrypted"));
        QCOMPARE(reply.Command().Text(), command);
    }
}

void TestCommsBase::replyCeilingsFailTheReply_data()
{
    QTest::addColumn<QList<QByteArray>>("fragments");
    QTest::addColumn<bool>("fails");

    // The ceiling is 1000 bytes here: what a reply becomes, every byte received while it is
    // unfinished, and what escaping its "&" will add.
    const QByteArray head = Xml("<status.cgi>");
    // The first two fragments make 679 bytes, still allowed; the third goes past 1000 with no
    // closing element seen.
    QTest::newRow("xml body past the ceiling")
        << QList<QByteArray>{head, QByteArray(600, 'x'), QByteArray(600, 'x')} << true;
    QTest::newRow("no header within the ceiling")
        << QList<QByteArray>{QByteArray(1001, 'H')} << true;
    // Each header is 25 bytes and complete, but names no framing. Forty make exactly 1000, so
    // header bytes must go on counting after they have been read past.
    QTest::newRow("endless headers")
        << QVector<QByteArray>(100, "HTTP/1.1 200 OK\r\nX: y\r\n\r\n").toList() << true;
    // Just 279 bytes are received, but escaping adds 4 for each &, so the body would become 12 +
    // 200 * 5 = 1012.
    QTest::newRow("ampersands past the ceiling once escaped")
        << QList<QByteArray>{head, QByteArray(100, '&'), QByteArray(100, '&')} << true;
    // Complete at its first read, so the ceiling must be checked for finished replies too: 12 +
    // 1000 + 13 = 1025.
    QTest::newRow("whole reply past the ceiling once escaped")
        << QList<QByteArray>{head + QByteArray(200, '&') + "</status.cgi>"} << true;
    // 12 + 195 * 5 + 13 = 1000, which is still allowed. The 67 header bytes do not count against a
    // finished reply; with them it would be 1067.
    QTest::newRow("whole reply at the ceiling once escaped")
        << QList<QByteArray>{head + QByteArray(195, '&') + "</status.cgi>"} << false;
    QTest::newRow("chunk above the ceiling") << QList<QByteArray>{Chunked("3E9\r\n")} << true;
    // Hex 190 is 400 and C9 is 201, so the data would be 1001 bytes. The wire has come to just 865
    // by then, so it is the announced size that fails.
    QTest::newRow("chunks adding up past the ceiling")
        << QList<QByteArray>{Chunked(""), "190\r\n" + QByteArray(400, 'a') + "\r\n",
                             "190\r\n" + QByteArray(400, 'b') + "\r\n", "C9\r\n"}
        << true;
}

void TestCommsBase::replyCeilingsFailTheReply()
{
    QFETCH(QList<QByteArray>, fragments);
    QFETCH(bool, fails);

    FakeLink link;
    link.SetReplyLimit(1000);
    link.OpenConnection();
    // The command has to suit the framing: chunked data goes to one marked as accepting file data.
    // The chunked rows keep their header in the first fragment for this check.
    const bool file = fragments.first().contains("chunked");
    const auto outcome
        = Send(link, file ? QStringLiteral("FR.cgi?P=x") : QStringLiteral("status.cgi?"));
    for (const QByteArray &fragment : fragments) {
        if (outcome->calls > 0)
            break;
        link.Feed(fragment);
    }
    QCOMPARE(outcome->calls, 1);
    if (!fails) {
        QVERIFY(outcome->reply.Success());
        QCOMPARE(outcome->reply.Data().size(), 1000);
        return;
    }
    QCOMPARE(outcome->reply.ErrorCode(), 11);
    // The text names the limit in force, in bytes here, where the default one reads 64 MiB.
    QCOMPARE(outcome->reply.ErrorString(), QStringLiteral("Reply larger than 1000 bytes"));
    QVERIFY(outcome->reply.Data().isEmpty());
}

// The chunks are well formed and complete, so it is the deciphering that fails. The sender gets
// code 10, as for a broken reply, and none of the enciphered bytes.
void TestCommsBase::encryptedReplyThatCannotBeDecipheredFails()
{
    // A phrase the cipher refuses: nothing can be deciphered with it.
    KeyPhraseFixture shortPhrase(QStringLiteral("too short"));
    FakeLink link;
    link.OpenConnection();
    const auto outcome = Send(link, QStringLiteral("log.cgi?downloadSDCard"));
    link.Feed(Chunked(ChunksOf(QByteArray(64, 'z'), 32), "Content-Type: encrypted\r\n"));
    QCOMPARE(outcome->calls, 1);
    QVERIFY(!outcome->reply.Success());
    QCOMPARE(outcome->reply.ErrorCode(), 10);
    QVERIFY(outcome->reply.Data().isEmpty());
}

// The writes column counts sends of the command itself: retries + 1, with a negative count taken
// as 0. Re-align requests are not in it.
void TestCommsBase::silentAttemptsAreSentAgainThenFail_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("closeOnFailure");
    QTest::addColumn<QByteArray>("kioskSays");
    // What the kiosk sends of its reply only once its time-out has passed.
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<int>("writes");

    QTest::newRow("silence, no retries") << 0 << false << QByteArray() << QByteArray() << 1;
    QTest::newRow("negative retries still send once")
        << -3 << false << QByteArray() << QByteArray() << 1;
    QTest::newRow("silence, two retries") << 2 << false << QByteArray() << QByteArray() << 3;
    QTest::newRow("silence, link closed after") << 2 << true << QByteArray() << QByteArray() << 3;
    QTest::newRow("404 counts as silence")
        << 1 << false << QByteArray("HTTP/1.1 404 Not Found\r\n\r\n") << QByteArray() << 2;
    // The rest arrives after the time-out, ahead of the re-align answer. It would close
    // status.cgi, yet must not be taken as the reply to the attempt that follows.
    QTest::newRow("half a reply counts as silence")
        << 1 << false << Xml("<status.cgi><success") << QByteArray(" value=\"1\"/></status.cgi>")
        << 2;
}

void TestCommsBase::silentAttemptsAreSentAgainThenFail()
{
    QFETCH(int, retries);
    QFETCH(bool, closeOnFailure);
    QFETCH(QByteArray, kioskSays);
    QFETCH(QByteArray, rest);
    QFETCH(int, writes);

    FakeLink link;
    link.timeout = 60;
    link.OpenConnection();
    QSignalSpy disconnected(&link, &TCommsBase::Disconnected);
    // Each write gets the kiosk's answer once; a re-send starts its reply afresh.
    int answered = 0;
    QTimer feeder;
    connect(&feeder, &QTimer::timeout, &link, [&] {
        // Subtracting the markers keeps a re-align request from triggering a feed, and answered
        // limits each attempt to one.
        if (!kioskSays.isEmpty() && answered < link.written.size() - link.markers.size()) {
            ++answered;
            link.Feed(kioskSays);
            // Kept until the next re-align request, whose answer WriteCommand feeds with this in
            // front.
            link.unfinished = rest;
        }
    });
    feeder.start(5);
    const auto outcome = Send(link, QStringLiteral("status.cgi?"), retries, closeOnFailure);

    // Spins the event loop, on which the feeder and the re-align answers depend. Three attempts of
    // 60 ms need about 180 of the 5000 allowed.
    QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 5000);
    QCOMPARE(outcome->reply.ErrorCode(), 6);
    QCOMPARE(outcome->reply.ErrorString(), QStringLiteral("Failed to send command"));
    // Each re-send goes out once the link is re-aligned, by a request of another CGI.
    QStringList expected;
    // Three writes make status, diagnostics, status, diagnostics, status: the first send needs no
    // re-aligning and none follows the last attempt.
    for (int i = 0; i < writes; ++i)
        expected << (i > 0 ? QStringList{QStringLiteral("diagnostics.cgi?"),
                                         QStringLiteral("status.cgi?")}
                           : QStringList{QStringLiteral("status.cgi?")});
    QCOMPARE(link.written, expected);
    QCOMPARE(disconnected.count(), closeOnFailure ? 1 : 0);
    QCOMPARE(link.IsConnected(), !closeOnFailure);
}

// The time-out measures silence between bytes, not the length of the reply. With no retries, a
// time-out counted from the send would fail this command after 400 ms.
void TestCommsBase::replyTricklingInNeverTimesOut()
{
    FakeLink link;
    link.timeout = 400;
    link.OpenConnection();
    const QByteArray wire = Xml("<status.cgi><success value=\"1\"/></status.cgi>");
    const auto outcome = Send(link, QStringLiteral("status.cgi?"));

    // Eight fragments 100 ms apart: twice the time-out in all, never a quarter of it between two.
    const int pieces = 8;
    // Rounded up so that eight pieces cover the wire: its 112 bytes give (112 + 7) / 8 = 14 each.
    // Rounding down could leave a ninth piece.
    const int size = (wire.size() + pieces - 1) / pieces;
    int fed = 0;
    QTimer feeder;
    connect(&feeder, &QTimer::timeout, &link, [&] {
        if (fed * size < wire.size())
            link.Feed(wire.mid(fed++ * size, size));
    });
    feeder.start(100);
    QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 5000);
    QVERIFY(outcome->reply.Success());
    QCOMPARE(link.written.size(), 1);
}

// Each refusal calls back inside SendCommand, so the checks need no wait.
void TestCommsBase::refusesCommandsItCannotSendAtOnce()
{
    FakeLink link;
    const auto closed = Send(link, QStringLiteral("status.cgi?"));
    QCOMPARE(closed->calls, 1);
    QCOMPARE(closed->reply.ErrorCode(), 7);
    QCOMPARE(closed->reply.ErrorString(), QStringLiteral("Device not connected"));

    link.OpenConnection();
    const auto invalid = Send(link, QStringLiteral("status"));
    QCOMPARE(invalid->calls, 1);
    QCOMPARE(invalid->reply.ErrorCode(), 8);
    QCOMPARE(invalid->reply.ErrorString(), QStringLiteral("Command Invalid"));

    // Made while the longer limit held, sent after it was dropped: a value that must arrive
    // whole is not cut.
    link.SetExtendedLength(true);
    // Encoded, the text is 94 characters: 9 for "FR.cgi?P=", 25 for the folders and 60 for the
    // name. That fits 507, so the command is valid when made, but not the 63 in force when it is
    // sent.
    TCommsCommand path(&link, QStringLiteral("FR.cgi"));
    path.AddWholeArgument(QStringLiteral("P"),
                          QStringLiteral("sd:/SVCLOGS/2021/") + QString(60, QLatin1Char('x')),
                          true);
    QVERIFY(path.IsValid());
    link.SetExtendedLength(false);
    auto outcome = std::make_shared<Outcome>();
    link.SendCommand(path, [outcome](TCommsReply reply) {
        ++outcome->calls;
        outcome->reply = reply;
    });
    QCOMPARE(outcome->calls, 1);
    QCOMPARE(outcome->reply.ErrorCode(), 8);
    // None of the three refused commands reached the wire, and none holds the link.
    QVERIFY(link.written.isEmpty());
    QVERIFY(!link.IsBusy());
}

// The second command is neither written nor queued; its sender has to try again, while the first
// still gets its own reply.
void TestCommsBase::commandInFlightSurvivesASecondSend()
{
    FakeLink link;
    link.OpenConnection();
    const auto first = Send(link, QStringLiteral("status.cgi?"));
    const auto second = Send(link, QStringLiteral("diagnostics.cgi?"));
    QCOMPARE(second->calls, 1);
    QCOMPARE(second->reply.ErrorCode(), 5);
    QCOMPARE(second->reply.ErrorString(), QStringLiteral("Command already in progress"));
    QCOMPARE(first->calls, 0);
    QVERIFY(link.IsBusy());

    link.Feed(Xml("<status.cgi><success value=\"1\"/></status.cgi>"));
    QCOMPARE(first->calls, 1);
    QVERIFY(first->reply.Success());
    QCOMPARE(link.written, QStringList{QStringLiteral("status.cgi?")});
}

// The counterpart of a value that must go whole: "messages.cgi?m=" and 100 letters make 115
// characters, and the text is cut to 63, leaving 48 letters.
void TestCommsBase::commandTextIsCutToTheLimitWhenSent()
{
    FakeLink link;
    link.OpenConnection();
    link.SetExtendedLength(true);
    TCommsCommand command(&link, QStringLiteral("messages.cgi?"));
    command.AddArgument(QStringLiteral("m"), QString(100, QLatin1Char('a')), true);
    link.SetExtendedLength(false);
    const auto outcome = std::make_shared<Outcome>();
    link.SendCommand(command, [outcome](TCommsReply reply) { outcome->reply = reply; });
    QCOMPARE(link.written, QStringList{command.Text().left(63)});
    // The reply names the command as it went out.
    link.Feed(Xml("<messages.cgi><success value=\"1\"/></messages.cgi>"));
    QCOMPARE(outcome->reply.Command().Text(), command.Text().left(63));
    QCOMPARE(outcome->reply.Command().Retries(), 0);
}

// The sender hears of the loss first, so a listener to Disconnected finds its command already
// settled. The half reply fed before closing must not change that.
void TestCommsBase::closingFailsTheCommandBeforeDisconnected()
{
    FakeLink link;
    link.OpenConnection();
    QStringList events;
    connect(&link, &TCommsBase::Disconnected, &link,
            [&] { events << QStringLiteral("Disconnected"); });
    TCommsCommand command(&link, QStringLiteral("status.cgi"));
    link.SendCommand(command, [&](TCommsReply reply) { events << reply.ErrorString(); });
    link.Feed(Xml("<status.cgi>"));
    link.CloseConnection();
    QCOMPARE(events,
             (QStringList{QStringLiteral("Lost connection"), QStringLiteral("Disconnected")}));
    QVERIFY(!link.IsConnected());
    QVERIFY(!link.IsBusy());
}

// The link has to be free before it calls back, or the inner send would be refused as already in
// progress.
void TestCommsBase::callbackMaySendTheNextCommandAtOnce()
{
    FakeLink link;
    link.OpenConnection();
    auto second = std::make_shared<Outcome>();
    TCommsCommand first(&link, QStringLiteral("status.cgi"));
    link.SendCommand(first, [&](TCommsReply) {
        link.SendCommand(TCommsCommand(&link, QStringLiteral("diagnostics.cgi")),
                         [second](TCommsReply reply) {
                             ++second->calls;
                             second->reply = reply;
                         });
    });
    // The rest of the first reply's fragment is not the second's.
    link.Feed(Xml("<status.cgi><success value=\"1\"/></status.cgi>")
              + Xml("<diagnostics.cgi></diagnostics.cgi>"));
    QCOMPARE(link.written,
             (QStringList{QStringLiteral("status.cgi?"), QStringLiteral("diagnostics.cgi?")}));
    // The reply that came along with the first was fed before the second command could be answered
    // by the kiosk, so it is dropped and the command goes on waiting.
    QCOMPARE(second->calls, 0);
    QVERIFY(link.IsBusy());
    link.Feed(Xml("<diagnostics.cgi><success value=\"1\"/></diagnostics.cgi>"));
    QCOMPARE(second->calls, 1);
    QVERIFY(second->reply.Success());
}

// The link must count as lost before it fails the command, or the inner send would be accepted on
// a closing link and leave it busy. The inner answer comes within the outer callback, hence its
// place before Disconnected.
void TestCommsBase::callbackSendingOnALostLinkIsAnsweredAtOnce()
{
    FakeLink link;
    link.OpenConnection();
    QStringList events;
    connect(&link, &TCommsBase::Disconnected, &link,
            [&] { events << QStringLiteral("Disconnected"); });
    link.SendCommand(TCommsCommand(&link, QStringLiteral("status.cgi")), [&](TCommsReply reply) {
        events << reply.ErrorString();
        link.SendCommand(TCommsCommand(&link, QStringLiteral("status.cgi")),
                         [&](TCommsReply again) { events << again.ErrorString(); });
    });
    link.CloseConnection();
    QCOMPARE(events,
             (QStringList{QStringLiteral("Lost connection"), QStringLiteral("Device not connected"),
                          QStringLiteral("Disconnected")}));
    QVERIFY(!link.IsBusy());
    QCOMPARE(link.written.size(), 1);
}

// A whole reply fed before the send must leave nothing buffered, or it would answer the command at
// once. The later fragment without a header must not end up in the data either.
void TestCommsBase::bytesWithoutACommandAreDropped()
{
    FakeLink link;
    link.OpenConnection();
    link.Feed(Xml("<status.cgi><success value=\"1\"/></status.cgi>"));
    const auto outcome = Send(link, QStringLiteral("status.cgi"));
    link.Feed("<status.cgi>");
    QCOMPARE(outcome->calls, 0);
    link.Feed(Xml("<status.cgi>ok</status.cgi>"));
    QCOMPARE(outcome->calls, 1);
    QVERIFY(outcome->reply.Success());
    QCOMPARE(outcome->reply.Data(), QByteArray("<status.cgi>ok</status.cgi>"));
}

namespace {
// At namespace scope because a Qt message handler is a plain function pointer and cannot capture.
QStringList logged;
void Capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged << message;
}
} // namespace

// The hidden text may be in no logged line and the shown text must be in each; an empty hidden
// turns the first check off.
void TestCommsBase::failuresAreLoggedWithoutPasswords_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("shown");
    QTest::newRow("password") << "login.cgi?hashed&password=48213"
                              << "48213"
                              << "login.cgi?hashed&password=***";
    // Escapes such as "%2F" are text, not places for the other parts of the line.
    QTest::newRow("escapes") << "FR.cgi?P=sd%3A%2FIMAGES%2FIM000001.JPG"
                             << ""
                             << "FR.cgi?P=sd%3A%2FIMAGES%2FIM000001.JPG failed";
}

void TestCommsBase::failuresAreLoggedWithoutPasswords()
{
    QFETCH(QString, command);
    QFETCH(QString, hidden);
    QFETCH(QString, shown);
    FakeLink link;
    link.timeout = 20;
    link.OpenConnection();
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(Capture);
    const auto outcome = Send(link, command);
    QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 5000);
    qInstallMessageHandler(previous);

    QCOMPARE(outcome->reply.ErrorCode(), 6);
    QVERIFY(!logged.isEmpty());
    // Each captured line is held to this, so a message logged meanwhile that does not name the
    // command fails the test as well.
    for (const QString &line : qAsConst(logged)) {
        if (!hidden.isEmpty())
            QVERIFY2(!line.contains(hidden), qPrintable(line));
        QVERIFY2(line.contains(shown), qPrintable(line));
    }
}

// Provides the event loop that the timers need, without a GUI. The moc file is included after it
// because the Q_OBJECT class is defined in this source.
QTEST_GUILESS_MAIN(TestCommsBase)
#include "tst_commsbase.moc"
