#pragma once

#include "foundation/loginanswer.h"
#include "tests/support/settingsfixture.h"

// Registers a settings object of the program, in a temporary folder, with the login constants
// below; the previous one comes back when the fixture goes.
class LoginFixture : public SettingsFixture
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

    LoginFixture() : SettingsFixture(IniText()) {}

    QString Path() const { return dir.path(); }

    // The settings lines that give the constants above.
    static QByteArray IniText()
    {
        const Kestrova::TLoginConstants c = Constants();
        return QStringLiteral("[comms]\nloginFactoryOffset=%1\nloginFactoryMultiplier=%"
                              "2\nloginFactoryMask=%3\n"
                              "loginPinOffset=%4\nloginKeyOffset=%5\n")
            .arg(c.factoryOffset)
            .arg(c.factoryMultiplier)
            .arg(c.factoryMask)
            .arg(c.pinOffset)
            .arg(c.keyOffset)
            .toUtf8();
    }
};
