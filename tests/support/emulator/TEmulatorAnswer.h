#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// What the emulated kiosk sends back for one request: an XML document, chunked data (with a
// file name, optionally enciphered with the kiosk's key phrase), or any bytes at all.
class TEmulatorAnswer
{
public:
    // The whole XML document as given.
    static TEmulatorAnswer Xml(const QByteArray &document);
    // "<cgi><success value="1"/>inner</cgi>".
    static TEmulatorAnswer Success(const QString &cgi, const QByteArray &inner = QByteArray());
    // "<cgi><success value="0"/><error value="text"/></cgi>".
    static TEmulatorAnswer Failure(const QString &cgi, const QString &errorText);
    // The data in chunks of chunkSize bytes.
    static TEmulatorAnswer Chunked(const QByteArray &data, const QString &fileName = QString(),
                                   bool encipher = false, int chunkSize = 512);
    // Exactly these bytes, status line and header included.
    static TEmulatorAnswer Raw(const QByteArray &bytes);

    // The bytes on the wire; the key phrase enciphers an enciphered answer.
    QByteArray Wire(const QString &keyPhrase) const;

private:
    enum Kind { KindXml, KindChunked, KindRaw };

    Kind kind = KindXml;
    QByteArray body;
    QString fileName;
    bool encipher = false;
    int chunkSize = 512;
};

Q_DECLARE_METATYPE(TEmulatorAnswer)
