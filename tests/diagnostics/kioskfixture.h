#pragma once

#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/TNVXRS232Comms.h"
#include "comms/singletonregistry.h"
#include "tests/comms/loginfixture.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The login fixture's settings, an emulated kiosk with its SD card, and the communication thread
// with its connection manager, all registered as the program's own while the fixture lives. The
// kiosk grants "service" to the link's PIN.
class KioskFixture
{
public:
    KioskFixture()
    {
        kiosk = std::make_unique<TKioskEmulator>();
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        state->SetLoginConstants(LoginFixture::Constants());
        state->SetChallenge(QStringLiteral("5555"));
        state->SetUser(QStringLiteral("4321"), QStringLiteral("service"));
        state->SetSerial(serial);
        card = std::make_unique<TEmulatedSDCard>(*kiosk);

        // No system port is listed: the kiosk is reached over TCP, and the system's own list is
        // slow to build under the sanitizers.
        Kestrova::TNVXRS232Comms::SetPortListSource(
            [] { return QList<Kestrova::TSerialPortInfo>(); });
        thread = std::make_shared<Kestrova::TCommsThread>(settings);
        thread->start();
        if (QTest::qWaitFor([this] { return thread->Manager() != nullptr; },
                            KestrovaTest::Patient(5000)))
            manager = thread->Manager();
        Kestrova::SetCommsThread(thread);
    }

    ~KioskFixture()
    {
        Kestrova::SetCommsThread(nullptr);
        manager.reset();
        thread->Stop();
        thread.reset();
        Kestrova::TNVXRS232Comms::SetPortListSource(nullptr);
        // The kiosk's thread may still be answering with the state's handlers.
        kiosk.reset();
        card.reset();
        state.reset();
    }

    KioskFixture(const KioskFixture &) = delete;
    KioskFixture &operator=(const KioskFixture &) = delete;

    bool Ready() const { return kiosk->IsReady() && manager != nullptr; }

    // Opens the link over loopback TCP and waits for the login.
    bool Connect()
    {
        Kestrova::TCommsManagerSettings link(64, QStringLiteral("4321"),
                                             Kestrova::TCommsManagerSettings::LinkEthernet);
        link.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        if (!manager->SetConfig(link) || !manager->OpenConnection())
            return false;
        return QTest::qWaitFor([this] { return manager->IsLoggedIn(); },
                               KestrovaTest::Patient(10000));
    }

    bool Disconnect()
    {
        return manager->CloseConnectionBlocking()
               && QTest::qWaitFor([this] { return !manager->IsLoggedIn(); },
                                  KestrovaTest::Patient(5000));
    }

    // Requests received so far whose text starts with the prefix.
    int Count(const QString &prefix) const
    {
        int count = 0;
        for (const TEmulatorRequest &request : kiosk->Requests()) {
            if (request.text.startsWith(prefix))
                ++count;
        }
        return count;
    }

    // Waits until the manager has sent that many more status and diagnostics polls, so that the
    // page's timer has ticked in between.
    bool WaitPolls(int polls)
    {
        const int target = Polls() + polls;
        return QTest::qWaitFor([this, target] { return Polls() >= target; },
                               KestrovaTest::Patient(10000));
    }

    LoginFixture login;
    QTemporaryDir &dir = login.dir;
    std::shared_ptr<Kestrova::TKVUSettings> settings = login.settings;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TEmulatedSDCard> card;
    std::shared_ptr<Kestrova::TCommsThread> thread;
    std::shared_ptr<Kestrova::TCommsConnectionManager> manager;
    QString serial = QStringLiteral("12345678");

private:
    int Polls() const
    {
        int count = 0;
        for (const TEmulatorRequest &request : kiosk->Requests()) {
            if (request.text == QLatin1String("status.cgi?")
                || request.text == QLatin1String("diagnostics.cgi?"))
                ++count;
        }
        return count;
    }
};
