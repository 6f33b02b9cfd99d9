#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One request as the emulated kiosk received it.
class TEmulatorRequest
{
public:
    enum Link { Serial, Tcp };

    // A serial line, its line feed included.
    static TEmulatorRequest FromSerialLine(const QByteArray &line);
    // A TCP request, from the request line through the blank line that ends it.
    static TEmulatorRequest FromHttp(const QByteArray &request);

    Link link = Serial;
    // The connection it came on: TCP connections are numbered from 1 as they are accepted, a
    // serial line by its pseudo-terminal pair (a dropped and reopened port is another one).
    int connection = 0;
    // Exactly the bytes received.
    QByteArray raw;
    // The request text: the serial line without its line feed, or the GET target without its
    // leading "/", as sent (still percent-encoded).
    QString text;
    // TCP only: the method and the header lines ("Name: value"), in order.
    QString method;
    QStringList headers;
    // The CGI's name, such as "status.cgi".
    QString cgi;
    // The arguments in order, split at "&" and the first "=", each part percent-decoded as
    // UTF-8. A bare word has an empty value and no "=".
    QList<QPair<QString, QString>> arguments;

    bool HasArgument(const QString &key) const;
    // The value of the first argument of that name; empty when there is none.
    QString Argument(const QString &key) const;
    // The header values of that name (case-insensitive), in order.
    QStringList Header(const QString &name) const;

private:
    void ParseText();
};
