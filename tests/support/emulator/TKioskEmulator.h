#pragma once

#include "TEmulatorAnswer.h"
#include "TEmulatorRequest.h"
#include "TEmulatorStep.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QThread>

#include <functional>

class TKioskEmulatorLinks;

// A kiosk for the link's tests, in a thread of its own: it listens on a loopback TCP port and
// on the master side of a pseudo-terminal pair, reads requests as the kiosk does (serial lines
// ending in a line feed, HTTP GET requests), records each one's exact bytes, and answers through
// a handler per CGI name. Upcoming requests can be scripted (silence, delay, trickle, a dropped
// link, another answer). Every member is safe to call from any thread.
//
// Handlers run in the emulator's thread; state that a handler keeps (configuration, logs, files)
// must be guarded by its owner. Without a handler of its own, a CGI is answered with success.
class TKioskEmulator : public QObject
{
    Q_OBJECT

public:
    using THandler = std::function<TEmulatorAnswer(const TEmulatorRequest &)>;

    TKioskEmulator();
    ~TKioskEmulator() override;

    TKioskEmulator(const TKioskEmulator &) = delete;
    TKioskEmulator &operator=(const TKioskEmulator &) = delete;

    // Both links are up; otherwise ErrorString says what failed.
    bool IsReady() const;
    QString ErrorString() const;
    quint16 TcpPort() const;
    // The serial port the program opens (the pseudo-terminal's slave).
    QString SerialPath() const;

    // The kiosk's key phrase for enciphered answers.
    void SetKeyPhrase(const QString &phrase);
    QString KeyPhrase() const;

    // With the rule on, the kiosk holds a login per connection: a request on a connection
    // that no login was granted on is refused with "Access Denied", except the logins
    // themselves and the plain status and diagnostics polls. A login handler grants (or, with
    // no level, withdraws) the login of the connection its request came on.
    void SetLoginPerConnection(bool perConnection);
    void GrantLogin(const TEmulatorRequest &request, bool granted);
    // The kiosk forgets every login it granted.
    void RevokeLogins();
    // Requests refused for want of a login.
    int AccessDenials() const;

    void SetHandler(const QString &cgi, THandler handler);
    void SetDefaultHandler(THandler handler);

    // Queues a step for the next request it applies to; steps are taken in order.
    void Script(const TEmulatorStep &step);
    void ScriptSilent(int times, const QString &cgi = QString());
    // Drops every step not taken yet, those that apply always among them.
    void ClearScript();

    // Requests received since a step left the kiosk silent for good, that one included; 0
    // while it still answers.
    int RequestsSinceSilent() const;

    QList<TEmulatorRequest> Requests() const;
    int RequestCount() const;
    TEmulatorRequest LastRequest() const;
    void ClearRequests();
    // Processes the calling thread's events until that many requests were received.
    bool WaitForRequests(int count, int timeoutMs = 5000) const;
    // TCP connections accepted so far.
    int TcpConnections() const;
    // Bytes of every answer so far, as sent or due to be sent.
    qint64 AnsweredBytes() const;
    // Bytes the kiosk has put on its links so far.
    qint64 WrittenBytes() const;

    // Answers go out at most this many bits a second, ten bits a byte, as on the kiosk's serial
    // line at 115200; 0 (the default) sends them as fast as the link takes them.
    void SetLineRate(int bitsPerSecond);
    int LineRate() const;

    // The serial port vanishes under the program; ReopenSerial makes a new pair (a new path).
    void DropSerial();
    void ReopenSerial();
    // The kiosk closes every TCP connection it has.
    void CloseTcpClients();
    // The kiosk takes no new TCP connection; those it has stay.
    void StopListening();
    // Bytes the kiosk sends on the serial link unasked, and those the program has not read yet.
    void SendSerial(const QByteArray &bytes);
    int SerialBytesWaiting() const;

signals:
    // Emitted from the emulator's thread.
    void RequestReceived();

private:
    friend class TKioskEmulatorLinks;

    // What to do with one request; decided in the emulator's thread.
    struct TPlan
    {
        QByteArray wire;
        TEmulatorStep step;
    };
    TPlan Serve(const TEmulatorRequest &request);
    // The number of the connection just accepted.
    int NoteConnection();
    void NoteWritten(qint64 bytes);
    void SetLinkState(quint16 port, const QString &serialPath, const QString &error);

    mutable QMutex mutex;
    QHash<QString, THandler> handlers;
    THandler defaultHandler;
    QList<TEmulatorStep> script;
    QList<TEmulatorRequest> requests;
    QString keyPhrase;
    quint16 tcpPort = 0;
    QString serialPath;
    QString error;
    int connections = 0;
    bool loginPerConnection = false;
    QSet<QPair<int, int>> logins;
    int accessDenials = 0;
    bool silentForGood = false;
    int requestsSinceSilent = 0;
    qint64 answeredBytes = 0;
    qint64 writtenBytes = 0;
    int lineRate = 0;

    QThread thread;
    TKioskEmulatorLinks *links = nullptr;
};
