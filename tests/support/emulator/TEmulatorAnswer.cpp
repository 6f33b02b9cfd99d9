/*
 * Builds the emulated kiosk's answers and turns them into the bytes to send. The static methods
 * only note the kind, the body and its options; Success and Failure are both built on Xml.
 * Enciphering and cutting into chunks wait until Wire, which is given the key phrase, so a handler
 * can make an answer without knowing it.
 */
#include "TEmulatorAnswer.h"

#include "foundation/chunkcipher.h"

#include <algorithm>

TEmulatorAnswer TEmulatorAnswer::Xml(const QByteArray &document)
{
    TEmulatorAnswer answer;
    answer.kind = KindXml;
    answer.body = document;
    return answer;
}

TEmulatorAnswer TEmulatorAnswer::Success(const QString &cgi, const QByteArray &inner)
{
    const QByteArray name = cgi.toLatin1();
    // The inner part goes in as it is, so escaping is up to the caller, whereas Failure escapes
    // its text itself.
    return Xml("<" + name + "><success value=\"1\"/>" + inner + "</" + name + ">");
}

TEmulatorAnswer TEmulatorAnswer::Failure(const QString &cgi, const QString &errorText)
{
    const QByteArray name = cgi.toLatin1();
    return Xml("<" + name + "><success value=\"0\"/><error value=\""
               + errorText.toHtmlEscaped().toUtf8() + "\"/></" + name + ">");
}

TEmulatorAnswer TEmulatorAnswer::Chunked(const QByteArray &data, const QString &fileName,
                                         bool encipher, int chunkSize)
{
    TEmulatorAnswer answer;
    answer.kind = KindChunked;
    answer.body = data;
    answer.fileName = fileName;
    answer.encipher = encipher;
    // A size of 0 would keep the loop in Wire from ever advancing.
    answer.chunkSize = std::max(1, chunkSize);
    return answer;
}

TEmulatorAnswer TEmulatorAnswer::Raw(const QByteArray &bytes)
{
    TEmulatorAnswer answer;
    answer.kind = KindRaw;
    answer.body = bytes;
    return answer;
}

QByteArray TEmulatorAnswer::Wire(const QString &keyPhrase) const
{
    switch (kind) {
    case KindRaw:
        return body;
    case KindXml:
        return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: keep-alive\r\n\r\n" + body;
    case KindChunked:
        break;
    }
    QByteArray data = body;
    if (encipher)
        Kestrova::EncryptChunks(body, data, keyPhrase);
    QByteArray wire = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (encipher)
        wire += "Content-Encoding: encrypted\r\n";
    if (!fileName.isEmpty())
        wire += "Content-Disposition: attachment; filename=" + fileName.toUtf8() + "\r\n";
    wire += "Transfer-Encoding: chunked\r\n\r\n";
    // Sizes are written in hexadecimal, as HTTP chunks require: 1300 bytes in chunks of 512 go out
    // as 200, 200 and 114. Empty data skips the loop and sends just the closing chunk.
    for (int at = 0; at < data.size(); at += chunkSize) {
        const QByteArray piece = data.mid(at, chunkSize);
        wire += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return wire + "0\r\n\r\n";
}
