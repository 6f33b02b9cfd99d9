// A kiosk that floods the link: each reply is streamed from the test over loopback TCP to a
// child process that runs the request, so that the child's peak resident memory measures what
// the program holds for it. Every flood must end with its error while the child stays within
// 200 MiB of what it held before the request.

#include "comms/TCommsAPI.h"
#include "records/TLogImage.h"
#include "records/TLogRow.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Kestrova;

namespace {

constexpr qint64 MiB = qint64(1) << 20;
constexpr qint64 MemoryBound = 200 * MiB;
const char *const ChildFlag = "--hostile-child";

// --- the child: the program's side ----------------------------------------------------------

qint64 PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// What the process holds now; the peak so far may lie above it.
qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

void PrintMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::printf("log %s\n", qPrintable(message));
    std::fflush(stdout);
}

// Sends one request of the given kind to the kiosk at the port and prints what the program held
// before it and at most, and how the request ended.
int RunChild(int argc, char *argv[])
{
    // A process starts with the peak of the one that started it, the test with its floods: the
    // work runs in a process forked from this fresh one, whose peak is its own.
    const pid_t worker = fork();
    if (worker < 0)
        return 3;
    if (worker > 0) {
        int status = 0;
        waitpid(worker, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
    }

    QGuiApplication app(argc, argv);
    qInstallMessageHandler(PrintMessage);
    const QString kind = QString::fromLatin1(argv[2]);
    TCommsAPI api;
    TCommsManagerSettings link;
    link.SetLinkType(TCommsManagerSettings::LinkEthernet);
    link.SetHostAndPort(QStringLiteral("127.0.0.1:") + QString::fromLatin1(argv[3]));
    if (!api.SetConfig(link) || !api.OpenConnectionBlocking())
        return 2;

    std::printf("idle %lld\n", ResidentBytes());
    TCommsManagerResult result;
    if (kind == QLatin1String("photo")) {
        TLogRow row;
        row.SetColumn(TLogRow::ImageName1Column, QStringLiteral("IM000001.JPG"));
        result = api.DownloadRowImages(row);
        std::printf("image %d\n", row.ImageSlot(0).IsValid() ? 1 : 0);
    } else if (kind == QLatin1String("file")) {
        result = api.FileRead(QStringLiteral("sd:/SVCLOGS/2021/2021_45.CSV"), 0);
    } else {
        result = api.SendCommandBlocking(api.MakeCommand(QStringLiteral("status.cgi")));
    }
    std::printf("peak %lld\n", PeakResidentBytes());
    std::printf("success %d\n", result.Success() ? 1 : 0);
    std::printf("error %s\n", qPrintable(result.ErrorString()));
    std::fflush(stdout);
    return 0;
}

// --- the test: the kiosk's side -------------------------------------------------------------

// Writes to the connection; false once the program has gone.
using TSink = std::function<bool(const QByteArray &)>;
// Streams one reply into the sink, piece by piece, never holding it whole.
using TFlood = std::function<void(const TSink &)>;

// One loopback connection, served from a thread of its own: it reads the request, then streams
// the flood until it ends or the program closes the connection.
class tFloodKiosk
{
public:
    explicit tFloodKiosk(TFlood flood) : flood(std::move(flood))
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || listen(listener, 1) != 0
            || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        server = std::thread([this] { Serve(); });
    }
    ~tFloodKiosk()
    {
        stop = true;
        if (server.joinable())
            server.join();
        close(listener);
    }

    quint16 Port() const { return port; }

private:
    void Serve()
    {
        pollfd waiting{listener, POLLIN, 0};
        while (!stop && poll(&waiting, 1, 100) == 0) {
        }
        if (stop)
            return;
        const int connection = accept(listener, nullptr, nullptr);
        if (connection < 0)
            return;
        // The open, then the request: everything up to the blank line that ends it.
        QByteArray request;
        char bytes[4096];
        while (!stop && !request.contains("\r\n\r\n")) {
            pollfd readable{connection, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0)
                continue;
            const ssize_t got = recv(connection, bytes, sizeof bytes, 0);
            if (got <= 0)
                break;
            request.append(bytes, int(got));
        }
        if (request.contains("\r\n\r\n")) {
            flood([this, connection](const QByteArray &piece) {
                for (qint64 at = 0; at < piece.size() && !stop;) {
                    const ssize_t sent = send(connection, piece.constData() + at,
                                              size_t(piece.size() - at), MSG_NOSIGNAL);
                    if (sent <= 0)
                        return false;
                    at += sent;
                }
                return !stop;
            });
        }
        close(connection);
    }

    TFlood flood;
    int listener = -1;
    quint16 port = 0;
    std::atomic<bool> stop{false};
    std::thread server;
};

const QByteArray XmlHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";
const QByteArray ChunkedHeader = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
constexpr int Block = 64 * 1024;

// An XML reply whose body repeats one byte, total bytes long, without its end element.
TFlood XmlOf(char byte, qint64 total)
{
    return [byte, total](const TSink &sink) {
        if (!sink(XmlHeader + "<status.cgi>"))
            return;
        const QByteArray block(Block, byte);
        for (qint64 sent = 0; sent < total; sent += Block) {
            if (!sink(block))
                return;
        }
    };
}

// Chunked data that never ends.
TFlood EndlessChunks()
{
    return [](const TSink &sink) {
        if (!sink(ChunkedHeader))
            return;
        const QByteArray chunk
            = QByteArray::number(Block, 16) + "\r\n" + QByteArray(Block, 'L') + "\r\n";
        while (sink(chunk)) {
        }
    };
}

// A JPEG photo of exactly total bytes, chunked: a small picture whose start is followed by
// application segments that a decoder skips.
TFlood PhotoOf(qint64 total)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    return [jpeg, total](const TSink &sink) {
        const auto chunk = [&sink](const QByteArray &data) {
            return sink(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
        };
        if (!sink(ChunkedHeader) || !chunk(jpeg.left(2)))
            return;
        constexpr qint64 Largest = 65537; // marker, length, and the most a length allows
        for (qint64 padding = total - jpeg.size(); padding > 0;) {
            qint64 segment = std::min(padding, Largest);
            if (padding - segment > 0 && padding - segment < 4)
                segment -= 4;
            const quint16 length = quint16(segment - 2);
            QByteArray bytes(int(segment), '\0');
            bytes[0] = char(0xFF);
            bytes[1] = char(0xEF);
            bytes[2] = char(length >> 8);
            bytes[3] = char(length & 0xFF);
            if (!chunk(bytes))
                return;
            padding -= segment;
        }
        if (chunk(jpeg.mid(2)))
            sink("0\r\n\r\n");
    };
}

struct tChildOutcome
{
    qint64 idle = -1;
    qint64 peak = -1;
    bool success = false;
    QString error;
    int image = -1;
    QStringList log;
};

tChildOutcome ParseChild(const QByteArray &output)
{
    tChildOutcome outcome;
    for (const QByteArray &line : output.split('\n')) {
        const int space = line.indexOf(' ');
        const QByteArray key = line.left(space);
        const QString value = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1));
        if (key == "idle")
            outcome.idle = value.toLongLong();
        else if (key == "peak")
            outcome.peak = value.toLongLong();
        else if (key == "success")
            outcome.success = value == QLatin1String("1");
        else if (key == "error")
            outcome.error = value;
        else if (key == "image")
            outcome.image = value.toInt();
        else if (key == "log")
            outcome.log << value;
    }
    return outcome;
}

} // namespace

Q_DECLARE_METATYPE(TFlood)

class TestHostileReplies : public QObject
{
    Q_OBJECT

private slots:
    void floodsEndWithTheirErrorWithinBoundedMemory_data();
    void floodsEndWithTheirErrorWithinBoundedMemory();
};

void TestHostileReplies::floodsEndWithTheirErrorWithinBoundedMemory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<TFlood>("flood");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("logged");

    const QString tooLarge = QStringLiteral("Reply larger than 64 MiB");
    QTest::newRow("endless XML") << "status" << XmlOf('x', 1024 * MiB) << false << tooLarge << -1
                                 << tooLarge;
    // Each "&" becomes "&amp;": the reply is refused at a fifth of the ceiling received.
    QTest::newRow("440 MiB of &") << "status" << XmlOf('&', 440 * MiB) << false << tooLarge << -1
                                  << tooLarge;
    QTest::newRow("endless chunked")
        << "file" << EndlessChunks() << false << tooLarge << -1 << tooLarge;
    // A photo that cannot be kept is skipped like a corrupt one, with its reason in the log.
    QTest::newRow("100 MB photo") << "photo" << PhotoOf(100000000) << true << QString() << 0
                                  << tooLarge;
    QTest::newRow("photo above the photo ceiling")
        << "photo" << PhotoOf(TLogImage::kMaxFileBytes + 1) << true << QString() << 0
        << QStringLiteral("Photo larger than 32 MiB");
    QTest::newRow("photo at the photo ceiling")
        << "photo" << PhotoOf(TLogImage::kMaxFileBytes) << true << QString() << 1 << QString();
}

void TestHostileReplies::floodsEndWithTheirErrorWithinBoundedMemory()
{
    QFETCH(QString, kind);
    QFETCH(TFlood, flood);
    QFETCH(bool, success);
    QFETCH(QString, error);
    QFETCH(int, image);
    QFETCH(QString, logged);

    tFloodKiosk kiosk(flood);
    QVERIFY(kiosk.Port() != 0);
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(ChildFlag), kind, QString::number(kiosk.Port())});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The address checker keeps freed memory aside to catch its reuse; that is no memory of the
    // program's, so the child runs without it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS"))
                           + QStringLiteral(":quarantine_size_mb=0"));
    child.setProcessEnvironment(environment);
    child.start();
    QVERIFY(child.waitForFinished(KestrovaTest::Patient(60000)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    const tChildOutcome outcome = ParseChild(child.readAllStandardOutput());
    QCOMPARE(outcome.success, success);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.image, image);
    if (!logged.isEmpty())
        QVERIFY2(!outcome.log.filter(logged).isEmpty(),
                 qPrintable(outcome.log.join(QLatin1Char('\n'))));
    QVERIFY(outcome.idle > 0);
    const qint64 grown = outcome.peak - outcome.idle;
    QVERIFY2(grown < MemoryBound, qPrintable(QStringLiteral("grew by %1 MiB").arg(grown / MiB)));
    qInfo("grew by %lld MiB from %lld MiB", grown / MiB, outcome.idle / MiB);
}

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], ChildFlag) == 0)
        return RunChild(argc, argv);
    QGuiApplication app(argc, argv);
    TestHostileReplies test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostilereplies.moc"
