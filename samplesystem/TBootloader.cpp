/*
 * Drives one firmware update from a 1 ms tick. Start only notes the request; StateMachine then
 * runs one state per tick, and a step that fails leads to Done, where the outcome is reported. The
 * file is read whole into lines before the first command goes to the module, and WriteNextLine
 * later takes its records from there. Long waits are spread over ticks: waitStart and eraseStart
 * hold their beginning, and later ticks compare the clock with them. Device changes reach the
 * restart steps through the deviceChanged flag.
 */
#include "samplesystem/TBootloader.h"

#include "samplesystem/TSSClock.h"
#include "samplesystem/TSSConnectionManager.h"
#include "samplesystem/firmwarefiles.h"
#include "samplesystem/sscomms.h"
#include "samplesystem/tComms.h"
#include "samplesystem/tRequestBase.h"

#include "devicelib/srecord.h"

#include <QDebug>
#include <QFile>

#include <vector>

namespace Kestrova {
namespace Utility {

using SS::Comms::Request::tRequestBase;

namespace {

constexpr qint64 MaxLineCharacters = 252;

// The echoed address of a line reply: bytes from 1 on up to a NUL; empty when one of them is
// not printable.
QString EchoedAddress(const SS::Comms::tFrame &reply)
{
    // An empty text never equals the eight address characters WriteNextLine compares it with, so
    // an echo with an unprintable byte fails the line.
    QString text;
    for (int i = 1; i < reply.length && reply.payload[i] != 0; ++i) {
        const quint8 byte = reply.payload[i];
        if (byte < 32 || byte > 126)
            return QString();
        text += QLatin1Char(static_cast<char>(byte));
    }
    return text;
}

// One line of at most 252 characters without its terminator; false at the end of the file.
// A longer line comes back in pieces, which then do not parse.
bool ReadLine(QFile &file, QByteArray &line)
{
    if (file.atEnd())
        return false;
    line = file.readLine(MaxLineCharacters + 1);
    if (!line.endsWith('\n')) {
        // A line of exactly 252 characters leaves its terminator for the next read.
        const QByteArray next = file.peek(2);
        // The line end must be taken here, or the next call would return a blank line, which does
        // not parse and makes LoadFirmwareFile refuse the whole file.
        if (next.startsWith('\n'))
            file.read(1);
        else if (next == "\r\n")
            file.read(2);
    }
    // The parser reads a C string and stops at a NUL, so the stored record must not hold more than
    // that. The cut comes after the line-end test, which needs the bytes as read.
    const int nul = line.indexOf('\0');
    if (nul >= 0)
        line.truncate(nul);
    return true;
}

} // namespace

// The steps keep using manager and the engine it hands out, so manager must not be null and must
// outlive the ticks.
TBootloader::TBootloader(QObject *parent, TSSConnectionManager *manager)
    : QObject(parent), manager(manager), comms(manager->GetComms()), clock(manager->Clock())
{
    // The direct connection only sets a flag during the manager's emit, so no step of the update
    // runs inside the manager's own check.
    connect(
        manager, &TSSConnectionManager::ConnectedDeviceChanged, this,
        [this] { deviceChanged = true; }, Qt::DirectConnection);
    clock.StartRepeating(this, 1, [this] { StateMachine(); });
}

bool TBootloader::Start(const QString &filePath)
{
    if (state != WaitingForStart) {
        Log(QStringLiteral("Cannot start update, already running"));
        Finish(false);
        return false;
    }
    firmwareFile = QFileInfo(filePath);
    startRequested = true;
    busy = true;
    // Changes seen before the update say nothing about its restarts.
    deviceChanged = false;
    // Queued, so the first step runs from the event loop after Start has returned. If the 1 ms
    // tick comes first, it consumes startRequested and this extra call is just one more tick.
    QMetaObject::invokeMethod(this, "StateMachine", Qt::QueuedConnection);
    return true;
}

void TBootloader::StateMachine()
{
    if (stopped)
        return;
    const unsigned previous = previousState;
    // Stored before the switch can change the state, so entering is true on the first tick in a
    // state and false on the following ones. A new state therefore begins one tick after it is
    // chosen. The initial 8 equals no state.
    previousState = state;
    const bool entering = previous != state;

    switch (state) {
    case WaitingForStart:
        if (!startRequested)
            break;
        startRequested = false;
        state = CheckDevice() ? ValidatingFile : Done;
        break;
    case ValidatingFile:
        state = ValidateFirmwareFile() ? CheckingMode : Done;
        break;
    case CheckingMode:
        state = manager->currentDevice.mode == TCommsDeviceInfo::SampleSystemBootloader
                    ? Erasing
                    : RebootingToBootloader;
        break;
    case RebootingToBootloader:
        Rebooting(entering, SS::Comms::CommandRebootToBootloader,
                  TCommsDeviceInfo::SampleSystemBootloader,
                  QStringLiteral("Timed out waiting to reboot into bootloader"));
        break;
    case Erasing:
        if (entering) {
            RestartWait();
            // Kept apart from the poll wait, which restarts at each status request and so could
            // never measure the 60 s limit of the whole erase.
            eraseStart = clock.Now();
            StartErase();
        } else if (Waited() > ErasePollInterval) {
            RestartWait();
            CheckEraseStatus();
        }
        break;
    case Writing:
        if (entering) {
            RestartWait();
            StartUpdate();
        } else if (PauseEnded(LineInterval)) {
            // Restarted before the write, so the pause counts from the start of one line to the
            // start of the next. A request that itself took 20 ms is followed by the next line
            // without further delay.
            RestartWait();
            switch (WriteNextLine()) {
            case WriteResult::Continue:
                break;
            case WriteResult::Done:
                state = RebootingToFirmware;
                break;
            case WriteResult::Failed:
                state = Done;
                break;
            }
        }
        break;
    case RebootingToFirmware:
        Rebooting(entering, SS::Comms::CommandRebootToFirmware, TCommsDeviceInfo::SampleSystem,
                  QStringLiteral("Timed out waiting to reboot into firmware"));
        break;
    case Done:
        // success is still false unless the module came back in firmware mode, so every earlier
        // way into this state reports a failure.
        if (entering)
            Finish(success);
        break;
    default:
        state = Done;
        break;
    }
}

void TBootloader::Log(const QString &text)
{
    qDebug().noquote() << text;
    emit EventOccurred(text);
}

void TBootloader::Finish(bool success)
{
    qDebug().noquote() << QStringLiteral("Finished ")
                              + (success ? "Successfully" : "Unsuccessfully");
    emit Finished(success);
}

bool TBootloader::CheckDevice()
{
    if (!firmwareFile.exists()) {
        Log(QStringLiteral("Unable to Open firmware file"));
        return false;
    }
    const TCommsDeviceInfo device = manager->currentDevice;
    if (device.kind == TCommsDeviceInfo::Unknown) {
        Log(QStringLiteral("Device not connected"));
        return false;
    }
    if (!IsSampleSystemDevice(device)) {
        Log(QStringLiteral("Connected device is incompatible"));
        return false;
    }
    // The reported mode decides which version text applies. Mode and kind share one numbering, so
    // either can index the name table.
    const bool inBootloader = device.mode == TCommsDeviceInfo::KioskBootloader
                              || device.mode == TCommsDeviceInfo::SampleSystemBootloader;
    const QString name = DeviceKindNames[inBootloader ? device.mode : device.kind];
    const QString version = inBootloader ? device.bootloaderVersion : device.firmwareVersion;
    Log(QStringLiteral("Connected to Kestrova ") + name + QStringLiteral(" Version ") + version);
    return true;
}

bool TBootloader::ValidateFirmwareFile()
{
    const TCommsDeviceInfo device = manager->currentDevice;
    // The name is compared with the attached device before the content is loaded. A refusal here
    // comes before any restart or erase, so the module keeps its firmware.
    if (IsSampleSystemDevice(device) && FirmwareFileNameMatches(firmwareFile.fileName(), device)
        && IsLoadableFirmwareFile(firmwareFile)) {
        lines.clear();
        if (LoadFirmwareFile(firmwareFile, lines)) {
            Log(QStringLiteral("Firmware file validated"));
            return true;
        }
    }
    Log(QStringLiteral("Unable to validate firmware file"));
    return false;
}

void TBootloader::Rebooting(bool entering, quint8 command, int wantedMode,
                            const QString &timeoutLine)
{
    const bool toBootloader = command == SS::Comms::CommandRebootToBootloader;
    if (entering) {
        // Cleared before the command goes out, so that a change arriving while it is being sent
        // still counts.
        deviceChanged = false;
        if (!SS::Comms::SendCommand(comms, command)) {
            Log(QStringLiteral("Failed to send reboot command"));
            state = Done;
            return;
        }
        Log(toBootloader ? QStringLiteral("Rebooting into bootloader")
                         : QStringLiteral("Rebooting into firmware"));
        deviceChangeCount = 0;
        RestartWait();
        return;
    }
    if (deviceChanged) {
        deviceChanged = false;
        // A module that left and came back between two looks at the port list shows up as one
        // change, already in the mode it was restarted into.
        const bool back = manager->currentDevice.mode == wantedMode;
        // Normally the first change is the departure, with mode Unknown, and the second the
        // return. The wait restarts at the departure, so the module has up to 30 s to leave and
        // another 30 s to come back.
        if (deviceChangeCount == 0 && !back) {
            // The module has gone; the next change is its return.
            deviceChangeCount = 1;
            RestartWait();
            return;
        }
        if (!back) {
            Log(QStringLiteral("The firmware in this device cannot be upgraded with this program"));
            state = Done;
            return;
        }
        if (toBootloader) {
            state = Erasing;
        } else {
            success = true;
            state = Done;
        }
        return;
    }
    if (Waited() > RebootWait) {
        Log(timeoutLine);
        state = Done;
    }
}

void TBootloader::StartErase()
{
    if (SS::Comms::SendCommand(comms, SS::Comms::CommandErase)) {
        Log(QStringLiteral("Erasing firmware"));
        return;
    }
    Log(QStringLiteral("Failed to start erasing firmware"));
    state = Done;
}

void TBootloader::CheckEraseStatus()
{
    bool replied = false;
    const quint16 status = SS::Comms::RequestStatus(comms, replied);
    if (!replied) {
        Log(QStringLiteral("Failed to read status"));
        // The complete bit is tested first: a status of 0x0006 counts as complete. The time limit
        // matters only while neither bit is set, and is noticed at a poll, not exactly at 60 s.
        state = Done;
    } else if (status & 0x0002) {
        Log(QStringLiteral("Erase Complete"));
        state = Writing;
    } else if (status & 0x0004) {
        Log(QStringLiteral("Erase Failed"));
        state = Done;
    } else if (clock.Now() - eraseStart > EraseLimit) {
        Log(QStringLiteral("Timed out waiting for erase to complete"));
        state = Done;
    }
}

void TBootloader::StartUpdate()
{
    if (!SS::Comms::SendCommand(comms, SS::Comms::CommandStartUpdate)) {
        Log(QStringLiteral("Failed to Start Updating Firmware"));
        state = Done;
        return;
    }
    Log(QStringLiteral("Updating firmware..."));
    Log(QStringLiteral("...0%"));
    nextLine = 0;
    lastPercent = 0;
}

TBootloader::WriteResult TBootloader::WriteNextLine()
{
    const unsigned count = static_cast<unsigned>(lines.size());
    if (nextLine < count) {
        const QString line = lines.at(static_cast<int>(nextLine));
        tRequestBase request;
        request.frame.Append(SS::Comms::CommandWriteLine);
        request.frame.Append(line.toLocal8Bit());
        request.frame.Append(0);
        request.frame.ComputeCheck();
        if (!SS::Comms::Submit(comms, request))
            request.status = tRequestBase::NotSent;
        // After Submit the frame holds the reply. An S3 record has its address in characters 4 to
        // 11, after the type and the two count digits: "S30D08001000" must be echoed as
        // "08001000", in the same letter case.
        const bool written = request.status == tRequestBase::Replied
                             && request.frame.At(1) != SS::Comms::ReplyNak
                             && EchoedAddress(request.frame) == line.mid(4, 8);
        if (!written) {
            Log(QStringLiteral("Failed to Update Firmware Line"));
            return WriteResult::Failed;
        }
        // Counts the lines before this one, so it stays below 100. With 30 lines, the second line
        // gives 1 * 100 / 30 = 3 and is not logged, the third gives 6 and is; the next entry needs
        // at least 11.
        const unsigned percent = nextLine * 100 / count;
        if (percent >= lastPercent + 5) {
            Log(QStringLiteral("...") + QString::number(percent) + QStringLiteral("%"));
            lastPercent = percent;
        }
        ++nextLine;
        return WriteResult::Continue;
    }
    // Reached one pause after the last line, and only when every line was confirmed.
    if (!SS::Comms::SendCommand(comms, SS::Comms::CommandFinaliseUpdate)) {
        Log(QStringLiteral("Failed to Finalise Firmware Update"));
        return WriteResult::Failed;
    }
    Log(QStringLiteral("...100%"));
    Log(QStringLiteral("Firmware Updated Successfully"));
    return WriteResult::Done;
}

void TBootloader::RestartWait()
{
    waitStart = clock.Now();
    waitStartNanoseconds = clock.NowNanoseconds();
}

qint64 TBootloader::Waited() const
{
    // A negative start means no wait has begun, which counts as no time passed.
    return waitStart < 0 ? 0 : clock.Now() - waitStart;
}

qint64 TBootloader::WaitedNanoseconds() const
{
    return waitStart < 0 ? 0 : clock.NowNanoseconds() - waitStartNanoseconds;
}

bool TBootloader::PauseEnded(qint64 milliseconds)
{
    // Strictly more than the pause, to the nanosecond. A pause that ends before the next 1 ms
    // tick is slept out here: waiting for that tick would lengthen every line's pause by half a
    // tick on average.
    const qint64 left = milliseconds * 1000000 - WaitedNanoseconds();
    if (left < 0)
        return true;
    if (left == 0 || left >= 1000000)
        return false;
    clock.SleepNanoseconds(left + 1);
    return true;
}

bool TBootloader::LoadFirmwareFile(const QFileInfo &fileInfo, QStringList &lines)
{
    QFile file(fileInfo.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (!file.seek(0)) {
        lines.clear();
        return false;
    }
    // Collected apart from lines, so a file that fails halfway never leaves part of its records
    // there.
    QStringList loaded;
    bool seenS0 = false;
    QByteArray raw;
    while (ReadLine(file, raw)) {
        std::vector<char> text(raw.constData(), raw.constData() + raw.size());
        text.push_back('\0');
        TSRecord record;
        if (!ParseSRecordLine(record, text.data())) {
            lines.clear();
            return false;
        }
        if (!seenS0) {
            if (record.type == 0)
                seenS0 = true;
            // Data before the header would be dropped without a word: refuse the file instead.
            else if (record.type == 3) {
                lines.clear();
                return false;
            }
            continue;
        }
        // Other record types must parse but are not sent. Trimming removes the line end, which
        // would otherwise go to the module with the record.
        if (record.type == 3)
            loaded << QString::fromLatin1(raw).trimmed();
    }
    // A file without data would erase the module and write nothing.
    if (!seenS0 || loaded.isEmpty()) {
        lines.clear();
        return false;
    }
    lines = loaded;
    return true;
}

} // namespace Utility
} // namespace Kestrova
