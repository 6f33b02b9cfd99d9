#pragma once

#include <QString>

// A pseudo-terminal pair standing in for a serial cable: the program opens the slave path as
// its serial port, the emulated kiosk reads and writes the master. The slave is held open here
// too, so the master never sees a hang-up while the program closes and reopens its port;
// closing the pair makes the port vanish under the program.
class TPseudoTerminal
{
public:
    TPseudoTerminal() = default;
    ~TPseudoTerminal();
    TPseudoTerminal(const TPseudoTerminal &) = delete;
    TPseudoTerminal &operator=(const TPseudoTerminal &) = delete;

    // A fresh pair in raw mode with a non-blocking master. False with ErrorString on failure.
    bool Open();
    void Close();

    bool IsOpen() const { return master >= 0; }
    int MasterDescriptor() const { return master; }
    QString SlavePath() const { return slavePath; }
    QString ErrorString() const { return error; }
    // Bytes the kiosk wrote that no one on the program's side has read yet.
    int BytesWaitingForProgram() const;

private:
    int master = -1;
    int slave = -1;
    QString slavePath;
    QString error;
};
