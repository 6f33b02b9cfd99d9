#include "TSSModulePty.h"

#include "TSSModuleEmulator.h"

#include "samplesystem/TSSClock.h"
#include "tests/support/patience.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int Unread(int descriptor)
{
    int count = 0;
    if (descriptor < 0 || ioctl(descriptor, FIONREAD, &count) != 0)
        return 0;
    return count;
}

} // namespace

TSSModulePty::TSSModulePty(TSSModuleEmulator &module, Kestrova::SS::TSSClock &clock,
                           QObject *parent)
    : QObject(parent), module(module), pty(std::make_unique<TPseudoTerminal>())
{
    connect(&module, &TSSModuleEmulator::Left, this, &TSSModulePty::OnLeft);
    connect(&module, &TSSModuleEmulator::Returned, this, &TSSModulePty::OnReturned);
    Q_UNUSED(clock)
    // Due answers go out at every pass of the event loop, whether the clock moves or not.
    flush = new QTimer(this);
    flush->setInterval(0);
    connect(flush, &QTimer::timeout, this, &TSSModulePty::Flush);
    flush->start();
}

TSSModulePty::~TSSModulePty()
{
    CloseNotifier();
}

bool TSSModulePty::Open()
{
    CloseNotifier();
    if (!pty->Open())
        return false;
    notifier = new QSocketNotifier(pty->MasterDescriptor(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TSSModulePty::OnReadable);
    return true;
}

QList<Kestrova::TSerialPortInfo> TSSModulePty::Listing() const
{
    if (!module.IsPresent() || !pty->IsOpen())
        return {};
    return {Kestrova::TSerialPortInfo(pty->SlavePath(), TSSModuleEmulator::VendorId,
                                      module.ProductId())};
}

void TSSModulePty::WatchProgramPort(QSerialPort *port)
{
    programPort = port;
    // Bytes the port has handed to the system reach the master a moment later; wait for them
    // here, so that the clock never runs while they are under way.
    connect(port, &QIODevice::bytesWritten, this, [this](qint64 count) {
        if (!ProgramOnThisPair())
            return;
        programWritten += count;
        const int master = pty->MasterDescriptor();
        WaitFor(
            [this, master] { return master < 0 || received + Unread(master) >= programWritten; });
    });
}

bool TSSModulePty::Settled() const
{
    if (module.HasDueOutput())
        return false;
    const bool reading = ProgramOnThisPair();
    if (reading && (programPort->bytesToWrite() > 0 || received < programWritten))
        return false;
    // A closed port reads nothing; what waits for it does not hold time back.
    return Unread(pty->MasterDescriptor()) == 0 && (!reading || pty->BytesWaitingForProgram() == 0);
}

void TSSModulePty::SetFreeRunning()
{
    freeRunning = true;
    flush->setTimerType(Qt::PreciseTimer);
    flush->setInterval(1);
}

bool TSSModulePty::ProgramOnThisPair() const
{
    return programPort && programPort->isOpen() && pty->IsOpen()
           && programPort->portName() == Kestrova::TSerialPortInfo(pty->SlavePath()).portName();
}

void TSSModulePty::OnReadable()
{
    char buffer[512];
    for (;;) {
        const ssize_t count = ::read(pty->MasterDescriptor(), buffer, sizeof buffer);
        if (count <= 0)
            break;
        received += count;
        module.Receive(QByteArray(buffer, static_cast<int>(count)));
    }
}

void TSSModulePty::Flush()
{
    if (!pty->IsOpen())
        return;
    const QByteArray bytes = module.TakeDue();
    if (bytes.isEmpty())
        return;
    const int before = pty->BytesWaitingForProgram();
    int at = 0;
    while (at < bytes.size()) {
        const ssize_t count = ::write(pty->MasterDescriptor(), bytes.constData() + at,
                                      static_cast<size_t>(bytes.size() - at));
        if (count <= 0)
            break;
        at += static_cast<int>(count);
    }
    // Hold on until the bytes can be read on the program's side.
    if (!freeRunning)
        WaitFor([this, before, at] { return pty->BytesWaitingForProgram() >= before + at; });
}

void TSSModulePty::OnLeft()
{
    received = programWritten = 0;
    CloseNotifier();
    // The pair it comes back on is made while the old one is still open, so that it cannot
    // take the old one's name.
    auto next = std::make_unique<TPseudoTerminal>();
    next->Open();
    pty = std::move(next);
}

void TSSModulePty::OnReturned()
{
    received = programWritten = 0;
    CloseNotifier();
    if (!pty->IsOpen())
        pty->Open();
    notifier = new QSocketNotifier(pty->MasterDescriptor(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TSSModulePty::OnReadable);
}

void TSSModulePty::CloseNotifier()
{
    delete notifier;
    notifier = nullptr;
}

void TSSModulePty::WaitFor(const std::function<bool()> &condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < KestrovaTest::Patient(500))
        QThread::usleep(20);
}
