/*
 * Sends long commands through the manager to an emulated kiosk and checks the requests that arrive
 * there. One long argument value travels as a start request, as many middle requests as it needs
 * and an optional end request. The tests look at where the value is cut, what a failed or overfull
 * piece does to the rest, and whether another caller has to wait. A test must first set the config
 * and open the connection; it then judges the manager's result together with the emulator's
 * request list.
 */
#include "comms/TCommsManager.h"
#include "managerfixture.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QtTest>

#include <memory>

using Kestrova::TCommsCommand;
using Kestrova::TCommsCommandLong;
using Kestrova::TCommsManager;
using Kestrova::TCommsManagerResult;

namespace {

// A message text whose multi-byte characters fall on every possible cut.
QString LongMessage()
{
    QString text;
    const QStringList words{QStringLiteral("Caf\u00e9"),  QStringLiteral("\u20ac12"),
                            QStringLiteral("ok"),         QStringLiteral("\U0001F600"),
                            QStringLiteral("na\u00efve"), QStringLiteral("x-y_z.~")};
    // One round of the six words with their separators adds 29 UTF-16 units (the emoji counts as
    // two), so the loop ends after 14 rounds with 406.
    for (int i = 0; text.size() < 400; ++i)
        text += words.at(i % words.size()) + (i % 3 ? QStringLiteral(" ") : QStringLiteral("/"));
    return text;
}

// The value of the argument as it travelled, still encoded.
QString RawValue(const TEmulatorRequest &request, const QString &key)
{
    // The equals sign is part of the marker, so a longer name that merely begins with the key does
    // not match.
    const QString marker = key + QLatin1Char('=');
    // Without a question mark indexOf gives -1, and the mid(0) that follows searches the whole
    // text.
    const int query = request.text.indexOf(QLatin1Char('?'));
    const QStringList arguments = request.text.mid(query + 1).split(QLatin1Char('&'));
    for (const QString &argument : arguments) {
        if (argument.startsWith(marker))
            return argument.mid(marker.size());
    }
    // A missing argument reads as empty, the same as one sent without a value.
    return QString();
}

} // namespace

// QtTest runs init and cleanup around each data row, so a row starts with a new emulator and can
// count its requests from zero.
class tst_LongCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void splitsLongMessageAtTheLimit_data();
    void splitsLongMessageAtTheLimit();
    void splitsEncodedFileDataAtEscapes_data();
    void splitsEncodedFileDataAtEscapes();
    void shortValuesTakeStartAndEnd_data();
    void shortValuesTakeStartAndEnd();
    void failedPieceEndsTheSequence_data();
    void failedPieceEndsTheSequence();
    void pieceWithoutRoomFails_data();
    void pieceWithoutRoomFails();
    void chunkedAnswerCountsAsSuccess();
    void holdsLockFromFirstPieceToResult();

private:
    TCommsCommandLong Message(const QString &value, bool withEnd = true) const;

    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<ManagerThread> commsThread;
    // Comes from commsThread's Start and is cleared in cleanup together with that object; use it
    // only in between.
    TCommsManager *manager = nullptr;
};

void tst_LongCommand::init()
{
    kiosk = std::make_unique<TKioskEmulator>();
    QVERIFY2(kiosk->IsReady(), qPrintable(kiosk->ErrorString()));
    commsThread = std::make_unique<ManagerThread>();
    manager = commsThread->Start();
}

void tst_LongCommand::cleanup()
{
    // The manager's thread goes before the emulator, so the manager does not outlive the kiosk it
    // is connected to.
    commsThread.reset();
    manager = nullptr;
    kiosk.reset();
}

// Builds the three-part message command most tests send. Start and middle carry n=3 as an
// argument, the end has it in its text, and the long value is to travel as argument t.
TCommsCommandLong tst_LongCommand::Message(const QString &value, bool withEnd) const
{
    TCommsCommandLong command = manager->MakeLongCommand();
    command.start.SetText(QStringLiteral("msg.cgi"));
    command.start.AddArgument(QStringLiteral("n"), QStringLiteral("3"), true);
    command.middle.SetText(QStringLiteral("msgadd.cgi"));
    command.middle.AddArgument(QStringLiteral("n"), QStringLiteral("3"), true);
    // An end left without text sends no request: the value "Hi" then goes out as the single
    // request msg.cgi?n=3&t=Hi.
    if (withEnd)
        command.end.SetText(QStringLiteral("msgend.cgi?n=3"));
    command.argumentName = QStringLiteral("t");
    command.argumentValue = value;
    return command;
}

void tst_LongCommand::splitsLongMessageAtTheLimit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("fromManagerThread");
    // The limit covers the whole request text. On serial, "msg.cgi?n=3&t=" takes 14 of the 63
    // characters and leaves 49 for the encoded value; a msgadd.cgi request leaves 46.
    QTest::newRow("serial") << QStringLiteral("serial") << 63 << false;
    QTest::newRow("tcp") << QStringLiteral("tcp") << 110 << false;
    // A blocking call made in the manager's own thread cannot simply sleep until that thread has
    // done the work, so this path needs its own row.
    QTest::newRow("serial, caller in manager thread") << QStringLiteral("serial") << 63 << true;
}

void tst_LongCommand::splitsLongMessageAtTheLimit()
{
    QFETCH(QString, kind);
    QFETCH(int, limit);
    QFETCH(bool, fromManagerThread);
    QVERIFY(manager->SetConfig(EmulatorSettings(*kiosk, kind)));
    QVERIFY(manager->OpenConnectionBlocking());

    const QString message = LongMessage();
    TCommsCommandLong command = Message(message);
    TCommsManagerResult result;
    // The lambda fills a local by reference that is read right afterwards, so InManagerThread must
    // not return before the call has finished.
    if (fromManagerThread)
        InManagerThread(manager, [&] { result = manager->SendCommandLongBlocking(command); });
    else
        result = manager->SendCommandLongBlocking(command);
    QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
    QTRY_VERIFY(!manager->IsBusy());

    const QList<TEmulatorRequest> requests = kiosk->Requests();
    // Even on tcp a piece has at most 96 characters for the value, so the 406 of the message need
    // five pieces or more. The check also keeps first() and last() below from reading an empty
    // list.
    QVERIFY(requests.size() > 4);
    QCOMPARE(requests.first().cgi, QStringLiteral("msg.cgi"));
    QCOMPARE(requests.last().cgi, QStringLiteral("msgend.cgi"));
    QCOMPARE(requests.last().text, QStringLiteral("msgend.cgi?n=3"));
    QString joined;
    // Stops before the last request, which is the end request and carries no part of the value.
    for (int i = 0; i + 1 < requests.size(); ++i) {
        const TEmulatorRequest &piece = requests.at(i);
        QCOMPARE(piece.cgi, QLatin1String(i == 0 ? "msg.cgi" : "msgadd.cgi"));
        QCOMPARE(piece.Argument(QStringLiteral("n")), QStringLiteral("3"));
        // On serial a piece before the last one must come out 52 to 63 long: with 11 places left,
        // the emoji's %F0%9F%98%80 no longer fits and moves whole to the next request.
        QVERIFY2(piece.text.size() <= limit, qPrintable(piece.text));
        // Filled up to the limit, short only by the escapes of one character (at most 12).
        if (i + 2 < requests.size())
            QVERIFY2(piece.text.size() > limit - 12, qPrintable(piece.text));
        const QString part = piece.Argument(QStringLiteral("t"));
        // A character cut between its UTF-8 bytes would decode to replacement characters in both
        // pieces.
        QVERIFY2(!part.contains(QChar::ReplacementCharacter), qPrintable(piece.text));
        joined += part;
    }
    // Equality with the original shows that no part was lost, doubled or put out of order.
    QCOMPARE(joined, message);
}

void tst_LongCommand::splitsEncodedFileDataAtEscapes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("limit");
    QTest::newRow("serial") << QStringLiteral("serial") << 63;
    QTest::newRow("tcp") << QStringLiteral("tcp") << 110;
}

void tst_LongCommand::splitsEncodedFileDataAtEscapes()
{
    QFETCH(QString, kind);
    QFETCH(int, limit);
    QVERIFY(manager->SetConfig(EmulatorSettings(*kiosk, kind)));
    QVERIFY(manager->OpenConnectionBlocking());

    // File data goes already encoded, so the cut may fall between any two escapes.
    QByteArray bytes;
    // As 37 is odd, the first 256 steps give each byte value once, zero and invalid UTF-8
    // included; the last 44 repeat the beginning.
    for (int i = 0; i < 300; ++i)
        bytes.append(char((i * 37) % 256));
    const QString encoded = QString::fromLatin1(bytes.toPercentEncoding());
    TCommsCommandLong command = manager->MakeLongCommand();
    // These texts already hold a query, so the data must be joined with an ampersand. With "&D="
    // they take 27 characters, which leaves 36 for the data on serial.
    command.start.SetText(QStringLiteral("FW.cgi?M=0&P=%2Fdata.bin"));
    command.middle.SetText(QStringLiteral("FW.cgi?M=1&P=%2Fdata.bin"));
    command.argumentName = QStringLiteral("D");
    command.argumentValue = encoded;
    // Encoding again would turn each percent sign into %25, and the kiosk would decode to the
    // escapes instead of the bytes.
    command.percentEncode = false;
    const TCommsManagerResult result = manager->SendCommandLongBlocking(command);
    QVERIFY2(result.Success(), qPrintable(result.ErrorString()));

    const QList<TEmulatorRequest> requests = kiosk->Requests();
    QVERIFY(requests.size() > 3);
    QString joined;
    QByteArray decoded;
    // No end request was set, so here the loop runs over the last request too.
    for (int i = 0; i < requests.size(); ++i) {
        const TEmulatorRequest &piece = requests.at(i);
        QCOMPARE(piece.Argument(QStringLiteral("M")), QLatin1String(i == 0 ? "0" : "1"));
        QVERIFY2(piece.text.size() <= limit, qPrintable(piece.text));
        // The longest unit is one escape of three characters, so at most two places stay free: 61
        // to 63 on serial.
        if (i + 1 < requests.size())
            QVERIFY2(piece.text.size() > limit - 3, qPrintable(piece.text));
        // Taken undecoded, because arbitrary bytes need not survive a conversion to text.
        const QString raw = RawValue(piece, QStringLiteral("D"));
        // The last percent sign needs two characters after it. A piece ending in "A%2" has size 3
        // and the sign at index 1, which is more than 0, and fails.
        QVERIFY2(!raw.endsWith(QLatin1Char('%'))
                     && raw.lastIndexOf(QLatin1Char('%')) <= raw.size() - 3,
                 qPrintable(piece.text));
        joined += raw;
        decoded += QByteArray::fromPercentEncoding(raw.toLatin1());
    }
    QCOMPARE(joined, encoded);
    QCOMPARE(decoded, bytes);
}

void tst_LongCommand::shortValuesTakeStartAndEnd_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("withEnd");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("fits, with end") << QStringLiteral("Hi there") << true
                                    << QStringList{"msg.cgi?n=3&t=Hi%20there", "msgend.cgi?n=3"};
    QTest::newRow("fits, no end") << QStringLiteral("Hi") << false
                                  << QStringList{"msg.cgi?n=3&t=Hi"};
    // An empty value still sends the start request, with the argument present and empty.
    QTest::newRow("empty value") << QString() << true
                                 << QStringList{"msg.cgi?n=3&t=", "msgend.cgi?n=3"};
}

void tst_LongCommand::shortValuesTakeStartAndEnd()
{
    QFETCH(QString, value);
    QFETCH(bool, withEnd);
    QFETCH(QStringList, texts);
    QVERIFY(manager->SetConfig(EmulatorSettings(*kiosk, QStringLiteral("serial"))));
    QVERIFY(manager->OpenConnectionBlocking());
    TCommsCommandLong command = Message(value, withEnd);
    const TCommsManagerResult result = manager->SendCommandLongBlocking(command);
    QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
    QStringList sent;
    for (const TEmulatorRequest &request : kiosk->Requests())
        sent << request.text;
    QCOMPARE(sent, texts);
}

void tst_LongCommand::failedPieceEndsTheSequence_data()
{
    // Counts requests from 0, the start request being 0 and the first middle one 1, so 2 is the
    // second middle request.
    QTest::addColumn<int>("failAt");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("failure");
    QTest::newRow("second middle, kiosk's text")
        << 2
        << QByteArray(
               "<msgadd.cgi><success value=\"0\"/><error value=\"Message too long\"/></msgadd.cgi>")
        << QStringLiteral("Message too long");
    QTest::newRow("second middle, no text")
        << 2 << QByteArray("<msgadd.cgi><success value=\"0\"/></msgadd.cgi>")
        << QStringLiteral("Unknown Error");
    QTest::newRow("start") << 0 << QByteArray("<msg.cgi><error value=\"Busy\"/></msg.cgi>")
                           << QStringLiteral("Busy");
}

void tst_LongCommand::failedPieceEndsTheSequence()
{
    QFETCH(int, failAt);
    QFETCH(QByteArray, answer);
    QFETCH(QString, failure);
    QVERIFY(manager->SetConfig(EmulatorSettings(*kiosk, QStringLiteral("serial"))));
    QVERIFY(manager->OpenConnectionBlocking());
    // The emulator outlives this function's locals, so the handler shares ownership of the counter
    // and copies the row's values. The counter is atomic because the handler may run in another
    // thread.
    auto seen = std::make_shared<std::atomic<int>>(0);
    kiosk->SetDefaultHandler([seen, failAt, answer](const TEmulatorRequest &request) {
        // fetch_add gives the count before this request, so exactly one request gets the bad
        // answer and those after it succeed again.
        if (seen->fetch_add(1) == failAt)
            return TEmulatorAnswer::Xml(answer);
        return TEmulatorAnswer::Success(request.cgi);
    });
    TCommsCommandLong command = Message(LongMessage());
    const TCommsManagerResult result = manager->SendCommandLongBlocking(command);
    QVERIFY(!result.Success());
    QCOMPARE(result.ErrorString(), failure);
    // Nothing after the failed piece, no end request.
    QCOMPARE(kiosk->RequestCount(), failAt + 1);
    QTRY_VERIFY(!manager->IsBusy());
    // A following command must get through, which shows that the failure did not leave the manager
    // locked.
    QVERIFY(
        manager->SendCommandBlocking(manager->MakeCommand(QStringLiteral("status.cgi"))).Success());
}

void tst_LongCommand::pieceWithoutRoomFails_data()
{
    QTest::addColumn<bool>("startFull");
    QTest::addColumn<int>("sent");
    QTest::newRow("start without room") << true << 0;
    // The start request still goes out here, so a lack of room shows only when its piece is due.
    QTest::newRow("middle without room") << false << 1;
}

void tst_LongCommand::pieceWithoutRoomFails()
{
    QFETCH(bool, startFull);
    QFETCH(int, sent);
    QVERIFY(manager->SetConfig(EmulatorSettings(*kiosk, QStringLiteral("serial"))));
    QVERIFY(manager->OpenConnectionBlocking());
    TCommsCommandLong command = Message(LongMessage());
    // Filled to the limit: the value would be dropped, or the pieces would carry nothing.
    TCommsCommand &full = startFull ? command.start : command.middle;
    // The 80 characters alone exceed the serial limit of 63, whichever of the two requests gets
    // them.
    full.AddArgument(QStringLiteral("pad"), QString(80, QLatin1Char('x')), true);
    const TCommsManagerResult result = manager->SendCommandLongBlocking(command);
    QVERIFY(!result.Success());
    QCOMPARE(result.ErrorString(), QStringLiteral("Command Invalid"));
    QCOMPARE(kiosk->RequestCount(), sent);
    QTRY_VERIFY(!manager->IsBusy());
    QVERIFY(
        manager->SendCommandBlocking(manager->MakeCommand(QStringLiteral("status.cgi"))).Success());
}

void tst_LongCommand::chunkedAnswerCountsAsSuccess()
{
    QVERIFY(manager->SetConfig(EmulatorSettings(*kiosk, QStringLiteral("tcp"))));
    QVERIFY(manager->OpenConnectionBlocking());
    kiosk->SetHandler(QStringLiteral("msgadd.cgi"), [](const TEmulatorRequest &) {
        return TEmulatorAnswer::Chunked("stored", QStringLiteral("part.txt"));
    });
    // Without an end request the last piece is a msgadd.cgi one, so its chunked answer becomes the
    // result.
    TCommsCommandLong command = Message(LongMessage(), false);
    const TCommsManagerResult result = manager->SendCommandLongBlocking(command);
    QVERIFY2(result.Success(), qPrintable(result.ErrorString()));
    // The result is that of the last piece.
    QCOMPARE(result.ReplyType(), 2);
    QCOMPARE(result.Data(), QByteArray("stored"));
    QVERIFY(kiosk->RequestCount() > 3);
}

void tst_LongCommand::holdsLockFromFirstPieceToResult()
{
    QVERIFY(manager->SetConfig(EmulatorSettings(*kiosk, QStringLiteral("serial"))));
    QVERIFY(manager->OpenConnectionBlocking());
    QEventLoop loop;
    TCommsManagerResult longResult;
    manager->SendCommandLong(Message(LongMessage()), [&](TCommsManagerResult result) {
        longResult = result;
        // The callback may come before exec has started, when a direct quit would be lost. Queued,
        // it waits for the loop, and longResult is already written when the loop ends.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // Busy from the moment the lock was taken.
    QVERIFY(manager->IsBusy());
    TCommsManagerResult other;
    // The competing call blocks until it has its answer, so it needs a thread of its own while
    // this one runs the loop.
    QThread *worker = QThread::create([&] {
        other = manager->SendCommandBlocking(manager->MakeCommand(QStringLiteral("status.cgi")));
    });
    worker->start();
    loop.exec();
    // The worker must have ended before it is deleted and before other is read.
    worker->wait();
    delete worker;
    QVERIFY(longResult.Success());
    QVERIFY(other.Success());
    const QList<TEmulatorRequest> requests = kiosk->Requests();
    // The worker asked while the pieces were going out, yet its request comes directly after the
    // end request and not between them.
    QCOMPARE(requests.last().cgi, QStringLiteral("status.cgi"));
    QCOMPARE(requests.at(requests.size() - 2).cgi, QStringLiteral("msgend.cgi"));
}

QTEST_GUILESS_MAIN(tst_LongCommand)
#include "tst_longcommand.moc"
