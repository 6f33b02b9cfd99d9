/*
 * Turns the bytes of both links into requests and carries the answers back, within the event loop
 * of one thread. Complete requests go through Enqueue into the Line of their connection; ServeNext
 * hands one to the emulator, SendFrom writes the answer in one or more slices, and AnswerDone
 * turns to the next. Timers and handlers can outlast a connection, so a Line is found again by its
 * key and its Endpoint checked with Alive before anything is written.
 */
#include "TKioskEmulatorLinks.h"

#include "TEmulatorRequest.h"
#include "TKioskEmulator.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <utility>

namespace {

// A request larger than this is not one the kiosk would wait for; the emulator drops it.
constexpr int MaxRequestBytes = 64 * 1024;
// An answer at the line's rate goes out a slice at a time, this often.
constexpr int PaceTickMs = 5;

} // namespace

bool TKioskEmulatorLinks::Endpoint::operator==(const Endpoint &other) const
{
    return socket == other.socket && serialPair == other.serialPair;
}

TKioskEmulatorLinks::TKioskEmulatorLinks(TKioskEmulator &owner) : owner(owner) {}

TKioskEmulatorLinks::~TKioskEmulatorLinks() = default;

void TKioskEmulatorLinks::Start()
{
    clock.start();
    server = new QTcpServer(this);
    connect(server, &QTcpServer::newConnection, this, &TKioskEmulatorLinks::OnNewConnection);
    QString error;
    if (!server->listen(QHostAddress::LocalHost, 0))
        error = QStringLiteral("TCP: ") + server->errorString();
    if (!OpenSerial())
        error = QStringLiteral("Serial: ") + pty.ErrorString();
    owner.SetLinkState(server->serverPort(), pty.SlavePath(), error);
}

void TKioskEmulatorLinks::Stop()
{
    CloseTcpClients();
    if (server)
        server->close();
    CloseSerial();
}

bool TKioskEmulatorLinks::OpenSerial()
{
    // Closing and opening both raise the pair number, so the first pair is number 2. The numbers
    // need only differ and not be 0, which marks a TCP endpoint.
    CloseSerial();
    if (!pty.Open())
        return false;
    ++serialPair;
    serialRead = new QSocketNotifier(pty.MasterDescriptor(), QSocketNotifier::Read, this);
    connect(serialRead, &QSocketNotifier::activated, this, &TKioskEmulatorLinks::OnSerialReadable);
    serialWrite = new QSocketNotifier(pty.MasterDescriptor(), QSocketNotifier::Write, this);
    // A terminal with room is writable at once and would keep firing; FlushSerial turns this on
    // only while bytes are left over.
    serialWrite->setEnabled(false);
    connect(serialWrite, &QSocketNotifier::activated, this, &TKioskEmulatorLinks::FlushSerial);
    return true;
}

void TKioskEmulatorLinks::CloseSerial()
{
    delete serialRead;
    delete serialWrite;
    serialRead = serialWrite = nullptr;
    serialInput.clear();
    serialOutput.clear();
    pty.Close();
    // The line is removed under its old number, then the number moves on, so an answer still
    // waiting on a timer fails Alive even after a new pair opens.
    Endpoint closed;
    closed.serialPair = serialPair;
    lines.remove(LineKey(closed));
    ++serialPair;
}

void TKioskEmulatorLinks::DropSerial()
{
    CloseSerial();
    owner.SetLinkState(server ? server->serverPort() : 0, QString(), QString());
}

void TKioskEmulatorLinks::ReopenSerial()
{
    const bool opened = OpenSerial();
    owner.SetLinkState(server ? server->serverPort() : 0, pty.SlavePath(),
                       opened ? QString() : QStringLiteral("Serial: ") + pty.ErrorString());
}

void TKioskEmulatorLinks::CloseTcpClients()
{
    // The maps are emptied before any socket is closed: the disconnected handler then finds no
    // entry and leaves the deletion to the loop below.
    const QList<QTcpSocket *> sockets = tcpInput.keys();
    tcpInput.clear();
    tcpConnections.clear();
    for (auto line = lines.begin(); line != lines.end();) {
        if (line->serial)
            ++line;
        else
            line = lines.erase(line);
    }
    for (QTcpSocket *socket : sockets) {
        socket->disconnectFromHost();
        socket->deleteLater();
    }
}

void TKioskEmulatorLinks::StopListening()
{
    if (server)
        server->close();
}

void TKioskEmulatorLinks::SendSerial(const QByteArray &bytes)
{
    Endpoint endpoint;
    endpoint.serialPair = serialPair;
    // These bytes skip the queue and the line rate, so they can land between two slices of an
    // answer. With the port dropped they are discarded.
    if (Alive(endpoint))
        Write(endpoint, bytes);
}

int TKioskEmulatorLinks::SerialBytesWaiting()
{
    return pty.BytesWaitingForProgram();
}

void TKioskEmulatorLinks::OnNewConnection()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        tcpConnections.insert(socket, owner.NoteConnection());
        tcpInput.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnTcpReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            Endpoint gone;
            gone.connection = tcpConnections.value(socket);
            lines.remove(LineKey(gone));
            tcpConnections.remove(socket);
            if (tcpInput.remove(socket))
                socket->deleteLater();
        });
    }
}

void TKioskEmulatorLinks::OnTcpReadable(QTcpSocket *socket)
{
    if (!tcpInput.contains(socket))
        return;
    QByteArray &input = tcpInput[socket];
    input += socket->readAll();
    for (;;) {
        const int end = input.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        // The four bytes of the blank line stay with the request: for "GET /status.cgi HTTP/1.1"
        // with no headers, end is 24 and 28 bytes are taken.
        const QByteArray request = input.left(end + 4);
        input.remove(0, end + 4);
        Endpoint endpoint;
        endpoint.socket = socket;
        endpoint.connection = tcpConnections.value(socket);
        Enqueue(endpoint, request, false);
        // Serving the request may have dropped this connection, which removes the entry that input
        // refers to.
        if (!tcpInput.contains(socket))
            return;
    }
    if (input.size() > MaxRequestBytes)
        input.clear();
}

void TKioskEmulatorLinks::OnSerialReadable()
{
    char bytes[4096];
    const ssize_t got = ::read(pty.MasterDescriptor(), bytes, sizeof bytes);
    if (got <= 0) {
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // The emulator holds the slave open, so this is not expected; stop listening rather
        // than spin on a hung-up terminal.
        serialRead->setEnabled(false);
        return;
    }
    serialInput.append(bytes, int(got));
    for (;;) {
        const int end = serialInput.indexOf('\n');
        if (end < 0)
            break;
        const QByteArray line = serialInput.left(end + 1);
        serialInput.remove(0, end + 1);
        Endpoint endpoint;
        endpoint.serialPair = serialPair;
        endpoint.connection = int(serialPair);
        Enqueue(endpoint, line, true);
        if (!pty.IsOpen())
            return;
    }
    if (serialInput.size() > MaxRequestBytes)
        serialInput.clear();
}

void TKioskEmulatorLinks::FlushSerial()
{
    while (!serialOutput.isEmpty() && pty.IsOpen()) {
        // GCC 12 under ThreadSanitizer cannot see that a non-empty array has data here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
        const ssize_t put = ::write(pty.MasterDescriptor(), serialOutput.constData(),
                                    size_t(serialOutput.size()));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        if (put < 0) {
            if (errno == EINTR)
                continue;
            // A full terminal, like other errors, ends the loop; what is left waits for the write
            // notifier to call this again.
            break;
        }
        serialOutput.remove(0, int(put));
        owner.NoteWritten(put);
    }
    if (serialWrite)
        serialWrite->setEnabled(!serialOutput.isEmpty());
}

// TCP lines go by connection number rather than socket address, as an address can be reused by a
// later socket.
QString TKioskEmulatorLinks::LineKey(const Endpoint &endpoint)
{
    if (endpoint.serialPair != 0)
        return QStringLiteral("serial %1").arg(endpoint.serialPair);
    return QStringLiteral("tcp %1").arg(endpoint.connection);
}

void TKioskEmulatorLinks::Enqueue(const Endpoint &endpoint, const QByteArray &bytes, bool serial)
{
    const QString key = LineKey(endpoint);
    Line &line = lines[key];
    line.endpoint = endpoint;
    line.serial = serial;
    line.waiting.append(bytes);
    // An answer held back goes out before the kiosk turns to the next request.
    if (line.holding) {
        // The held answer goes out whole, without the slices, rate or drop of its step. Clearing
        // serving lets the new request be served below.
        line.holding = false;
        line.serving = false;
        if (Alive(endpoint))
            Write(endpoint, std::exchange(line.held, QByteArray()));
    }
    if (!line.serving)
        ServeNext(key);
}

void TKioskEmulatorLinks::ServeNext(const QString &key)
{
    // Only a silent step goes round again: its request is used up without an answer and the next
    // waiting one is taken at once.
    for (;;) {
        auto found = lines.find(key);
        if (found == lines.end() || found->serving || found->waiting.isEmpty())
            return;
        const Endpoint endpoint = found->endpoint;
        const bool serial = found->serial;
        const QByteArray bytes = found->waiting.takeFirst();
        // Set before the handler runs, so that a request reaching Enqueue before the answer is out
        // is queued rather than served.
        found->serving = true;
        TEmulatorRequest request
            = serial ? TEmulatorRequest::FromSerialLine(bytes) : TEmulatorRequest::FromHttp(bytes);
        request.connection = endpoint.connection;
        // The handler may block this thread (a test's call during the request); the line may
        // be gone when it returns.
        const TKioskEmulator::TPlan plan = owner.Serve(request);
        found = lines.find(key);
        if (found == lines.end() || !Alive(endpoint))
            return;
        if (plan.step.silent) {
            found->serving = false;
            continue;
        }
        if (plan.step.heldUntilNext) {
            found->holding = true;
            found->held = plan.wire;
            return;
        }
        // The line stays marked as serving during the delay, so later requests wait. The pace is
        // taken when the timer fires, so the delay earns no bytes at the line's rate.
        if (plan.step.delayMs > 0) {
            QTimer::singleShot(plan.step.delayMs, this, [this, key, endpoint, plan] {
                SendFrom(key, endpoint, plan.wire, 0, plan.step, Pace{clock.elapsed(), 0});
            });
        } else {
            SendFrom(key, endpoint, plan.wire, 0, plan.step, Pace{clock.elapsed(), 0});
        }
        return;
    }
}

void TKioskEmulatorLinks::AnswerDone(const QString &key)
{
    const auto found = lines.find(key);
    if (found == lines.end())
        return;
    found->serving = false;
    ServeNext(key);
}

// Writes the next slice from byte at, then sets a timer for the one after, until the answer is out
// or the link is dropped. The smallest limit wins: with no line rate, Trickled(8, 50) and
// PausedAfter(20, 500) give slices of 8, 8 and 4 bytes, then the pause, then 8 again.
void TKioskEmulatorLinks::SendFrom(const QString &key, const Endpoint &endpoint,
                                   const QByteArray &wire, int at, const TEmulatorStep &step,
                                   Pace pace)
{
    if (!Alive(endpoint)) {
        lines.remove(key);
        return;
    }
    int length = step.fragmentBytes > 0 ? step.fragmentBytes : wire.size() - at;
    const int rate = owner.LineRate();
    // At 115200 bits a second, 5 ms allow 5 * 115200 / 10 / 1000 = 57 bytes and 10 ms allow 115,
    // so the second tick sends 58. Counting from the start keeps late timers and rounding from
    // adding up.
    if (rate > 0) {
        // No more than the line could have carried since the answer began (or went on).
        const qint64 due = pace.fromByte + (clock.elapsed() - pace.sinceMs) * rate / 10 / 1000 - at;
        length = int(std::min<qint64>(length, std::max<qint64>(due, 0)));
    }
    if (step.pauseAfterBytes > at)
        length = std::min(length, step.pauseAfterBytes - at);
    // A slice ends exactly at the drop point. With DroppedAfter(0) no byte is sent; with a point
    // beyond the end of the answer, it goes out whole and the link stays.
    if (step.dropAfterBytes >= 0)
        length = std::min(length, step.dropAfterBytes - at);
    length = std::max(0, std::min(length, wire.size() - at));
    if (length > 0)
        Write(endpoint, wire.mid(at, length));
    at += length;
    if (step.dropAfterBytes >= 0 && at >= step.dropAfterBytes) {
        // Removed here because Drop forgets a TCP connection's number, after which the
        // disconnected handler cannot find this line.
        lines.remove(key);
        Drop(endpoint);
        return;
    }
    if (at < wire.size()) {
        int wait = step.fragmentBytes > 0 ? step.fragmentIntervalMs : PaceTickMs;
        // Testing length makes the pause happen once: a later call that sends nothing at the same
        // byte falls back to the usual wait.
        if (length > 0 && at == step.pauseAfterBytes)
            wait = step.pauseMs;
        QTimer::singleShot(wait, this, [this, key, endpoint, wire, at, step, pace, wait] {
            Pace next = pace;
            // The line is idle while the kiosk pauses: its rate counts from where it goes on.
            if (at == step.pauseAfterBytes && wait == step.pauseMs)
                next = Pace{clock.elapsed(), at};
            SendFrom(key, endpoint, wire, at, step, next);
        });
        return;
    }
    AnswerDone(key);
}

bool TKioskEmulatorLinks::Alive(const Endpoint &endpoint) const
{
    if (endpoint.serialPair != 0)
        return pty.IsOpen() && endpoint.serialPair == serialPair;
    // The socket pointer clears itself on deletion, but a dropped socket lives on until the event
    // loop deletes it, so its map entry is checked as well.
    return endpoint.socket && tcpInput.contains(endpoint.socket.data());
}

void TKioskEmulatorLinks::Write(const Endpoint &endpoint, const QByteArray &bytes)
{
    if (endpoint.serialPair != 0) {
        serialOutput += bytes;
        FlushSerial();
    } else {
        endpoint.socket->write(bytes);
        endpoint.socket->flush();
        // A TCP answer counts once it is handed to the socket; serial bytes are counted in
        // FlushSerial as the terminal accepts them.
        owner.NoteWritten(bytes.size());
    }
}

void TKioskEmulatorLinks::Drop(const Endpoint &endpoint)
{
    if (endpoint.serialPair != 0) {
        // Let what was written reach the program before the port goes.
        FlushSerial();
        DropSerial();
        return;
    }
    QTcpSocket *socket = endpoint.socket.data();
    // Forgotten first, so that Alive turns false and the disconnected handler leaves the deletion
    // to this method.
    tcpInput.remove(socket);
    tcpConnections.remove(socket);
    socket->disconnectFromHost();
    socket->deleteLater();
}
