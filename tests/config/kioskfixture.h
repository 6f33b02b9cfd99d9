#pragma once

#include "comms/TCommsAPI.h"
#include "records/TStatus.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <functional>
#include <memory>

// An emulated kiosk with its SD card, reached by a request catalogue over loopback TCP, and the
// serial its latest polled status would carry.
class KioskFixture
{
public:
    KioskFixture()
        : kiosk(std::make_unique<TKioskEmulator>()),
          state(std::make_unique<TEmulatedKiosk>(*kiosk)),
          card(std::make_unique<TEmulatedSDCard>(*kiosk)),
          api(std::make_shared<Kestrova::TCommsAPI>())
    {
        Kestrova::TCommsManagerSettings settings(128, QString(),
                                                 Kestrova::TCommsManagerSettings::LinkEthernet);
        settings.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        connected = kiosk->IsReady() && api->SetConfig(settings) && api->OpenConnectionBlocking();
    }
    ~KioskFixture()
    {
        api.reset();
        card.reset();
        state.reset();
    }

    KioskFixture(const KioskFixture &) = delete;
    KioskFixture &operator=(const KioskFixture &) = delete;

    std::function<Kestrova::TStatus()> Status()
    {
        return [this] { return Kestrova::TStatus(serial); };
    }

    // The requests of one CGI received so far, as their texts.
    QStringList Requests(const QString &cgi) const
    {
        QStringList texts;
        for (const TEmulatorRequest &request : kiosk->Requests()) {
            if (request.cgi == cgi)
                texts << request.text;
        }
        return texts;
    }

    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TEmulatedSDCard> card;
    std::shared_ptr<Kestrova::TCommsAPI> api;
    QString serial = QStringLiteral("12345678");
    bool connected = false;
};
