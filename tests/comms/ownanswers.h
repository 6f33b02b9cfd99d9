#pragma once

// A kiosk whose every answer tells which request it is for, over the real links: a file read's
// bytes name the file, a configuration read's answer the item. Shared by the tests of slow
// kiosks and of what a kiosk still owes.

#include "comms/TCommsBase.h"
#include "tests/support/emulator/TEmulatorAnswer.h"
#include "tests/support/emulator/TEmulatorRequest.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QList>
#include <QMetaType>
#include <QSignalSpy>
#include <QtTest>

// Sends and waits for the one answer, serving this thread's events meanwhile.
inline Kestrova::TCommsReply SendAndWait(Kestrova::TCommsBase &link, const QString &text,
                                         int retries)
{
    Kestrova::TCommsCommand command(&link, text);
    command.SetRetries(retries);
    command.SetAcceptsFileData(text.startsWith(QLatin1String("FR.cgi")));
    int calls = 0;
    Kestrova::TCommsReply answer;
    link.SendCommand(command, [&](Kestrova::TCommsReply reply) {
        ++calls;
        answer = reply;
    });
    if (!QTest::qWaitFor([&] { return calls > 0; }, KestrovaTest::Patient(30000)) || calls != 1)
        return Kestrova::TCommsReply(-1, QStringLiteral("no answer"));
    return answer;
}

inline QByteArray ItemAnswer(const QString &index)
{
    return "<config.cgi><success value=\"1\"/><item index=\"" + index.toLatin1() + "\" value=\"v"
           + index.toLatin1() + "\"/></config.cgi>";
}

inline const QByteArray kStatusAnswer
    = "<status.cgi><success value=\"1\"/><serial value=\"1\"/></status.cgi>";
inline const QByteArray kXmlHead = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";

// Bytes any file on the kiosk's card may hold (a text or XML file, a message the users set):
// a status document alone, or whole replies of the markers, of a configuration read and of a
// file read, none of them any request's own answer.
inline QByteArray PlantedBytes(const QString &path)
{
    const QByteArray status
        = "<status.cgi><success value=\"1\"/><serial value=\"666\"/></status.cgi>";
    if (path.contains(QLatin1String("xml")))
        return status + "\r\nfrom " + path.toLatin1();
    return kXmlHead + status + kXmlHead
           + "<diagnostics.cgi><success value=\"1\"/></diagnostics.cgi>" + kXmlHead
           + "<config.cgi><success value=\"1\"/><item index=\"1\" value=\"planted\"/></config.cgi>"
           + TEmulatorAnswer::Chunked(QByteArray("Planted file bytes.\r\n").repeated(20),
                                      QStringLiteral("B"), false, 64)
                 .Wire(QString())
           + "from " + path.toLatin1();
}

// Each request's own answer: a file's bytes name the file, an item's answer its index; a file
// named "planted..." holds what looks like answers, and a "big..." one that many kilobytes.
inline QByteArray FileBytes(const QString &path)
{
    if (path.startsWith(QLatin1String("planted")))
        return PlantedBytes(path);
    if (path.startsWith(QLatin1String("big")))
        return QByteArray("Contents of " + path.toLatin1() + ".\r\n")
            .repeated(path.mid(3).toInt() * 1024 / (path.size() + 15) + 1);
    return ("Contents of " + path.toLatin1() + ".\r\n").repeated(40);
}

// Where, in the wire of a planted file's answer, its planted replies begin.
inline int PlantedOffset(const QString &path)
{
    const QByteArray wire
        = TEmulatorAnswer::Chunked(FileBytes(path), path, false, 256).Wire(QString());
    return wire.indexOf("HTTP/1.1 200 OK", 1);
}

inline QByteArray OwnAnswer(const QString &text)
{
    if (text.startsWith(QLatin1String("FR.cgi?P=")))
        return FileBytes(text.mid(9));
    if (text.startsWith(QLatin1String("config.cgi?getItem=")))
        return ItemAnswer(text.mid(19));
    return kStatusAnswer;
}

inline void AnswerOwnRequests(TKioskEmulator &kiosk)
{
    kiosk.SetHandler(QStringLiteral("FR.cgi"), [](const TEmulatorRequest &request) {
        const QString path = request.Argument(QStringLiteral("P"));
        return TEmulatorAnswer::Chunked(FileBytes(path), path, false, 256);
    });
    kiosk.SetHandler(QStringLiteral("config.cgi"), [](const TEmulatorRequest &request) {
        return TEmulatorAnswer::Xml(ItemAnswer(request.Argument(QStringLiteral("getItem"))));
    });
    kiosk.SetHandler(QStringLiteral("status.cgi"),
                     [](const TEmulatorRequest &) { return TEmulatorAnswer::Xml(kStatusAnswer); });
}

// One request of a row: its text and its re-sends.
struct tRequest
{
    QString text;
    int retries = 0;
};

// Sends the requests in turn against the scripted kiosk: each either fails, never named as no
// kiosk, or gets exactly its own answer, never another's nor bytes of another, and one at least
// fails. Then, the kiosk quick again, the next requests get their own answers on a link that
// stayed open and said nothing on its Error signal.
inline void CheckEachGetsItsOwnAnswerOrFails(Kestrova::TCommsBase &link, TKioskEmulator &kiosk,
                                             const QList<TEmulatorStep> &steps,
                                             const QList<tRequest> &requests)
{
    using Kestrova::TCommsBase;
    using Kestrova::TCommsReply;
    QSignalSpy errors(&link, &TCommsBase::Error);
    for (const TEmulatorStep &step : steps)
        kiosk.Script(step);
    int failed = 0;
    for (const tRequest &request : requests) {
        const TCommsReply reply = SendAndWait(link, request.text, request.retries);
        QVERIFY2(reply.ErrorCode() != -1, qPrintable(request.text));
        QVERIFY2(reply.ErrorCode() != TCommsBase::ErrorNotAKiosk, qPrintable(request.text));
        if (!reply.Success()) {
            ++failed;
            continue;
        }
        QVERIFY2(reply.Data() == OwnAnswer(request.text),
                 qPrintable(request.text + QStringLiteral(" got ") + reply.Data().left(80)));
    }
    QVERIFY(failed > 0);

    kiosk.ClearScript();
    for (const QString &text :
         {QStringLiteral("FR.cgi?P=Z"), QStringLiteral("config.cgi?getItem=9")}) {
        const TCommsReply reply = SendAndWait(link, text, 0);
        QVERIFY2(reply.Success(), qPrintable(text + QStringLiteral(": ") + reply.ErrorString()));
        QCOMPARE(reply.Data(), OwnAnswer(text));
    }
    QVERIFY(link.IsConnected());
    QCOMPARE(errors.count(), 0);
}

Q_DECLARE_METATYPE(QList<tRequest>)
