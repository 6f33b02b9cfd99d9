#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

namespace Kestrova {
namespace SS {
class TSSClock;
}
} // namespace Kestrova

// The sample-system module for tests: it reads request frames (0xA5, LEN, payload, CHK) and
// answers them as the module does, echoing the command code as payload byte 0. Knobs make it
// misbehave; its answers become due on the test's clock, and a link (TSSModuleDevice in process,
// TSSModulePty on a pseudo-terminal) carries the bytes.
//
// An acknowledged 0xCA (in its firmware) or 0x43 (in its bootloader) makes it leave the port
// list after LeaveDelay and come back in the other mode after ReturnDelay.
class TSSModuleEmulator : public QObject
{
    Q_OBJECT

public:
    enum class Answer { Normal, Ack, Nak, Error, Silent };
    // What goes wrong at a chosen request: it answers nothing more, it sends noise instead of
    // answers, or it is unplugged.
    enum class Fault { Silence, Noise, Unplug };
    // Bytes a full-speed link (115200 baud) carries in a millisecond.
    static constexpr int BytesPerMsAtFullSpeed = 11;

    static constexpr quint16 VendorId = 0x145A;
    static constexpr quint16 FirmwareProductId = 0x2003;
    static constexpr quint16 BootloaderProductId = 0x2004;

    explicit TSSModuleEmulator(Kestrova::SS::TSSClock &clock, QObject *parent = nullptr);

    // Mode 2 runs the firmware, mode 3 the bootloader.
    void SetMode(int mode) { this->mode = mode; }
    int Mode() const { return mode; }
    quint16 ProductId() const { return mode == 3 ? BootloaderProductId : FirmwareProductId; }
    // Reply texts of 0xB4 and 0xC8, sent as they are (NUL and all).
    void SetFirmwareText(const QByteArray &text) { firmwareText = text; }
    void SetBootloaderText(const QByteArray &text) { bootloaderText = text; }
    // Status word of 0xCB outside an erase.
    void SetStatusWord(quint16 word) { statusWord = word; }
    void SetAnswer(quint8 command, Answer answer) { answers[command] = answer; }
    // The exact bytes sent for a command, instead of a frame of its own.
    void SetRawReply(quint8 command, const QByteArray &wire) { rawReplies[command] = wire; }
    void SetSilent(bool silent) { this->silent = silent; }
    // The next count replies carry a wrong CHK.
    void SetBadCheckReplies(int count) { badChecks = count; }
    // Sent before every reply's start byte.
    void SetLeadingNoise(const QByteArray &noise) { this->noise = noise; }
    // The next reply stops after that many bytes for that many milliseconds.
    void SetGapInNextReply(int afterBytes, int milliseconds);
    // Milliseconds from 0xCC to the end of the erase, and the status bits shown then.
    void SetErase(int milliseconds, quint16 resultBits);
    // 0xCE answers with the address in lower-case letters.
    void SetEchoOtherCase(bool other) { echoOtherCase = other; }
    void SetReplyDelay(int milliseconds) { replyDelay = milliseconds; }
    void SetRebootTimes(int leaveDelay, int returnDelay);
    // The mode it comes back in (0: the other one), or none at all.
    void SetReturnMode(int mode) { returnMode = mode; }
    void SetNeverReturns(bool never) { neverReturns = never; }
    // Sends bytes of the pattern, over and over, every everyMs milliseconds, whatever it is
    // asked (bytes 0: stops).
    void SetStream(const QByteArray &pattern, int bytes, int everyMs = 1);
    // Every byte value once, in order: a stream of it never makes a frame with a valid check.
    static QByteArray Noise();
    // The fault comes with the nth frame of that command from now on (1: the next), in place of
    // its answer. Noise streams at full speed.
    void SetFault(quint8 command, int nth, Fault fault);
    bool FaultHit() const { return faultHit; }
    // When the fault came; set before FrameReceived tells of its frame.
    qint64 FaultTime() const { return faultTime; }
    // Answers again, sends no more noise; an unplugged module stays unplugged.
    void ClearFault();
    // Leaves the port list, and comes back on it in the mode it had.
    void Unplug();
    void Plug();

    // Whether it is on the port list now (not between leaving and returning).
    bool IsPresent() const { return present; }
    QList<QByteArray> ReceivedPayloads() const { return received; }
    QList<quint8> ReceivedCommands() const;
    int CommandCount(quint8 command) const;
    QStringList WrittenLines() const { return writtenLines; }
    void ClearRecords();

    // Bytes from the program.
    void Receive(const QByteArray &bytes);
    // Bytes whose time has come, taken out.
    QByteArray TakeDue();
    bool HasDueOutput() const;
    bool HasOutput() const { return !output.isEmpty(); }
    // Drops whatever was not yet sent (the module went away).
    void DropOutput() { output.clear(); }

signals:
    void FrameReceived(QByteArray payload);
    void Left();
    void Returned();

private:
    struct Chunk
    {
        qint64 due = 0;
        QByteArray bytes;
    };

    void OnTick();
    void AnswerFrame(const QByteArray &payload);
    QByteArray Reply(const QByteArray &payload);
    void Send(const QByteArray &payload);
    void ScheduleReboot(int newMode);
    void Leave();
    bool Fails(quint8 command);
    quint16 CurrentStatus() const;

    Kestrova::SS::TSSClock &clock;
    int mode = 2;
    QByteArray firmwareText = "1.0805";
    QByteArray bootloaderText = "1.02";
    quint16 statusWord = 0x0000;
    QHash<quint8, Answer> answers;
    QHash<quint8, QByteArray> rawReplies;
    bool silent = false;
    int badChecks = 0;
    QByteArray noise;
    int gapAfter = -1;
    int gapLength = 0;
    int eraseDuration = 1200;
    quint16 eraseBits = 0x0002;
    qint64 eraseEnds = -1;
    bool echoOtherCase = false;
    int replyDelay = 0;
    int leaveDelay = 50;
    int returnDelay = 1500;
    int returnMode = 0;
    bool neverReturns = false;
    bool present = true;
    qint64 leaveAt = -1;
    qint64 returnAt = -1;
    int pendingMode = 0;
    QByteArray stream;
    int streamBytes = 0;
    int streamEvery = 1;
    int streamAt = 0;
    qint64 streamNext = -1;
    quint8 faultCommand = 0;
    int faultCountdown = 0;
    Fault fault = Fault::Silence;
    bool faultHit = false;
    qint64 faultTime = -1;
    bool unplugNext = false;

    QByteArray input;
    QList<Chunk> output;
    QList<QByteArray> received;
    QStringList writtenLines;
};
