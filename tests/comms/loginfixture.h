#pragma once

#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"
#include "foundation/loginanswer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// Registers a settings object of the program, in a temporary folder, with the login constants
// below; the previous one comes back when the fixture goes.
class LoginFixture
{
public:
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

    LoginFixture() : previous(Kestrova::GetSettings())
    {
        const QString setup = dir.path() + QStringLiteral("/setup/");
        QDir().mkpath(setup);
        QFile ini(setup + QStringLiteral("KestrovaUtility.ini"));
        if (ini.open(QIODevice::WriteOnly)) {
            const Kestrova::TLoginConstants c = Constants();
            ini.write(QStringLiteral("[comms]\nloginFactoryOffset=%1\nloginFactoryMultiplier=%2\nloginFactoryMask=%3\n"
                                     "loginPinOffset=%4\nloginKeyOffset=%5\n")
                          .arg(c.factoryOffset)
                          .arg(c.factoryMultiplier)
                          .arg(c.factoryMask)
                          .arg(c.pinOffset)
                          .arg(c.keyOffset)
                          .toUtf8());
        }
        ini.close();
        settings = std::make_shared<Kestrova::TKVUSettings>(ini.fileName(), setup, dir.path() + QStringLiteral("/docs"));
        Kestrova::SetSettings(settings);
    }
    ~LoginFixture() { Kestrova::SetSettings(previous); }

    LoginFixture(const LoginFixture &) = delete;
    LoginFixture &operator=(const LoginFixture &) = delete;

    QString Path() const { return dir.path(); }

    QTemporaryDir dir;
    std::shared_ptr<Kestrova::TKVUSettings> settings;

private:
    std::shared_ptr<Kestrova::TKVUSettings> previous;
};
