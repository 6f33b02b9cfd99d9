#pragma once

#include <QByteArray>
#include <QIODevice>

class TSSModuleEmulator;

// The module's link in process: what the program writes goes to the emulator at once, and the
// emulator's answers can be read as soon as they are due on the test's clock. Closing it is
// unplugging the module.
class TSSModuleDevice : public QIODevice
{
    Q_OBJECT

public:
    explicit TSSModuleDevice(TSSModuleEmulator &module, QObject *parent = nullptr);

    // Opens for reading and writing, unbuffered.
    bool Open();
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // Every write from now on takes at most this many bytes (-1: no limit).
    void SetWriteLimit(qint64 limit) { writeLimit = limit; }
    QByteArray Written() const { return written; }
    void ClearWritten() { written.clear(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void Pull() const;

    TSSModuleEmulator &module;
    mutable QByteArray incoming;
    QByteArray written;
    qint64 writeLimit = -1;
};
