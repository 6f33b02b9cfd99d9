#pragma once

#include "tests/diagnostics/kioskfixture.h"
#include "tests/support/patience.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>

// The kiosk fixture logged in at the level the test asks for, with the kiosk's answer to the
// login replaced when the test says which level it grants.
class LoggedInKiosk : public KioskFixture
{
public:
    static constexpr const char *Pin = "4321";

    LoggedInKiosk()
    {
        if (manager) {
            // Counted where it is emitted: the close has gone through once it is seen.
            QObject::connect(
                manager.get(), &Kestrova::TCommsManager::Disconnected, &guard,
                [this] { ++disconnects; }, Qt::DirectConnection);
        }
    }

    bool Connect(int askedLevel, const QString &grantedName = QString())
    {
        if (!grantedName.isEmpty()) {
            kiosk->Script(TEmulatorStep().For(QStringLiteral("login.cgi")));
            kiosk->Script(TEmulatorStep()
                              .For(QStringLiteral("login.cgi"))
                              .Answering(TEmulatorAnswer::Success(
                                  QStringLiteral("login.cgi"),
                                  "<password value=\"" + grantedName.toUtf8() + "\"/>")));
        }
        Kestrova::TCommsManagerSettings link(askedLevel, QString::fromLatin1(Pin),
                                             Kestrova::TCommsManagerSettings::LinkEthernet);
        link.SetHostAndPort(QStringLiteral("127.0.0.1:%1").arg(kiosk->TcpPort()));
        return manager->SetConfig(link) && manager->OpenConnection()
               && QTest::qWaitFor([this] { return manager->IsLoggedIn(); },
                                  KestrovaTest::Patient(10000));
    }

    // Also when the link is already on its way down.
    bool Disconnect()
    {
        const int before = disconnects;
        return manager->CloseConnection()
               && QTest::qWaitFor([&] { return disconnects > before && !manager->IsLoggedIn(); },
                                  KestrovaTest::Patient(5000));
    }

    // The texts of the requests received, without the manager's login and polls.
    QStringList Sent() const
    {
        QStringList texts;
        for (const TEmulatorRequest &request : kiosk->Requests()) {
            if (request.cgi == QLatin1String("login.cgi")
                || request.text == QLatin1String("status.cgi?")
                || request.text == QLatin1String("diagnostics.cgi?"))
                continue;
            texts << request.text;
        }
        return texts;
    }

    // A settings object over an INI file of its own that holds only the auto-connect setting;
    // not registered.
    std::shared_ptr<Kestrova::TKVUSettings> SettingsWithAutoConnect(bool autoConnect)
    {
        const QString setup = dir.path() + QStringLiteral("/autoconnect%1/").arg(autoConnect);
        QDir().mkpath(setup);
        QFile ini(setup + QStringLiteral("KestrovaUtility.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(autoConnect ? "[comms]\nautoConnect=true\n" : "[comms]\nautoConnect=false\n");
        ini.close();
        return std::make_shared<Kestrova::TKVUSettings>(ini.fileName(), setup,
                                                        dir.path() + QStringLiteral("/docs"));
    }

private:
    QObject guard;
    std::atomic<int> disconnects{0};
};
