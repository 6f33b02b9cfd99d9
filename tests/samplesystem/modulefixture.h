#pragma once

#include "comms/TNVXRS232Comms.h"
#include "tests/support/patience.h"
#include "tests/support/ssemulator/TSSModuleEmulator.h"
#include "tests/support/ssemulator/TSSModulePty.h"
#include "tests/support/ssemulator/TVirtualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>

#include <memory>
#include <vector>

// Modules on pseudo-terminals, the port list that shows them beside other ports, and the virtual
// clock that waits for their bytes. One fixture at a time: it owns the port-list source.
class TModuleFixture
{
public:
    // Runs the event loop a pass at a time (the virtual clock moves 1 ms a pass) until the
    // condition holds or the real time, taken times the wait factor, is up. Qt's own waits sleep
    // between passes.
    static bool WaitUntil(const std::function<bool()> &condition, int milliseconds = 7500)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > KestrovaTest::Patient(milliseconds))
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    struct TModule
    {
        std::unique_ptr<TSSModuleEmulator> emulator;
        std::unique_ptr<TSSModulePty> pty;
    };

    TModuleFixture()
    {
        Kestrova::TNVXRS232Comms::SetPortListSource([this] { return Listing(); });
        clock.SetGate([this] {
            for (const TModule &module : modules) {
                if (!module.pty->Settled())
                    return false;
            }
            return true;
        });
    }

    ~TModuleFixture()
    {
        Kestrova::TNVXRS232Comms::SetPortListSource(nullptr);
        clock.SetGate(nullptr);
    }

    TSSModuleEmulator &AddModule(int mode = 2)
    {
        TModule module;
        module.emulator = std::make_unique<TSSModuleEmulator>(clock);
        module.emulator->SetMode(mode);
        module.pty = std::make_unique<TSSModulePty>(*module.emulator, clock);
        module.pty->Open();
        if (watched)
            module.pty->WatchProgramPort(watched);
        modules.push_back(std::move(module));
        return *modules.back().emulator;
    }

    // The program's port whose writes the clock waits for.
    void Watch(QSerialPort &port)
    {
        watched = &port;
        for (TModule &module : modules)
            module.pty->WatchProgramPort(&port);
    }

    TSSModulePty &Pty(int index = 0) { return *modules.at(static_cast<size_t>(index)).pty; }

    QList<Kestrova::TSerialPortInfo> Listing() const
    {
        QList<Kestrova::TSerialPortInfo> ports = others;
        for (const TModule &module : modules)
            ports += module.pty->Listing();
        return ports;
    }

    TVirtualClock clock;
    // Ports that are not modules; one by default, so that the first poll sees a change.
    QList<Kestrova::TSerialPortInfo> others{Kestrova::TSerialPortInfo(QStringLiteral("ttyS0"))};
    std::vector<TModule> modules;
    QSerialPort *watched = nullptr;
};
