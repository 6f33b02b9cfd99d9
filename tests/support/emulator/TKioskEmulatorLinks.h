#pragma once

#include "TEmulatorStep.h"
#include "TPseudoTerminal.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class TKioskEmulator;

// The emulated kiosk's two links, living in the emulator's thread: a TCP server on loopback and
// a pseudo-terminal. It cuts the incoming bytes into requests and serves each connection's in
// turn, as the kiosk does: a request is read (handed to the emulator) only once the answer to
// the one before has gone out whole, so a slow answer delays every later one.
class TKioskEmulatorLinks : public QObject
{
    Q_OBJECT

public:
    explicit TKioskEmulatorLinks(TKioskEmulator &owner);
    ~TKioskEmulatorLinks() override;

public slots:
    void Start();
    void Stop();
    void DropSerial();
    void ReopenSerial();
    void CloseTcpClients();
    void StopListening();
    void SendSerial(const QByteArray &bytes);
    int SerialBytesWaiting();

private:
    // Where an answer goes: a TCP connection, or the serial pair that was open when the
    // request came (a dropped or reopened pair is another one).
    struct Endpoint
    {
        QPointer<QTcpSocket> socket;
        quint64 serialPair = 0;
        int connection = 0;

        bool operator==(const Endpoint &other) const;
    };

    // One connection's requests waiting for the kiosk, and what it is doing with the current.
    struct Line
    {
        Endpoint endpoint;
        bool serial = false;
        QList<QByteArray> waiting;
        // A request is being answered (or its answer is held back).
        bool serving = false;
        bool holding = false;
        QByteArray held;
    };

    bool OpenSerial();
    void CloseSerial();
    void OnNewConnection();
    void OnTcpReadable(QTcpSocket *socket);
    void OnSerialReadable();
    void FlushSerial();
    static QString LineKey(const Endpoint &endpoint);
    void Enqueue(const Endpoint &endpoint, const QByteArray &request, bool serial);
    void ServeNext(const QString &key);
    void AnswerDone(const QString &key);
    // Where an answer going out at the line's rate stands: from this byte, at this moment.
    struct Pace
    {
        qint64 sinceMs = 0;
        int fromByte = 0;
    };
    void SendFrom(const QString &key, const Endpoint &endpoint, const QByteArray &wire, int at,
                  const TEmulatorStep &step, Pace pace);
    bool Alive(const Endpoint &endpoint) const;
    void Write(const Endpoint &endpoint, const QByteArray &bytes);
    void Drop(const Endpoint &endpoint);

    TKioskEmulator &owner;
    QTcpServer *server = nullptr;
    QHash<QTcpSocket *, QByteArray> tcpInput;
    QHash<QTcpSocket *, int> tcpConnections;
    QHash<QString, Line> lines;
    TPseudoTerminal pty;
    quint64 serialPair = 0;
    QSocketNotifier *serialRead = nullptr;
    QSocketNotifier *serialWrite = nullptr;
    QByteArray serialInput;
    QByteArray serialOutput;
    QElapsedTimer clock;
};
