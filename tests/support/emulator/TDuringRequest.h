#pragma once

#include "TEmulatorStep.h"
#include "TKioskEmulator.h"
#include "tests/support/patience.h"

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>

#include <atomic>
#include <functional>
#include <memory>

// Runs a call in the thread that made this object while the kiosk holds back its answer to a
// request: the request number nth (0 for the first) from now on that the step applies to. The
// call then lands in the program's wait for that answer however loaded the machine is, and the
// answer follows once the call has returned. A call still undelivered when this goes is dropped
// with it. With a condition, a matching request during which it does not hold in that thread
// (another link's request of the same kind) is let go and the next one is tried.
class TDuringRequest : public QObject
{
public:
    TDuringRequest(TKioskEmulator &emulator, const TEmulatorStep &match, int nth,
                   std::function<void()> call, std::function<bool()> when = {})
    {
        // Shared with the kiosk's thread, which may still be answering after the test.
        const std::shared_ptr<TGate> gate = std::make_shared<TGate>();
        gate->left = nth;
        this->gate = gate;
        QObject *receiver = this;
        TKioskEmulator *kiosk = &emulator;
        connect(
            kiosk, &TKioskEmulator::RequestReceived, this,
            [gate, kiosk, receiver, match, call = std::move(call), when = std::move(when)] {
                if (!match.AppliesTo(kiosk->LastRequest()) || gate->left.fetch_sub(1) != 0)
                    return;
                QMetaObject::invokeMethod(
                    receiver,
                    [gate, call, when] {
                        if (when && !when()) {
                            ++gate->left;
                            gate->handled.release();
                            return;
                        }
                        call();
                        gate->called = true;
                        gate->handled.release();
                    },
                    Qt::QueuedConnection);
                // Bounded, so that a program that never takes the call fails the test rather
                // than hanging it.
                gate->handled.tryAcquire(1, KestrovaTest::Patient(7500));
            },
            Qt::DirectConnection);
    }

    bool Called() const { return gate->called; }

private:
    struct TGate
    {
        std::atomic<int> left{0};
        std::atomic<bool> called{false};
        QSemaphore handled;
    };
    std::shared_ptr<TGate> gate;
};
