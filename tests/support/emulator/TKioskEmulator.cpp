/*
 * Decides what the kiosk answers and keeps the record that callers read. The plain accessors share
 * fields under one mutex, while calls that act on the links run in the emulator's thread and are
 * waited for. When that thread takes up a request it calls Serve, which records it, picks a
 * scripted step, runs a handler unless the step is silent, and returns the bytes to send. The
 * links report connections, written bytes and their state back through NoteConnection, NoteWritten
 * and SetLinkState.
 */
#include "TKioskEmulator.h"

#include "TKioskEmulatorLinks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>

TKioskEmulator::TKioskEmulator()
    : defaultHandler(
        [](const TEmulatorRequest &request) { return TEmulatorAnswer::Success(request.cgi); })
{
    thread.setObjectName(QStringLiteral("kiosk emulator"));
    links = new TKioskEmulatorLinks(*this);
    links->moveToThread(&thread);
    // The thread has to run before Start is invoked, since the blocking call waits for its event
    // loop. Start creates the server and notifiers there, so they belong to that thread, and once
    // it returns IsReady gives the outcome.
    thread.start();
    QMetaObject::invokeMethod(links, "Start", Qt::BlockingQueuedConnection);
}

TKioskEmulator::~TKioskEmulator()
{
    // The links are shut down while their event loop still runs, as sockets and notifiers belong
    // to that thread. Deleting them here has to wait until the thread has ended.
    QMetaObject::invokeMethod(links, "Stop", Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    delete links;
}

bool TKioskEmulator::IsReady() const
{
    QMutexLocker lock(&mutex);
    return error.isEmpty() && tcpPort != 0 && !serialPath.isEmpty();
}

QString TKioskEmulator::ErrorString() const
{
    QMutexLocker lock(&mutex);
    return error;
}

quint16 TKioskEmulator::TcpPort() const
{
    QMutexLocker lock(&mutex);
    return tcpPort;
}

QString TKioskEmulator::SerialPath() const
{
    QMutexLocker lock(&mutex);
    return serialPath;
}

void TKioskEmulator::SetKeyPhrase(const QString &phrase)
{
    QMutexLocker lock(&mutex);
    keyPhrase = phrase;
}

QString TKioskEmulator::KeyPhrase() const
{
    QMutexLocker lock(&mutex);
    return keyPhrase;
}

namespace {

// Serial pairs and TCP connections are numbered separately, so the link is part of the key:
// connection 2 may exist on both.
QPair<int, int> ConnectionOf(const TEmulatorRequest &request)
{
    return {int(request.link), request.connection};
}

// What a kiosk that holds a login per connection serves without one.
bool NeedsNoLogin(const TEmulatorRequest &request)
{
    if (request.cgi == QLatin1String("login.cgi"))
        return true;
    // A poll with an argument is not a plain one, so status.cgi with any argument needs the login.
    return request.arguments.isEmpty()
           && (request.cgi == QLatin1String("status.cgi")
               || request.cgi == QLatin1String("diagnostics.cgi"));
}

} // namespace

void TKioskEmulator::SetLoginPerConnection(bool perConnection)
{
    QMutexLocker lock(&mutex);
    loginPerConnection = perConnection;
}

void TKioskEmulator::GrantLogin(const TEmulatorRequest &request, bool granted)
{
    QMutexLocker lock(&mutex);
    if (granted)
        logins.insert(ConnectionOf(request));
    else
        logins.remove(ConnectionOf(request));
}

void TKioskEmulator::RevokeLogins()
{
    QMutexLocker lock(&mutex);
    logins.clear();
}

int TKioskEmulator::AccessDenials() const
{
    QMutexLocker lock(&mutex);
    return accessDenials;
}

void TKioskEmulator::SetHandler(const QString &cgi, THandler handler)
{
    QMutexLocker lock(&mutex);
    handlers.insert(cgi, std::move(handler));
}

void TKioskEmulator::SetDefaultHandler(THandler handler)
{
    QMutexLocker lock(&mutex);
    defaultHandler = std::move(handler);
}

void TKioskEmulator::Script(const TEmulatorStep &step)
{
    QMutexLocker lock(&mutex);
    script.append(step);
}

void TKioskEmulator::ScriptSilent(int times, const QString &cgi)
{
    for (int i = 0; i < times; ++i)
        Script(TEmulatorStep().For(cgi).Silent());
}

void TKioskEmulator::ClearScript()
{
    QMutexLocker lock(&mutex);
    script.clear();
}

int TKioskEmulator::RequestsSinceSilent() const
{
    QMutexLocker lock(&mutex);
    return requestsSinceSilent;
}

QList<TEmulatorRequest> TKioskEmulator::Requests() const
{
    QMutexLocker lock(&mutex);
    return requests;
}

int TKioskEmulator::RequestCount() const
{
    QMutexLocker lock(&mutex);
    return requests.size();
}

TEmulatorRequest TKioskEmulator::LastRequest() const
{
    QMutexLocker lock(&mutex);
    return requests.isEmpty() ? TEmulatorRequest() : requests.last();
}

void TKioskEmulator::ClearRequests()
{
    QMutexLocker lock(&mutex);
    requests.clear();
}

bool TKioskEmulator::WaitForRequests(int count, int timeoutMs) const
{
    // The count starts afresh after ClearRequests. Events are processed so that program code
    // living in the calling thread can send its requests meanwhile; the short sleep keeps the loop
    // from spinning.
    QDeadlineTimer deadline(timeoutMs);
    while (RequestCount() < count) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

int TKioskEmulator::TcpConnections() const
{
    QMutexLocker lock(&mutex);
    return connections;
}

void TKioskEmulator::DropSerial()
{
    QMetaObject::invokeMethod(links, "DropSerial", Qt::BlockingQueuedConnection);
}

void TKioskEmulator::ReopenSerial()
{
    QMetaObject::invokeMethod(links, "ReopenSerial", Qt::BlockingQueuedConnection);
}

void TKioskEmulator::CloseTcpClients()
{
    QMetaObject::invokeMethod(links, "CloseTcpClients", Qt::BlockingQueuedConnection);
}

void TKioskEmulator::StopListening()
{
    QMetaObject::invokeMethod(links, "StopListening", Qt::BlockingQueuedConnection);
}

void TKioskEmulator::SendSerial(const QByteArray &bytes)
{
    QMetaObject::invokeMethod(links, "SendSerial", Qt::BlockingQueuedConnection,
                              Q_ARG(QByteArray, bytes));
}

int TKioskEmulator::SerialBytesWaiting() const
{
    int waiting = 0;
    QMetaObject::invokeMethod(links, "SerialBytesWaiting", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(int, waiting));
    return waiting;
}

TKioskEmulator::TPlan TKioskEmulator::Serve(const TEmulatorRequest &request)
{
    TPlan plan;
    THandler handler;
    QString phrase;
    {
        QMutexLocker lock(&mutex);
        requests.append(request);
        // The first step that applies wins, and those passed over keep their place. A step marked
        // always stays in the script, so a later one with the same filter is not reached. Once the
        // kiosk is silent for good the script is no longer consulted.
        for (int i = 0; i < script.size() && !silentForGood; ++i) {
            if (script.at(i).AppliesTo(request)) {
                plan.step = script.at(i).always ? script.at(i) : script.takeAt(i);
                silentForGood = plan.step.silentFromHere;
                break;
            }
        }
        // Also true for the request whose step has just begun the silence, so the count starts at
        // 1 with it.
        if (silentForGood) {
            plan.step.silent = true;
            ++requestsSinceSilent;
        }
        // Copied out so that it runs without the mutex: a handler may call GrantLogin, which takes
        // the same non-recursive lock.
        handler = handlers.value(request.cgi, defaultHandler);
        if (loginPerConnection && !NeedsNoLogin(request)
            && !logins.contains(ConnectionOf(request))) {
            ++accessDenials;
            handler = [](const TEmulatorRequest &refused) {
                return TEmulatorAnswer::Failure(refused.cgi, QStringLiteral("Access Denied"));
            };
        }
        phrase = keyPhrase;
    }
    if (!plan.step.silent) {
        // The handler runs even for a replaced answer, so that state it keeps follows the
        // requests the kiosk received.
        const TEmulatorAnswer answer = handler(request);
        plan.wire = (plan.step.replacesAnswer ? plan.step.answer : answer).Wire(phrase);
        // The whole answer counts here, even if the step later cuts it short; writtenBytes follows
        // what went out.
        QMutexLocker lock(&mutex);
        answeredBytes += plan.wire.size();
    }
    // The mutex is free by now, so a directly connected slot may call the accessors. The request
    // was listed before its handler ran, so WaitForRequests can return while the handler is still
    // at work.
    emit RequestReceived();
    return plan;
}

void TKioskEmulator::SetLineRate(int bitsPerSecond)
{
    QMutexLocker lock(&mutex);
    lineRate = bitsPerSecond;
}

int TKioskEmulator::LineRate() const
{
    QMutexLocker lock(&mutex);
    return lineRate;
}

qint64 TKioskEmulator::AnsweredBytes() const
{
    QMutexLocker lock(&mutex);
    return answeredBytes;
}

qint64 TKioskEmulator::WrittenBytes() const
{
    QMutexLocker lock(&mutex);
    return writtenBytes;
}

void TKioskEmulator::NoteWritten(qint64 bytes)
{
    QMutexLocker lock(&mutex);
    writtenBytes += bytes;
}

int TKioskEmulator::NoteConnection()
{
    QMutexLocker lock(&mutex);
    return ++connections;
}

void TKioskEmulator::SetLinkState(quint16 port, const QString &path, const QString &text)
{
    QMutexLocker lock(&mutex);
    // Set under one lock, so that IsReady does not see a new port with an old path.
    tcpPort = port;
    serialPath = path;
    error = text;
}
