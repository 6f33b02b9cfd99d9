#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace Kestrova {
namespace SS {
namespace Comms {

// One frame of the module's protocol, the same in both directions:
//   0xA5, LEN (1..255), LEN payload bytes (command code first), CHK = LEN + payload, mod 256.
// There is no escaping: 0xA5 after the start byte is ordinary data.
struct tFrame
{
    static constexpr int Capacity = 255;
    static constexpr quint8 StartByte = 0xA5;

    quint8 payload[Capacity] = {};
    int length = 0;
    quint8 check = 0;
    // Request: check computed, ready to send. Received frame: arrived whole with a matching CHK.
    bool checkValid = false;

    void Clear();
    // Drops the byte when the payload is full.
    void Append(quint8 byte);
    void Append(const QByteArray &bytes);
    // Byte at index, 0 beyond the payload.
    quint8 At(int index) const;
    // Fills check from LEN and the payload and marks the frame ready to send.
    void ComputeCheck();
    QByteArray Payload() const;
};

// A frame with the given payload, check computed.
tFrame MakeFrame(const QByteArray &payload);

} // namespace Comms
} // namespace SS
} // namespace Kestrova
