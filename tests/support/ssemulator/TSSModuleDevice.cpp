/*
 * Joins the program's reads and writes to the emulator: writes go to Receive, and Pull fetches due
 * answers whenever the program reads or asks how much there is.
 */
#include "TSSModuleDevice.h"

#include "TSSModuleEmulator.h"

#include <cstring>

TSSModuleDevice::TSSModuleDevice(TSSModuleEmulator &module, QObject *parent)
    : QIODevice(parent), module(module)
{
}

bool TSSModuleDevice::Open()
{
    return open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

qint64 TSSModuleDevice::bytesAvailable() const
{
    Pull();
    return incoming.size() + QIODevice::bytesAvailable();
}

qint64 TSSModuleDevice::readData(char *data, qint64 maxSize)
{
    Pull();
    const qint64 count = qMin<qint64>(maxSize, incoming.size());
    std::memcpy(data, incoming.constData(), static_cast<size_t>(count));
    incoming.remove(0, static_cast<int>(count));
    return count;
}

qint64 TSSModuleDevice::writeData(const char *data, qint64 size)
{
    // Only the accepted bytes are recorded and passed on; the returned count tells the program how
    // many that was.
    const qint64 count = writeLimit >= 0 ? qMin(size, writeLimit) : size;
    const QByteArray bytes(data, static_cast<int>(count));
    written.append(bytes);
    module.Receive(bytes);
    return count;
}

void TSSModuleDevice::Pull() const
{
    // While closed nothing is fetched, so answers stay queued in the emulator.
    if (isOpen())
        incoming.append(module.TakeDue());
}
