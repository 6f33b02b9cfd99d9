#pragma once

#include "comms/TCommsConnectionManager.h"
#include "comms/TCommsThread.h"
#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "foundation/loginanswer.h"
#include "tests/support/emulator/TEmulatedKiosk.h"
#include "tests/support/emulator/TEmulatedSDCard.h"
#include "tests/support/emulator/TKioskEmulator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The program's singletons in a temporary folder, with a communication thread whose connection
// manager logs in to an emulated kiosk (with its SD card and camera) over loopback TCP. The
// previous settings and thread come back when the fixture goes.
class LoggedInKiosk
{
public:
    static constexpr const char *Pin = "4321";

    LoggedInKiosk() : previousSettings(Kestrova::GetSettings()), previousThread(Kestrova::GetCommsThread())
    {
        Kestrova::TLoginConstants constants;
        constants.factoryOffset = 1234;
        constants.factoryMultiplier = 4321;
        constants.factoryMask = 0x5A5A;
        constants.pinOffset = 777;
        constants.keyOffset = 999;

        const QString setup = dir.path() + QStringLiteral("/setup/");
        QDir().mkpath(setup);
        QFile ini(setup + QStringLiteral("KestrovaUtility.ini"));
        if (ini.open(QIODevice::WriteOnly)) {
            ini.write(QStringLiteral("[comms]\nloginFactoryOffset=%1\nloginFactoryMultiplier=%2\nloginFactoryMask=%3\n"
                                     "loginPinOffset=%4\nloginKeyOffset=%5\n")
                          .arg(constants.factoryOffset)
                          .arg(constants.factoryMultiplier)
                          .arg(constants.factoryMask)
                          .arg(constants.pinOffset)
                          .arg(constants.keyOffset)
                          .toUtf8());
        }
        ini.close();
        settings = std::make_shared<Kestrova::TKVUSettings>(ini.fileName(), setup, dir.path() + QStringLiteral("/docs"));
        Kestrova::SetSettings(settings);

        kiosk = std::make_unique<TKioskEmulator>();
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        card = std::make_unique<TEmulatedSDCard>(*kiosk);
        state->SetLoginConstants(constants);
        state->SetUser(QString::fromLatin1(Pin), QStringLiteral("service"));

        thread = std::make_shared<Kestrova::TCommsThread>(settings);
        Kestrova::SetCommsThread(thread);
        thread->start();
        QTest::qWaitFor([this] { return bool(thread->Manager()); }, 5000);
        manager = thread->Manager();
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
        Kestrova::SetSettings(previousSettings);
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
        return manager->CloseConnection() && QTest::qWaitFor([this] { return !manager->IsLoggedIn(); }, 5000);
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

    QTemporaryDir dir;
    std::shared_ptr<Kestrova::TKVUSettings> settings;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TEmulatedSDCard> card;
    std::shared_ptr<Kestrova::TCommsThread> thread;
    std::shared_ptr<Kestrova::TCommsConnectionManager> manager;

private:
    std::shared_ptr<Kestrova::TKVUSettings> previousSettings;
    std::shared_ptr<Kestrova::TCommsThread> previousThread;
};
