#pragma once

#include "comms/TCommsBase.h"

#include <QAbstractSocket>
#include <QHostAddress>

#include <functional>

class QTcpSocket;

namespace Kestrova {

// The link over TCP: one connection, kept open for every request while the kiosk answers in
// time; each command goes out as an HTTP/1.1 GET request. After a time-out the link goes on on
// a new connection to the same peer, so that nothing the kiosk owed on the old one can reach a
// later request; the base logs the new connection in before anything else goes out on it.
class TCommsEthernet : public TCommsBase
{
    Q_OBJECT

public:
    // Turns a host text into an address; a null address when it gives none.
    using TResolver = std::function<QHostAddress(const QString &host)>;

    explicit TCommsEthernet(QObject *parent = nullptr);
    // Wraps a socket that stays the caller's; reports the link open at once when it is.
    TCommsEthernet(QObject *parent, QTcpSocket *socket);
    ~TCommsEthernet() override;

    // 110 characters, 422 while the extended length is on.
    int MaxCommandLength() const override;
    int ReplyTimeout() const override;

    // The next open resolves the host again.
    void SetHostName(const QString &host, quint16 port);
    void SetAddress(const QHostAddress &address, quint16 port);
    QString HostName() const { return hostName; }
    quint16 Port() const { return port; }

    // The program resolves with ResolveHostAddress; tests answer themselves.
    void SetResolver(TResolver resolver);

    // The request for a command text: the GET line with the text as an encoded target, the
    // Host line and the two Connection lines, each ending in CR LF, and an empty line.
    QByteArray BuildRequest(const QString &text) const;

public slots:
    void SocketConnected();
    void SocketDisconnected();
    void SocketError(QAbstractSocket::SocketError error);

protected:
    void OpenConnectionActual() override;
    void CloseConnectionActual() override;
    void AbortConnection() override;
    void WriteCommand(const TCommsCommand &command) override;
    void Realign() override;
    void RealignData(const QByteArray &bytes) override;
    void RealignTimedOut() override;

private:
    void ConnectSocket();
    void SocketReadyRead();

    QString hostName;
    QHostAddress address;
    quint16 port;
    QTcpSocket *socket;
    bool ownsSocket;
    TResolver resolver;
    // Counts the opens that resolved a host, so that a look-up knows whether it is still the
    // open in hand.
    quint64 opens = 0;
    // The peer of the open connection, and a new connection to it under way.
    QHostAddress peerAddress;
    quint16 peerPort = 0;
    bool reconnecting = false;
};

} // namespace Kestrova
