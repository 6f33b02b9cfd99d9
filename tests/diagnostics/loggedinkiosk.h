#pragma once

#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/TNVXRS232Comms.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "tests/comms/loginfixture.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <memory>

// The program's settings (with the login constants) in a temporary folder and a communication
// thread whose connection manager logs in to an emulated kiosk, with its SD card and camera, over
// loopback TCP. The previous settings and thread come back when the fixture goes.
class LoggedInKiosk
{
public:
    static constexpr const char *Pin = "4321";

    LoggedInKiosk() : settings(login.settings), previousThread(Kestrova::GetCommsThread())
    {
        // No USB kiosk is plugged in: the port watcher need not ask the system every 300 ms.
        Kestrova::TNVXRS232Comms::SetPortListSource([] { return QList<Kestrova::TSerialPortInfo>(); });
        kiosk = std::make_unique<TKioskEmulator>();
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        card = std::make_unique<TEmulatedSDCard>(*kiosk);
        state->SetLoginConstants(LoginFixture::Constants());
        state->SetUser(QString::fromLatin1(Pin), QStringLiteral("service"));

        thread = std::make_shared<Kestrova::TCommsThread>(settings);
        Kestrova::SetCommsThread(thread);
        thread->start();
        if (QTest::qWaitFor([this] { return bool(thread->Manager()); }, 5000)) {
            manager = thread->Manager();
            // Counted where it is emitted: the close has gone through once it is seen.
            QObject::connect(manager.get(), &Kestrova::TCommsManager::Disconnected, &guard,
                             [this] { ++disconnects; }, Qt::DirectConnection);
        }
    }

    ~LoggedInKiosk()
    {
        manager.reset();
        thread->Stop();
        Kestrova::SetCommsThread(previousThread);
        thread.reset();
        // The kiosk's thread may still be answering with the handlers of the state and card.
        kiosk.reset();
        card.reset();
        state.reset();
        Kestrova::TNVXRS232Comms::SetPortListSource(nullptr);
    }

    // A settings object over an INI file of its own that holds only the auto-connect setting;
    // not registered.
    std::shared_ptr<Kestrova::TKVUSettings> SettingsWithAutoConnect(bool autoConnect)
    {
        const QString setup = login.Path() + QStringLiteral("/autoconnect%1/").arg(autoConnect);
        QDir().mkpath(setup);
        QFile ini(setup + QStringLiteral("KestrovaUtility.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(autoConnect ? "[comms]\nautoConnect=true\n" : "[comms]\nautoConnect=false\n");
        ini.close();
        return std::make_shared<Kestrova::TKVUSettings>(ini.fileName(), setup, login.Path() + QStringLiteral("/docs"));
    }

    LoggedInKiosk(const LoggedInKiosk &) = delete;
    LoggedInKiosk &operator=(const LoggedInKiosk &) = delete;

    bool IsReady() const { return kiosk->IsReady() && manager; }

    // Logs in asking for the level; a granted name other than the emulator's answer for that
    // level replaces the kiosk's login reply.
    bool Connect(int askedLevel, const QString &grantedName = QString())
    {
        if (!grantedName.isEmpty()) {
            kiosk->Script(TEmulatorStep().For(QStringLiteral("login.cgi")));
            kiosk->Script(TEmulatorStep()
                              .For(QStringLiteral("login.cgi"))
                              .Answering(TEmulatorAnswer::Success(QStringLiteral("login.cgi"),
                                                                  "<password value=\"" + grantedName.toUtf8() + "\"/>")));
        }
        Kestrova::TCommsManagerSettings link(askedLevel, QString::fromLatin1(Pin),
                                             Kestrova::TCommsManagerSettings::LinkEthernet);
        link.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        return manager->SetConfig(link) && manager->OpenConnection()
               && QTest::qWaitFor([this] { return manager->IsLoggedIn(); }, 10000);
    }

    bool Disconnect()
    {
        const int before = disconnects;
        return manager->CloseConnection()
               && QTest::qWaitFor([&] { return disconnects > before && !manager->IsLoggedIn(); }, 5000);
    }

    // The texts of the requests received, without the manager's login and polls.
    QStringList Sent() const
    {
        QStringList texts;
        for (const TEmulatorRequest &request : kiosk->Requests()) {
            if (request.cgi == QLatin1String("login.cgi") || request.text == QLatin1String("status.cgi?")
                || request.text == QLatin1String("diagnostics.cgi?"))
                continue;
            texts << request.text;
        }
        return texts;
    }

    // Registers the settings with the login constants first, and restores the previous ones last.
    LoginFixture login;
    std::shared_ptr<Kestrova::TKVUSettings> settings;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TEmulatedSDCard> card;
    std::shared_ptr<Kestrova::TCommsThread> thread;
    std::shared_ptr<Kestrova::TCommsConnectionManager> manager;

private:
    QObject guard;
    std::atomic<int> disconnects{0};
    std::shared_ptr<Kestrova::TCommsThread> previousThread;
};
