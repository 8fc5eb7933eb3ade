#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair standing in for a serial device: code under test opens slavePath() as
// its port, the test reads exactly what was written from the master side.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // What arrived so far, waiting up to `waitMs` for at least `atLeast` bytes.
    QByteArray read(int atLeast = 0, int waitMs = 5000);

private:
    int m_master = -1;
    int m_slave = -1;   // held open so that nothing written is lost between the writer's opens
    QString m_slavePath;
};
