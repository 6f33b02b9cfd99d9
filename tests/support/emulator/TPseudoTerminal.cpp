/*
 * Opens a pseudo-terminal pair, holds both descriptors until Close, and puts the slave in raw mode
 * so that bytes pass through unchanged.
 */
#include "TPseudoTerminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

TPseudoTerminal::~TPseudoTerminal()
{
    Close();
}

bool TPseudoTerminal::Open()
{
    Close();
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        // The message is built before Close, since a close call may overwrite errno.
        error
            = QStringLiteral("No pseudo-terminal: ") + QString::fromLocal8Bit(std::strerror(errno));
        Close();
        return false;
    }
    char name[128] = {};
    if (ptsname_r(master, name, sizeof name) != 0) {
        error = QStringLiteral("No slave name: ") + QString::fromLocal8Bit(std::strerror(errno));
        Close();
        return false;
    }
    slavePath = QString::fromLocal8Bit(name);
    slave = ::open(name, O_RDWR | O_NOCTTY);
    termios settings = {};
    if (slave < 0 || tcgetattr(slave, &settings) != 0) {
        error = QStringLiteral("Slave not usable: ") + QString::fromLocal8Bit(std::strerror(errno));
        Close();
        return false;
    }
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
}

void TPseudoTerminal::Close()
{
    if (slave >= 0)
        ::close(slave);
    if (master >= 0)
        ::close(master);
    // With both at -1, a second Close, such as the destructor's, cannot close a number the system
    // has since given to another file.
    slave = master = -1;
}

int TPseudoTerminal::BytesWaitingForProgram() const
{
    // FIONREAD on the slave counts its input queue, which is what was written to the master.
    int waiting = 0;
    if (slave < 0 || ioctl(slave, FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}
