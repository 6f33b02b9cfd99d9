#pragma once

// The real transports for the kiosk emulator's links, with a wait per attempt of the test's
// choosing, so that silence costs little time.

#include "comms/TCommsEthernet.h"
#include "comms/TCommsSerial.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TQuickSerial : public Kestrova::TCommsSerial
{
public:
    explicit TQuickSerial(int timeout) : timeout(timeout) {}
    int ReplyTimeout() const override
    {
        return timeout > 0 ? timeout : Kestrova::TCommsSerial::ReplyTimeout();
    }
    int timeout;
};

class TQuickEthernet : public Kestrova::TCommsEthernet
{
public:
    explicit TQuickEthernet(int timeout) : timeout(timeout) {}
    int ReplyTimeout() const override
    {
        return timeout > 0 ? timeout : Kestrova::TCommsEthernet::ReplyTimeout();
    }
    int timeout;
};

// A link of the kind ("serial" or "tcp") to the emulator; a timeout of 0 keeps the link's own.
inline std::unique_ptr<Kestrova::TCommsBase> MakeQuickLink(const QString &kind,
                                                           const TKioskEmulator &kiosk, int timeout)
{
    if (kind == QLatin1String("serial")) {
        auto serial = std::make_unique<TQuickSerial>(timeout);
        serial->SetPortName(kiosk.SerialPath());
        return serial;
    }
    auto tcp = std::make_unique<TQuickEthernet>(timeout);
    tcp->SetHostName(QStringLiteral("127.0.0.1"), kiosk.TcpPort());
    return tcp;
}

// Opens the link and waits until it is connected.
inline bool OpenQuickLink(Kestrova::TCommsBase &link)
{
    QSignalSpy connected(&link, &Kestrova::TCommsBase::Connected);
    link.OpenConnection();
    return link.IsConnected()
           || (connected.wait(KestrovaTest::Patient(5000)) && link.IsConnected());
}
