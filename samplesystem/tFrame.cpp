/*
 * Builds and reads a frame's payload within its fixed 255-byte buffer and derives the check that
 * marks it ready to send.
 */
#include "samplesystem/tFrame.h"

namespace Kestrova {
namespace SS {
namespace Comms {

void tFrame::Clear()
{
    length = 0;
    check = 0;
    checkValid = false;
}

void tFrame::Append(quint8 byte)
{
    if (length < Capacity)
        payload[length++] = byte;
}

void tFrame::Append(const QByteArray &bytes)
{
    for (char byte : bytes)
        Append(static_cast<quint8>(byte));
}

quint8 tFrame::At(int index) const
{
    return index >= 0 && index < length ? payload[index] : 0;
}

void tFrame::ComputeCheck()
{
    // LEN counts towards the sum: payload CB 01 gives 2 + 0xCB + 0x01 = 0xCE, and larger sums keep
    // only their low byte.
    unsigned sum = static_cast<unsigned>(length);
    for (int i = 0; i < length; ++i)
        sum += payload[i];
    check = static_cast<quint8>(sum & 0xFF);
    checkValid = true;
}

QByteArray tFrame::Payload() const
{
    return QByteArray(reinterpret_cast<const char *>(payload), length);
}

tFrame MakeFrame(const QByteArray &payload)
{
    tFrame frame;
    frame.Append(payload);
    frame.ComputeCheck();
    return frame;
}

} // namespace Comms
} // namespace SS
} // namespace Kestrova
