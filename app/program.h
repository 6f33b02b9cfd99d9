#pragma once

class QApplication;

namespace Kestrova::Utility {

// The program from its splash screen to its end: creates the singletons, the log file and the
// main window, runs the event loop, stops the communication thread and, when the window closed
// asking for a restart, starts the program again through the launcher. Returns the event
// loop's exit code.
int RunProgram(QApplication &app);

} // namespace Kestrova::Utility
