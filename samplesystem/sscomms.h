#pragma once

#include <QtGlobal>

namespace Kestrova {
namespace SS {
namespace Comms {

class tComms;
struct tFrame;

namespace Request {
struct tRequestBase;
}

// Command codes of the module.
enum : quint8 {
    CommandStatus = 0xCB,
    CommandMode = 0xB7,
    CommandBootloaderVersion = 0xC8,
    CommandFirmwareVersion = 0xB4,
    CommandRebootToBootloader = 0xCA,
    CommandErase = 0xCC,
    CommandStartUpdate = 0xCD,
    CommandWriteLine = 0xCE,
    CommandFinaliseUpdate = 0xCF,
    CommandRebootToFirmware = 0x43,
    ReplyAck = 0x06,
    ReplyNak = 0x15,
    ReplyError = 0xFF,
};

// Reply time-outs, exceeded when strictly more milliseconds have passed.
constexpr qint64 ReplyTimeout = 1999;
constexpr qint64 LongReplyTimeout = 2049;
// A pause of this many milliseconds or more inside a frame drops the frame.
constexpr qint64 InterByteGap = 500;
constexpr int SendsPerRequest = 3;

// Whether the command gets the longer reply time-out.
bool HasLongTimeout(quint8 command);

// Sends one frame on the engine's device, dropping whatever was received before each piece.
// False, with nothing or only part of the frame sent, when the frame has no valid check, the
// device is closed or a write falls short.
bool WriteFrame(const tFrame &frame, tComms &comms);

// Queues the request and processes events until its status leaves 0. False at once, with the
// request not queued and its status still 0, when ten requests are queued already.
bool Submit(tComms &comms, Request::tRequestBase &request);

// Status request 0xCB: on a reply, success and payload byte 1 * 256 + byte 2.
quint16 RequestStatus(tComms &comms, bool &success);

// One-byte command: true when it was answered with byte 1 = ACK.
bool SendCommand(tComms &comms, quint8 command);

// One engine step; run by the engine's 1 ms tick.
void ServiceRequests(tComms &comms);

} // namespace Comms
} // namespace SS
} // namespace Kestrova
