#pragma once

#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// Registers a settings object of the program, in a temporary folder, whose link key phrase is
// the test's own; the previous one comes back when the fixture goes.
class KeyPhraseFixture
{
public:
    explicit KeyPhraseFixture(const QString &phrase)
        : previous(Kestrova::GetSettings())
    {
        const QString setup = dir.path() + QStringLiteral("/setup/");
        QDir().mkpath(setup);
        QFile ini(setup + QStringLiteral("KestrovaUtility.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[comms]\nlinkKeyPhrase=" + phrase.toUtf8() + "\n");
        ini.close();
        Kestrova::SetSettings(std::make_shared<Kestrova::TKVUSettings>(
            ini.fileName(), setup, dir.path() + QStringLiteral("/docs")));
    }
    ~KeyPhraseFixture() { Kestrova::SetSettings(previous); }

    KeyPhraseFixture(const KeyPhraseFixture &) = delete;
    KeyPhraseFixture &operator=(const KeyPhraseFixture &) = delete;

private:
    QTemporaryDir dir;
    std::shared_ptr<Kestrova::TKVUSettings> previous;
};
