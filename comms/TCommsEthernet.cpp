#include "comms/TCommsEthernet.h"

#include "comms/TCommsManagerSettings.h"
#include "foundation/filesandhosts.h"

#include <QTcpSocket>
#include <QUrl>

#include <utility>

namespace Kestrova {

TCommsEthernet::TCommsEthernet(QObject *parent)
    : TCommsBase(parent),
      hostName(DefaultDeviceAddress()),
      port(TCommsManagerSettings::DefaultPort),
      socket(new QTcpSocket(this)),
      ownsSocket(true)
{
    ConnectSocket();
}

TCommsEthernet::TCommsEthernet(QObject *parent, QTcpSocket *wrapped)
    : TCommsBase(parent),
      hostName(DefaultDeviceAddress()),
      port(TCommsManagerSettings::DefaultPort),
      socket(wrapped),
      ownsSocket(false)
{
    ConnectSocket();
    if (socket->state() == QAbstractSocket::ConnectedState)
        OpenConnectionActualFinished(true);
}

TCommsEthernet::~TCommsEthernet()
{
    // Nothing the socket says on its way out may reach a half-destroyed link.
    disconnect(socket, nullptr, this, nullptr);
    if (ownsSocket) {
        socket->abort();
        delete socket;
    }
}

void TCommsEthernet::ConnectSocket()
{
    resolver = [](const QString &host) { return ResolveHostAddress(host); };
    connect(socket, &QTcpSocket::connected, this, &TCommsEthernet::SocketConnected);
    connect(socket, &QTcpSocket::disconnected, this, &TCommsEthernet::SocketDisconnected);
    connect(socket, &QTcpSocket::readyRead, this, &TCommsEthernet::SocketReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &TCommsEthernet::SocketError);
}

int TCommsEthernet::MaxCommandLength() const
{
    return ExtendedLength() ? 422 : 110;
}

int TCommsEthernet::ReplyTimeout() const
{
    return 5000;
}

void TCommsEthernet::SetHostName(const QString &host, quint16 newPort)
{
    hostName = host;
    port = newPort;
    address = QHostAddress();
}

void TCommsEthernet::SetAddress(const QHostAddress &newAddress, quint16 newPort)
{
    address = newAddress;
    port = newPort;
}

void TCommsEthernet::SetResolver(TResolver newResolver)
{
    resolver = std::move(newResolver);
}

void TCommsEthernet::OpenConnectionActual()
{
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    QHostAddress target = address;
    if (target.isNull() && resolver) {
        const quint64 open = ++opens;
        const QString host = hostName;
        target = resolver(host);
        // The look-up serves this thread's events. A close that came meanwhile has ended this
        // open, and a newer open has taken over; neither may be undone by connecting now.
        if (open != opens || !IsOpening())
            return;
        // A host set meanwhile is resolved at its own open.
        if (host == hostName)
            address = target;
    }
    if (target.isNull())
        emit Error(ErrorUnresolvedHost, QStringLiteral("Unable to resolve hostname"));
    // Even without an address: the socket's failure then leaves the open to its time-out.
    socket->connectToHost(target, port, QIODevice::ReadWrite);
}

void TCommsEthernet::CloseConnectionActual()
{
    const QAbstractSocket::SocketState before = socket->state();
    const bool wasReconnecting = std::exchange(reconnecting, false);
    socket->abort();
    // A connected socket says "disconnected" and so ends the close; one that is still
    // connecting leaves it to the open time-out, unless it is the link's new connection, whose
    // link is open; one already gone has nothing more to say.
    if ((wasReconnecting || before == QAbstractSocket::UnconnectedState)
        && (IsConnected() || IsOpening()))
        CloseConnectionActualFinished();
}

void TCommsEthernet::Realign()
{
    // Whatever the kiosk still owes goes with the old connection. The new one is a new link to
    // the kiosk, to the same peer, and the base logs it in again before anything else.
    reconnecting = true;
    socket->abort();
    if (!reconnecting)
        return;
    socket->connectToHost(peerAddress, peerPort, QIODevice::ReadWrite);
}

void TCommsEthernet::AbortConnection()
{
    socket->abort();
    CloseConnectionActualFinished();
}

QByteArray TCommsEthernet::BuildRequest(const QString &text) const
{
    const QString target = text.startsWith(QLatin1Char('/')) ? text : QLatin1Char('/') + text;
    const QByteArray encoded
        = QUrl(target, QUrl::TolerantMode).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    const QString host = hostName.isEmpty() ? address.toString() : hostName;
    return "GET " + encoded + " HTTP/1.1\r\nHost: " + host.toLatin1()
           + "\r\nConnection: keep-alive\r\nConnection: kvu-keep-alive\r\n\r\n";
}

void TCommsEthernet::WriteCommand(const TCommsCommand &command)
{
    // What waits before the request is no part of its answer.
    socket->readAll();
    socket->flush();
    const QByteArray request = BuildRequest(command.Text());
    if (socket->write(request) < request.size())
        CommandFinishedWithError(ErrorWriteFailed, QStringLiteral("Failed to send"));
}

void TCommsEthernet::RealignData(const QByteArray &)
{
    // Nothing the old connection carried reaches the new one.
}

void TCommsEthernet::RealignTimedOut()
{
    reconnecting = false;
    socket->abort();
    RealignFinished(tRealign::NewLinkRefused);
}

void TCommsEthernet::SocketConnected()
{
    if (std::exchange(reconnecting, false)) {
        RealignFinished(tRealign::AlignedOnNewConnection);
        return;
    }
    peerAddress = socket->peerAddress();
    peerPort = socket->peerPort();
    OpenConnectionActualFinished(true);
}

void TCommsEthernet::SocketDisconnected()
{
    // The old connection, given up for a new one, is no close of the link.
    if (reconnecting)
        return;
    CloseConnectionActualFinished();
}

void TCommsEthernet::SocketError(QAbstractSocket::SocketError)
{
    if (std::exchange(reconnecting, false)) {
        socket->abort();
        RealignFinished(tRealign::NewLinkRefused);
        return;
    }
    socket->abort();
}

void TCommsEthernet::SocketReadyRead()
{
    DataReceived(socket->readAll());
}

} // namespace Kestrova
