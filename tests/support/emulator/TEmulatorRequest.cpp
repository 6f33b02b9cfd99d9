/*
 * Turns the bytes of one request into a CGI name and decoded arguments, alike for the serial line
 * and HTTP. FromSerialLine and FromHttp strip what belongs to their link and leave the rest in
 * text, which ParseText then splits, so text must be set before it runs. Arguments keep their
 * order and duplicates.
 */
#include "TEmulatorRequest.h"

namespace {

QString Decoded(const QString &part)
{
    // Escapes become bytes before the UTF-8 is read, because one character can span several:
    // %C3%A9 is a single letter. A "+" stays a plus.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part.toLatin1()));
}

} // namespace

TEmulatorRequest TEmulatorRequest::FromSerialLine(const QByteArray &line)
{
    TEmulatorRequest request;
    request.link = Serial;
    request.raw = line;
    QByteArray text = line;
    // Only the newline goes; raw keeps the line as it came.
    if (text.endsWith('\n'))
        text.chop(1);
    request.text = QString::fromLocal8Bit(text);
    request.ParseText();
    return request;
}

TEmulatorRequest TEmulatorRequest::FromHttp(const QByteArray &bytes)
{
    TEmulatorRequest request;
    request.link = Tcp;
    request.raw = bytes;
    const QList<QByteArray> lines = bytes.split('\n');
    // value() gives an empty string for a missing part, so a short request line leaves the method
    // or the target empty.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = QString::fromLatin1(requestLine.value(0));
    QString target = QString::fromLatin1(requestLine.value(1));
    if (target.startsWith(QLatin1Char('/')))
        target.remove(0, 1);
    request.text = target;
    for (int i = 1; i < lines.size(); ++i) {
        // Also drops the carriage return that splitting at the newline leaves behind.
        const QByteArray line = lines.at(i).trimmed();
        if (!line.isEmpty())
            request.headers << QString::fromLatin1(line);
    }
    request.ParseText();
    return request;
}

void TEmulatorRequest::ParseText()
{
    const int query = text.indexOf(QLatin1Char('?'));
    cgi = query < 0 ? text : text.left(query);
    if (query < 0)
        return;
    const QString arguments = text.mid(query + 1);
    if (arguments.isEmpty())
        return;
    // Split before decoding, so an escaped "&" or "=" stays inside its value. Only the first "="
    // divides: a=b=c gives the value b=c.
    for (const QString &argument : arguments.split(QLatin1Char('&'))) {
        const int equals = argument.indexOf(QLatin1Char('='));
        if (equals < 0)
            this->arguments.append({Decoded(argument), QString()});
        else
            this->arguments.append(
                {Decoded(argument.left(equals)), Decoded(argument.mid(equals + 1))});
    }
}

bool TEmulatorRequest::HasArgument(const QString &key) const
{
    for (const auto &argument : arguments) {
        if (argument.first == key)
            return true;
    }
    return false;
}

// The first match wins. A missing argument and an empty one look the same here; HasArgument tells
// them apart.
QString TEmulatorRequest::Argument(const QString &key) const
{
    for (const auto &argument : arguments) {
        if (argument.first == key)
            return argument.second;
    }
    return QString();
}

QStringList TEmulatorRequest::Header(const QString &name) const
{
    QStringList values;
    for (const QString &header : headers) {
        const int colon = header.indexOf(QLatin1Char(':'));
        // Lines without a colon, or with nothing before it, are skipped.
        if (colon > 0 && header.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            values << header.mid(colon + 1).trimmed();
    }
    return values;
}
