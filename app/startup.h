#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class QWidget;

namespace Kestrova::Utility {

// Creates and registers the settings object, the application database object (not connected)
// and the communication thread, and waits until the thread has created its manager.
void CreateSingletons();

// Releases the singletons while the application object still exists: the database's
// connection must go before Qt's SQL connection registry. A communication thread that did not
// stop is kept (and leaked) rather than destroyed while it runs.
void ReleaseSingletons();

// The log file the file message handler appends to; empty for none.
void SetLogFilePath(const QString &path);
QString LogFilePath();
// Appends each message as one whole line (local date and time, level, text) to the log file,
// from any thread. A text holding "Corrupt JPEG data" marks the image being read as corrupt
// instead. After a fatal message the process aborts.
void FileMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);
// Writes the text alone to standard output; not installed by the program.
void ConsoleMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

// Starts a program detached; replaceable so that a restart can be observed (an empty launcher
// puts the detached start back).
using TLauncher = std::function<bool(const QString &program, const QStringList &arguments)>;
void SetLauncher(TLauncher launcher);
// Starts this program again with the arguments it was given.
bool RestartProgram();

// A SIGTERM (a logout, kill) closes the window as its Close button does.
void CloseOnTerminationSignal(QWidget *window);

} // namespace Kestrova::Utility
