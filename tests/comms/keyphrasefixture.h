#pragma once

#include "tests/support/settingsfixture.h"

// Registers a settings object of the program, in a temporary folder, whose link key phrase is
// the test's own; the previous one comes back when the fixture goes.
class KeyPhraseFixture : public SettingsFixture
{
public:
    explicit KeyPhraseFixture(const QString &phrase)
        : SettingsFixture("[comms]\nlinkKeyPhrase=" + phrase.toUtf8() + "\n")
    {
    }
};
