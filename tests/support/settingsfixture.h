#pragma once

#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// A settings object of the program in a temporary folder, registered for as long as the fixture
// lives; the INI file may be seeded with lines of its own first.
class SettingsFixture
{
public:
    explicit SettingsFixture(const QByteArray &iniText = QByteArray())
        : previous(Kestrova::GetSettings())
    {
        const QString setup = dir.path() + QStringLiteral("/setup/");
        QDir().mkpath(setup);
        QFile ini(setup + QStringLiteral("KestrovaUtility.ini"));
        if (!iniText.isEmpty() && ini.open(QIODevice::WriteOnly))
            ini.write(iniText);
        ini.close();
        settings = std::make_shared<Kestrova::TKVUSettings>(ini.fileName(), setup,
                                                            dir.path() + QStringLiteral("/docs"));
        Kestrova::SetSettings(settings);
    }
    ~SettingsFixture() { Kestrova::SetSettings(previous); }

    SettingsFixture(const SettingsFixture &) = delete;
    SettingsFixture &operator=(const SettingsFixture &) = delete;

    QString Path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::shared_ptr<Kestrova::TKVUSettings> settings;

private:
    std::shared_ptr<Kestrova::TKVUSettings> previous;
};
