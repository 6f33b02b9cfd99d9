/*
 * Plays the module's side of a framed byte protocol on the test's clock. Receive collects bytes,
 * cuts out valid frames and puts each through Fails and, if no fault strikes, AnswerFrame, which
 * queues the reply as timed chunks; TakeDue hands out chunks once their time has come. OnTick, run
 * by the repeating timer, carries out what takes time: reboots, a delayed unplugging and the byte
 * stream. A value of -1 in leaveAt, returnAt or eraseEnds means that nothing is pending.
 */
#include "TSSModuleEmulator.h"

#include "samplesystem/TSSClock.h"

namespace {

// A frame is 0xA5, the length, the payload and the low byte of the sum of length and payload: B7
// 02 becomes A5 02 B7 02 BB. The length is one byte, so a payload may have at most 255 bytes.
QByteArray Wire(const QByteArray &payload, bool badCheck)
{
    QByteArray wire;
    wire.append(char(0xA5));
    wire.append(char(payload.size()));
    wire.append(payload);
    unsigned sum = static_cast<unsigned>(payload.size());
    for (char byte : payload)
        sum += static_cast<quint8>(byte);
    wire.append(char((sum + (badCheck ? 1 : 0)) & 0xFF));
    return wire;
}

} // namespace

TSSModuleEmulator::TSSModuleEmulator(Kestrova::SS::TSSClock &clock, QObject *parent)
    : QObject(parent), clock(clock)
{
    clock.StartRepeating(this, 1, [this] { OnTick(); });
}

void TSSModuleEmulator::SetGapInNextReply(int afterBytes, int milliseconds)
{
    gapAfter = afterBytes;
    gapLength = milliseconds;
}

void TSSModuleEmulator::SetErase(int milliseconds, quint16 resultBits)
{
    eraseDuration = milliseconds;
    eraseBits = resultBits;
}

void TSSModuleEmulator::SetRebootTimes(int leaveDelay, int returnDelay)
{
    this->leaveDelay = leaveDelay;
    this->returnDelay = returnDelay;
}

void TSSModuleEmulator::SetStream(const QByteArray &pattern, int bytes, int everyMs)
{
    stream = pattern;
    // An empty pattern sets the count to 0, which stops the stream and keeps OnTick from indexing
    // into nothing.
    streamBytes = pattern.isEmpty() ? 0 : bytes;
    streamEvery = qMax(1, everyMs);
    streamAt = 0;
    streamNext = clock.Now();
}

QByteArray TSSModuleEmulator::Noise()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes;
}

void TSSModuleEmulator::SetFault(quint8 command, int nth, Fault fault)
{
    faultCommand = command;
    faultCountdown = nth;
    this->fault = fault;
    faultHit = false;
}

void TSSModuleEmulator::ClearFault()
{
    faultCountdown = 0;
    silent = false;
    SetStream(QByteArray(), 0);
}

void TSSModuleEmulator::Unplug()
{
    // Cancels a reboot under way, whose return would otherwise bring the module back on a later
    // tick.
    leaveAt = returnAt = -1;
    unplugNext = false;
    if (present)
        Leave();
}

// Unlike the return from a reboot in OnTick, this keeps mode and eraseEnds as they were.
void TSSModuleEmulator::Plug()
{
    if (present)
        return;
    present = true;
    emit Returned();
}

QList<quint8> TSSModuleEmulator::ReceivedCommands() const
{
    QList<quint8> commands;
    for (const QByteArray &payload : received)
        commands << static_cast<quint8>(payload.at(0));
    return commands;
}

int TSSModuleEmulator::CommandCount(quint8 command) const
{
    return ReceivedCommands().count(command);
}

void TSSModuleEmulator::ClearRecords()
{
    received.clear();
    writtenLines.clear();
}

void TSSModuleEmulator::Receive(const QByteArray &bytes)
{
    if (!present)
        return;
    input.append(bytes);
    for (;;) {
        const int start = input.indexOf(char(0xA5));
        if (start < 0) {
            input.clear();
            return;
        }
        input.remove(0, start);
        if (input.size() < 2)
            return;
        const int length = static_cast<quint8>(input.at(1));
        if (length == 0) {
            input.remove(0, 1);
            continue;
        }
        // Start byte, length and check byte make the 3; an incomplete frame stays in input until
        // the next write.
        if (input.size() < length + 3)
            return;
        const QByteArray payload = input.mid(2, length);
        unsigned sum = static_cast<unsigned>(length);
        for (char byte : payload)
            sum += static_cast<quint8>(byte);
        if (static_cast<quint8>(input.at(length + 2)) != (sum & 0xFF)) {
            // Only the start byte is dropped, not the whole frame, because a real frame may begin
            // among the bytes after it.
            input.remove(0, 1);
            continue;
        }
        input.remove(0, length + 3);
        received << payload;
        // The fault is known to whoever watches the frame that brings it.
        const bool failed = Fails(static_cast<quint8>(payload.at(0)));
        emit FrameReceived(payload);
        if (!failed)
            AnswerFrame(payload);
    }
}

QByteArray TSSModuleEmulator::TakeDue()
{
    QByteArray due;
    const qint64 now = clock.Now();
    // Only the head of the queue is looked at, so bytes keep their order: a stream chunk queued
    // behind a reply that is not yet due waits for it.
    while (!output.isEmpty() && output.first().due <= now)
        due.append(output.takeFirst().bytes);
    return due;
}

bool TSSModuleEmulator::HasDueOutput() const
{
    return !output.isEmpty() && output.first().due <= clock.Now();
}

void TSSModuleEmulator::OnTick()
{
    const qint64 now = clock.Now();
    if (unplugNext) {
        unplugNext = false;
        Leave();
    }
    // With delays of 100 and 500, a reboot asked for at 0 leaves at 100 and returns at 600, and
    // only then takes on pendingMode.
    if (leaveAt >= 0 && now >= leaveAt) {
        leaveAt = -1;
        Leave();
        if (!neverReturns)
            returnAt = now + returnDelay;
    }
    if (returnAt >= 0 && now >= returnAt) {
        returnAt = -1;
        mode = pendingMode;
        eraseEnds = -1;
        present = true;
        emit Returned();
    }
    if (present && streamBytes > 0 && now >= streamNext) {
        streamNext = now + streamEvery;
        QByteArray bytes;
        for (int i = 0; i < streamBytes; ++i) {
            bytes.append(stream.at(streamAt));
            streamAt = (streamAt + 1) % stream.size();
        }
        output << Chunk{now, bytes};
    }
}

// Half-received frames and answers not yet fetched are lost. The state is settled before Left is
// emitted, so its receivers already find the module gone.
void TSSModuleEmulator::Leave()
{
    present = false;
    input.clear();
    output.clear();
    emit Left();
}

// Counts only frames with the watched command: set to 3, the first two pass and the third fails.
// The countdown then rests at 0, so the fault strikes once.
bool TSSModuleEmulator::Fails(quint8 command)
{
    if (faultCountdown <= 0 || command != faultCommand || --faultCountdown > 0)
        return false;
    faultHit = true;
    faultTime = clock.Now();
    switch (fault) {
    case Fault::Silence:
        silent = true;
        break;
    case Fault::Noise:
        // This stops the replies only; the stream is queued by OnTick and still flows.
        silent = true;
        SetStream(Noise(), BytesPerMsAtFullSpeed);
        break;
    case Fault::Unplug:
        // On the next tick, not in the middle of reading the frame.
        leaveAt = returnAt = -1;
        unplugNext = true;
        break;
    }
    return true;
}

void TSSModuleEmulator::AnswerFrame(const QByteArray &payload)
{
    const quint8 command = static_cast<quint8>(payload.at(0));
    if (silent)
        return;
    // Raw replies go out without the frame, noise, bad check or gap that Send applies, and leave
    // those settings for the next framed reply.
    if (rawReplies.contains(command)) {
        output << Chunk{clock.Now() + replyDelay, rawReplies.value(command)};
        return;
    }
    const QByteArray reply = Reply(payload);
    if (!reply.isEmpty())
        Send(reply);
}

QByteArray TSSModuleEmulator::Reply(const QByteArray &payload)
{
    const char command = payload.at(0);
    const quint8 code = static_cast<quint8>(command);
    const QByteArray ack = QByteArray(1, command) + char(0x06);
    // An answer set for a command returns before the switch below, so the command has no effect: a
    // forced ack to 0xCC starts no erase.
    switch (answers.value(code, Answer::Normal)) {
    case Answer::Silent:
        return {};
    case Answer::Ack:
        return ack;
    case Answer::Nak:
        return QByteArray(1, command) + char(0x15);
    case Answer::Error:
        return QByteArray(1, char(0xFF));
    case Answer::Normal:
        break;
    }
    switch (code) {
    case 0xCB: {
        const quint16 word = CurrentStatus();
        return QByteArray(1, command) + char(word >> 8) + char(word & 0xFF);
    }
    case 0xB7:
        return QByteArray(1, command) + char(mode);
    case 0xC8:
        return QByteArray(1, command) + bootloaderText;
    case 0xB4:
        return QByteArray(1, command) + firmwareText;
    case 0xCA:
        // In another mode the command is acknowledged without a reboot. The ack has to be fetched
        // before leaveDelay is over, since Leave empties the queue.
        if (mode == 2)
            ScheduleReboot(returnMode ? returnMode : 3);
        return ack;
    case 0x43:
        if (mode == 3)
            ScheduleReboot(returnMode ? returnMode : 2);
        return ack;
    case 0xCC:
        eraseEnds = clock.Now() + eraseDuration;
        return ack;
    case 0xCE: {
        QByteArray line = payload.mid(1);
        const int end = line.indexOf('\0');
        if (end >= 0)
            line.truncate(end);
        writtenLines << QString::fromLatin1(line);
        // Skips four characters and echoes the next eight: "abcd08001F00" gives "08001F00", or
        // "08001f00" with echoOtherCase.
        QByteArray address = line.mid(4, 8);
        if (echoOtherCase)
            address = address.toLower();
        return QByteArray(1, command) + address + '\0';
    }
    default:
        return ack;
    }
}

void TSSModuleEmulator::Send(const QByteArray &payload)
{
    QByteArray wire = noise + Wire(payload, badChecks > 0);
    if (badChecks > 0)
        --badChecks;
    const qint64 at = clock.Now() + replyDelay;
    // The count includes the leading noise. A 5-byte reply with a gap after 2 goes out as 2 bytes
    // and, gapLength later, 3 more; a reply too short for the gap leaves it set for a later one.
    if (gapAfter >= 0 && gapAfter < wire.size()) {
        output << Chunk{at, wire.left(gapAfter)} << Chunk{at + gapLength, wire.mid(gapAfter)};
        gapAfter = -1;
        return;
    }
    output << Chunk{at, wire};
}

void TSSModuleEmulator::ScheduleReboot(int newMode)
{
    pendingMode = newMode;
    leaveAt = clock.Now() + leaveDelay;
}

// Zero while an erase runs and eraseBits from its end on; the return from a reboot resets
// eraseEnds, and statusWord applies again.
quint16 TSSModuleEmulator::CurrentStatus() const
{
    if (eraseEnds < 0)
        return statusWord;
    return clock.Now() >= eraseEnds ? eraseBits : 0x0000;
}
