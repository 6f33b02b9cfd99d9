#pragma once

#include <QString>

class QSettings;

namespace Kestrova {

// Writes the settings' pending changes to their file now. False, with the reason naming the
// file, when they did not reach it. QSettings keeps its first error, so once a write has failed
// every later one answers false as well, for as long as the settings object lives.
bool CommitSettings(QSettings &settings, QString *error = nullptr);

} // namespace Kestrova
