#pragma once

#include "comms/TSerialPortInfo.h"
#include "samplesystem/TSSClock.h"
#include "tests/support/emulator/TPseudoTerminal.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QSerialPort;
class QSocketNotifier;
class QTimer;
class TSSModuleEmulator;

// The module on a pseudo-terminal, in the test's thread: the program opens the slave as the
// module's USB serial port, listed as vendor 0x145A with the product id of the module's mode.
// When the module leaves (a restart), the pair is closed and the port leaves the list; it
// returns on a fresh pair, under another name, with the product id of its new mode.
class TSSModulePty : public QObject
{
    Q_OBJECT

public:
    TSSModulePty(TSSModuleEmulator &module, Kestrova::SS::TSSClock &clock,
                 QObject *parent = nullptr);
    ~TSSModulePty() override;

    bool Open();
    QString ErrorString() const { return pty->ErrorString(); }
    QString SlavePath() const { return pty->SlavePath(); }
    // The port as the port list shows it; empty while the module is away.
    QList<Kestrova::TSerialPortInfo> Listing() const;

    // Follows what the program's port writes, so that Settled can tell bytes under way.
    void WatchProgramPort(QSerialPort *port);
    // No byte under way in either direction and no answer due: the test's clock may move on.
    bool Settled() const;
    // For a module in a thread of its own on the real clock, with the program reading at the
    // same time: answers go out without waiting until the program's side can see them, and are
    // looked for every millisecond instead of at every pass of the event loop.
    void SetFreeRunning();

private:
    void OnReadable();
    void Flush();
    void OnLeft();
    void OnReturned();
    void CloseNotifier();
    // The program's port is open on this pair's slave.
    bool ProgramOnThisPair() const;
    static void WaitFor(const std::function<bool()> &condition);

    TSSModuleEmulator &module;
    QTimer *flush = nullptr;
    bool freeRunning = false;
    std::unique_ptr<TPseudoTerminal> pty;
    QSocketNotifier *notifier = nullptr;
    QPointer<QSerialPort> programPort;
    // Bytes the program's port handed to the system, and bytes read here, on this pair.
    qint64 programWritten = 0;
    qint64 received = 0;
};
