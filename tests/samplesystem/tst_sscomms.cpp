/*
 * Drives requests through the engine and checks the outcome against what the emulated module and
 * device recorded. init builds a fresh clock, module, device and engine for each run; most tests
 * then set how the module or device behaves, build a frame with MakeFrame and hand the request to
 * Submit. The exchange takes place inside that call, so the behaviour has to be set before it.
 * Afterwards the request holds the status and the reply frame, the device the bytes written, the
 * module its count per command, and the virtual clock the time spent.
 */
#include "samplesystem/sscomms.h"
#include "samplesystem/tComms.h"
#include "samplesystem/tRequestBase.h"
#include "tests/support/ssemulator/TSSModuleDevice.h"
#include "tests/support/ssemulator/TSSModuleEmulator.h"
#include "tests/support/ssemulator/TVirtualClock.h"

#include <QtTest>

#include <memory>
#include <vector>

using namespace Kestrova::SS::Comms;
using Request::tRequestBase;

namespace {

// fromHex skips characters that are not hex digits, so a typing slip here gives a shorter array,
// not an error.
QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

// The request engine against the module emulator on an in-process device, on virtual time.
class TestSSComms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void servesRequestFromFrameToStatus_data();
    void servesRequestFromFrameToStatus();
    void endsNotSentWhenTheFrameCannotGoOut_data();
    void endsNotSentWhenTheFrameCannotGoOut();
    void endsWhateverTheModuleStreams_data();
    void endsWhateverTheModuleStreams();
    void refusesEleventhRequestAtOnce();
    void endsWaitingRequestWhenEngineGoes();

private:
    // Declared in order of dependence: the module is built on the clock, the device on the module,
    // the engine on the device and the clock. Members are destroyed in reverse order, so this
    // order also holds when cleanup has not emptied them.
    std::unique_ptr<TVirtualClock> clock;
    std::unique_ptr<TSSModuleEmulator> module;
    std::unique_ptr<TSSModuleDevice> device;
    std::unique_ptr<tComms> comms;
};

// Qt Test calls this before each data row as well as each plain test, so no setting, record or
// elapsed time carries over from one row to the next.
void TestSSComms::init()
{
    clock = std::make_unique<TVirtualClock>();
    module = std::make_unique<TSSModuleEmulator>(*clock);
    device = std::make_unique<TSSModuleDevice>(*module);
    QVERIFY(device->Open());
    comms = std::make_unique<tComms>(device.get(), *clock);
}

// Users go before what they use: the engine was given a bare pointer to the device, so it must be
// gone first. Resetting an empty pointer does nothing, which matters after the test that destroys
// the engine itself.
void TestSSComms::cleanup()
{
    comms.reset();
    device.reset();
    module.reset();
    clock.reset();
}

void TestSSComms::servesRequestFromFrameToStatus_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("reply"); // exact bytes of the module's answer; empty: its own
    QTest::addColumn<QString>("knob");
    QTest::addColumn<QByteArray>("sent"); // the first frame on the wire
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("result"); // RequestStatus value for 0xCB, SendCommand otherwise
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // A frame is 0xA5, a length, the payload and a check, which is the low byte of the sum of
    // length and payload. Here 03 + CB + 12 + 34 = 0x114, so the check is 14. The two bytes after
    // the command are the status, high byte first.
    QTest::newRow("status word") << 0xCB << Hex("a503cb123414") << "" << Hex("a501cbcc") << 1
                                 << 0x1234 << 1 << 0 << 20;
    QTest::newRow("command 0xCC acknowledged")
        << 0xCC << QByteArray() << "" << Hex("a501cccd") << 1 << 1 << 1 << 0 << 20;
    QTest::newRow("ACK") << 0xCA << Hex("a502ca06d2") << "" << Hex("a501cacb") << 1 << 1 << 1 << 0
                         << 20;
    // Status 1 only says that a valid reply came. The result of 0 makes the second half expect
    // false from SendCommand.
    QTest::newRow("NAK is a reply, not a success")
        << 0xCA << Hex("a502ca15e1") << "" << Hex("a501cacb") << 1 << 0 << 1 << 0 << 20;
    // The payload is FF instead of the command. It ends the request at once with its own status,
    // 5: one send and no time-out.
    QTest::newRow("error reply") << 0xCB << Hex("a501ff00") << "" << Hex("a501cbcc") << 5 << 0 << 1
                                 << 0 << 20;
    // Only the high byte, 12, is present, so the value is 0x1200.
    QTest::newRow("short status reply reads 0 beyond it")
        << 0xCB << Hex("a502cb12df") << "" << Hex("a501cbcc") << 1 << 0x1200 << 1 << 0 << 20;
    QTest::newRow("0xA5 inside the payload is data")
        << 0xCB << Hex("a503cba5a518") << "" << Hex("a501cbcc") << 1 << 0xA5A5 << 1 << 0 << 20;
    QTest::newRow("noise before the frame")
        << 0xCB << QByteArray() << "noise" << Hex("a501cbcc") << 1 << 0x0000 << 1 << 0 << 30;
    // Only the first reply is spoiled. The engine waits out the 2 s, sends again, and the second
    // reply ends the request, hence two sends.
    QTest::newRow("bad CHK dropped, resent after 2 s")
        << 0xCB << QByteArray() << "badcheck" << Hex("a501cbcc") << 1 << 0 << 2 << 2000 << 2030;
    QTest::newRow("three silent sends")
        << 0xCB << QByteArray() << "silent" << Hex("a501cbcc") << 3 << 0 << 3 << 6000 << 6030;
    // 6150 ms is three waits of 2050 ms, so this command is given 50 ms more per send than 0xCB,
    // whose three waits make 6000 ms.
    QTest::newRow("three silent sends of 0xCE")
        << 0xCE << QByteArray() << "silent" << Hex("a501cecf") << 3 << 0 << 3 << 6150 << 6180;
    // The engine reads a byte a tick, so it sees a gap a few milliseconds shorter than the wire.
    QTest::newRow("gap over 500 ms drops the frame")
        << 0xCB << QByteArray() << "gap510" << Hex("a501cbcc") << 1 << 0 << 2 << 2000 << 2030;
    // One send and at least 490 ms show that the first reply was completed after the pause, not
    // replaced by a second one.
    QTest::newRow("gap under 500 ms keeps it")
        << 0xCB << QByteArray() << "gap490" << Hex("a501cbcc") << 1 << 0 << 1 << 490 << 520;
}

void TestSSComms::servesRequestFromFrameToStatus()
{
    QFETCH(int, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, knob);
    QFETCH(QByteArray, sent);
    QFETCH(int, status);
    QFETCH(int, result);
    QFETCH(int, sends);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    const quint8 code = static_cast<quint8>(command);
    // Run before each of the two exchanges, because the bad check and the gap apply to one reply
    // only and the first exchange uses them up. Clearing the records makes the count of sends
    // start from zero.
    const auto arrange = [&] {
        module->ClearRecords();
        if (!reply.isEmpty())
            module->SetRawReply(code, reply);
        // The noise holds a start byte followed by a zero length, so the reader must also recover
        // from a false start, not just skip strange bytes.
        if (knob == "noise")
            module->SetLeadingNoise(Hex("11a5002233"));
        else if (knob == "badcheck")
            module->SetBadCheckReplies(1);
        else if (knob == "silent")
            module->SetSilent(true);
        else if (knob == "gap510")
            module->SetGapInNextReply(3, 510);
        else if (knob == "gap490")
            module->SetGapInNextReply(3, 490);
    };

    arrange();
    device->ClearWritten();
    tRequestBase request;
    request.frame = MakeFrame(QByteArray(1, static_cast<char>(code)));
    const qint64 start = clock->Now();
    QVERIFY(Submit(*comms, request));
    const qint64 took = clock->Now() - start;
    QCOMPARE(int(request.status), status);
    // Only the first frame is compared, since resends add further frames behind it.
    QCOMPARE(device->Written().left(sent.size()), sent);
    QCOMPARE(module->CommandCount(code), sends);
    QVERIFY2(took >= minMs && took <= maxMs, qPrintable(QString::number(took)));
    // After a reply the request's frame is the answer, no longer the command. Dropping start byte,
    // length and check leaves the payload: of the six bytes a503cb123414, mid(2, 3) is cb1234.
    if (!reply.isEmpty() && status == 1)
        QCOMPARE(request.frame.Payload(), reply.mid(2, reply.size() - 3));

    // The same exchange through the ready-made requests.
    arrange();
    if (code == CommandStatus) {
        bool success = false;
        const quint16 value = RequestStatus(*comms, success);
        // The flag is needed beside the value, because 0 is both a valid status word and what a
        // failed call returns.
        QCOMPARE(success, status == 1);
        QCOMPARE(int(value), result);
    } else {
        QCOMPARE(SendCommand(*comms, code), result == 1);
    }
}

// The limits of 5 ms show that these requests end without waiting for any time-out.
void TestSSComms::endsNotSentWhenTheFrameCannotGoOut_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("maxMs");
    QTest::newRow("port closed") << "closed" << 5;
    QTest::newRow("short write") << "short" << 5;
    QTest::newRow("frame without check") << "nocheck" << 5;
    // Sent, then the port goes: the send after the first time-out fails.
    QTest::newRow("port gone while waiting") << "gone" << 2010;
}

void TestSSComms::endsNotSentWhenTheFrameCannotGoOut()
{
    QFETCH(QString, cause);
    QFETCH(int, maxMs);
    tRequestBase request;
    request.frame = MakeFrame(QByteArray(1, char(0xCB)));
    if (cause == "closed") {
        device->close();
    } else if (cause == "short") {
        // The device then takes no bytes at all, so the module never counts a command.
        device->SetWriteLimit(0);
    } else if (cause == "gone") {
        module->SetSilent(true);
        // Queued, so the port closes on a later event pass and not inside the engine's write. The
        // first frame has therefore gone out in full, which is why one command is counted below.
        connect(
            module.get(), &TSSModuleEmulator::FrameReceived, device.get(),
            [this] { device->close(); }, Qt::QueuedConnection);
    } else {
        // The port still works here; the flag alone must keep the frame off the wire.
        request.frame.checkValid = false;
    }

    const qint64 start = clock->Now();
    QVERIFY(Submit(*comms, request));
    QCOMPARE(int(request.status), int(tRequestBase::NotSent));
    QVERIFY2(clock->Now() - start <= maxMs, qPrintable(QString::number(clock->Now() - start)));
    QCOMPARE(module->CommandCount(0xCB), cause == "gone" ? 1 : 0);

    // The other causes lie in the port or the device and still hold for a new request. The cleared
    // flag belonged to one frame, so a new request would go through.
    if (cause != "nocheck") {
        // Starts as true so that the check fails unless the call itself clears it.
        bool success = true;
        QCOMPARE(RequestStatus(*comms, success), quint16(0));
        QVERIFY(!success);
    }
}

void TestSSComms::endsWhateverTheModuleStreams_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("everyMs");
    QTest::addColumn<int>("minMs");

    const QByteArray noise = TSSModuleEmulator::Noise();
    // Status replies whose check is one too high.
    const QByteArray badCheck = Hex("a503cb123415");
    // Every byte looks like the start of a frame, and the one after it stands where a length
    // belongs, so it reads as 0xA5, or 165.
    const QByteArray startBytes(1, char(0xA5));
    const int full = TSSModuleEmulator::BytesPerMsAtFullSpeed;
    QTest::newRow("noise at full speed") << 0xCB << noise << full << 1 << 6000;
    QTest::newRow("noise, a byte a ms") << 0xCB << noise << 1 << 1 << 6000;
    QTest::newRow("noise, a byte every 2 ms") << 0xCB << noise << 1 << 2 << 6000;
    QTest::newRow("bad-CHK frames at full speed") << 0xCB << badCheck << full << 1 << 6000;
    QTest::newRow("bad-CHK frames, a byte a ms") << 0xCB << badCheck << 1 << 1 << 6000;
    QTest::newRow("bad-CHK frames, a byte every 2 ms") << 0xCB << badCheck << 1 << 2 << 6000;
    QTest::newRow("start bytes only at full speed") << 0xCB << startBytes << full << 1 << 6000;
    QTest::newRow("noise at full speed on 0xCE") << 0xCE << noise << full << 1 << 6150;
}

// However the module keeps sending, a request without a valid reply ends after its third
// time-out, each counted from its send.
void TestSSComms::endsWhateverTheModuleStreams()
{
    QFETCH(int, command);
    QFETCH(QByteArray, pattern);
    QFETCH(int, bytes);
    QFETCH(int, everyMs);
    QFETCH(int, minMs);

    // Real replies are held back, so the stream is all the engine gets to read.
    module->SetSilent(true);
    module->SetStream(pattern, bytes, everyMs);
    const quint8 code = static_cast<quint8>(command);
    tRequestBase request;
    request.frame = MakeFrame(QByteArray(1, static_cast<char>(code)));
    const qint64 start = clock->Now();
    // Bounded in real time too: a request that would never end is ended as not sent.
    QTimer::singleShot(30000, comms.get(), [this] { comms->Stop(); });
    // The timer has the engine as its context object, so a shot still pending is dropped when
    // cleanup destroys the engine and cannot reach the next row's engine.
    QVERIFY(Submit(*comms, request));
    const qint64 took = clock->Now() - start;
    QCOMPARE(int(request.status), int(tRequestBase::NoReply));
    QCOMPARE(module->CommandCount(code), SendsPerRequest);
    // The upper limit matters as much as the lower: if incoming bytes restarted the time-out, the
    // request would run far past 30 ms over.
    QVERIFY2(took >= minMs && took <= minMs + 30, qPrintable(QString::number(took)));

    // The engine is free for the next request, which a module that answers again ends at once.
    module->SetStream(QByteArray(), 0);
    // Stops the stream first, then lets replies through. Bytes already read may still be in the
    // engine, so only success is checked here, not the time.
    module->SetSilent(false);
    bool success = false;
    RequestStatus(*comms, success);
    QVERIFY(success);
}

void TestSSComms::refusesEleventhRequestAtOnce()
{
    // Ten submitters waiting: their requests sit in the queue.
    std::vector<tRequestBase> waiting(tComms::MaxQueued);
    {
        QMutexLocker lock(&comms->queueMutex);
        // The requests are queued directly because Submit would wait for each one to end. The
        // queue keeps pointers, so the vector is given its full size beforehand and must not grow
        // while they are queued.
        for (tRequestBase &request : waiting) {
            request.frame = MakeFrame(QByteArray(1, char(0xB7)));
            comms->queue.push_back(&request);
        }
    }
    const qint64 start = clock->Now();
    tRequestBase eleventh;
    eleventh.frame = MakeFrame(QByteArray(1, char(0xCB)));
    // False means refused, and the request stays Pending. A request that was accepted but failed
    // gives true with a status such as NotSent.
    QVERIFY(!Submit(*comms, eleventh));
    QCOMPARE(int(eleventh.status), int(tRequestBase::Pending));
    bool success = true;
    QCOMPARE(RequestStatus(*comms, success), quint16(0));
    QVERIFY(!success);
    QVERIFY(!SendCommand(*comms, 0xCA));
    // Virtual time has not moved, so none of the three refused calls waited.
    QCOMPARE(clock->Now(), start);

    // The ten are served in order all the same.
    QTRY_VERIFY(std::all_of(waiting.cbegin(), waiting.cend(),
                            [](const tRequestBase &r) { return r.status != 0; }));
    // Each queued request went out exactly once, and neither refused 0xCB reached the module.
    QCOMPARE(module->CommandCount(0xB7), tComms::MaxQueued);
    QCOMPARE(module->CommandCount(0xCB), 0);
}

void TestSSComms::endsWaitingRequestWhenEngineGoes()
{
    // The engine goes on the event pass after the module took the frame: the request waits for
    // its reply then, 2 s before a second send, so it can only end by the engine's going.
    module->SetSilent(true);
    // Queued, so the engine is not destroyed inside its own write. The connection ends with the
    // module in cleanup, so it cannot fire in a later test.
    connect(
        module.get(), &TSSModuleEmulator::FrameReceived, this, [this] { comms.reset(); },
        Qt::QueuedConnection);
    tRequestBase request;
    request.frame = MakeFrame(QByteArray(1, char(0xCB)));
    // The engine behind this reference is destroyed during the call, so Submit must be able to
    // return without using it again.
    QVERIFY(Submit(*comms, request));
    QCOMPARE(int(request.status), int(tRequestBase::NotSent));
    // Shows that the engine really went while the request waited, and that the status did not come
    // from a failed write.
    QVERIFY(!comms);
    QCOMPARE(module->CommandCount(0xCB), 1);
}

// Runs on a QCoreApplication, which gives the event loop that timers and queued calls need without
// a display. The class is declared in a source file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(TestSSComms)
#include "tst_sscomms.moc"
