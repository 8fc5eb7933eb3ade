/*
 * Opens a pseudo-terminal pair and reads its master end through poll(), so that a wait has a
 * deadline. When the master cannot be set up, m_master stays or goes back to -1 and read() returns
 * an empty array.
 */
#include "PseudoTerminal.h"

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return;
    // Both calls must succeed before the slave end can be opened.
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    m_slavePath = QFile::decodeName(::ptsname(m_master));
    m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Raw from the start: the bytes must arrive as written, whatever the writer sets up.
    termios t {};
    if (m_slave >= 0 && ::tcgetattr(m_slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
    }
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

QByteArray PseudoTerminal::read(int atLeast, int waitMs)
{
    QByteArray out;
    if (m_master < 0)
        return out;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int left = int(waitMs - timer.elapsed());
        pollfd p {m_master, POLLIN, 0};
        // Once enough arrived, only what is already there is taken.
        const int ready = ::poll(&p, 1, out.size() >= atLeast ? 0 : qMax(left, 0));
        // A timeout ends the read with whatever came, perhaps fewer than `atLeast` bytes. With
        // atLeast 10 and 6 bytes read, poll() waits out the remaining time; at 12 bytes it no
        // longer waits.
        if (ready <= 0 || !(p.revents & POLLIN))
            break;
        char buffer[256];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    return out;
}
