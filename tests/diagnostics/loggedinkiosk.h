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

#include <atomic>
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
        settings = MakeSettings(true);
        Kestrova::SetSettings(settings);

        kiosk = std::make_unique<TKioskEmulator>();
        state = std::make_unique<TEmulatedKiosk>(*kiosk);
        card = std::make_unique<TEmulatedSDCard>(*kiosk);
        state->SetLoginConstants(Constants());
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
        Kestrova::SetSettings(previousSettings);
    }

    static Kestrova::TLoginConstants Constants()
    {
        Kestrova::TLoginConstants constants;
        constants.factoryOffset = 1234;
        constants.factoryMultiplier = 4321;
        constants.factoryMask = 0x5A5A;
        constants.pinOffset = 777;
        constants.keyOffset = 999;
        return constants;
    }

    // Settings over a new INI file with the login constants, the folders "logs" and "firmware"
    // of the fixture's folder and the auto-connect setting; not registered.
    std::shared_ptr<Kestrova::TKVUSettings> MakeSettings(bool autoConnect)
    {
        const QString setup = dir.path() + QStringLiteral("/setup%1/").arg(++settingsMade);
        QDir().mkpath(setup);
        QFile ini(setup + QStringLiteral("KestrovaUtility.ini"));
        const Kestrova::TLoginConstants c = Constants();
        if (ini.open(QIODevice::WriteOnly)) {
            ini.write(QStringLiteral("[comms]\nloginFactoryOffset=%1\nloginFactoryMultiplier=%2\nloginFactoryMask=%3\n"
                                     "loginPinOffset=%4\nloginKeyOffset=%5\nautoConnect=%6\n"
                                     "[paths]\nlogs=%7\nfirmware=%8\n")
                          .arg(c.factoryOffset)
                          .arg(c.factoryMultiplier)
                          .arg(c.factoryMask)
                          .arg(c.pinOffset)
                          .arg(c.keyOffset)
                          .arg(autoConnect ? "true" : "false")
                          .arg(Folder(QStringLiteral("logs")))
                          .arg(Folder(QStringLiteral("firmware")))
                          .toUtf8());
        }
        ini.close();
        return std::make_shared<Kestrova::TKVUSettings>(ini.fileName(), setup, dir.path() + QStringLiteral("/docs"));
    }
    QString Folder(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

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

    QTemporaryDir dir;
    std::shared_ptr<Kestrova::TKVUSettings> settings;
    std::unique_ptr<TKioskEmulator> kiosk;
    std::unique_ptr<TEmulatedKiosk> state;
    std::unique_ptr<TEmulatedSDCard> card;
    std::shared_ptr<Kestrova::TCommsThread> thread;
    std::shared_ptr<Kestrova::TCommsConnectionManager> manager;

private:
    int settingsMade = 0;
    QObject guard;
    std::atomic<int> disconnects{0};
    std::shared_ptr<Kestrova::TKVUSettings> previousSettings;
    std::shared_ptr<Kestrova::TCommsThread> previousThread;
};
