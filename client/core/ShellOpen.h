#pragma once

#include <QString>

class QWidget;

namespace client {

// The counter's ways out to the desktop: help files, the maker's web page, the calculator. Each
// says why when it cannot do what was asked (file missing, no program for it), instead of
// doing nothing.

// A file the program ships (help), read from the program folder or the installation.
bool openProgramFile(const QString &relative, QWidget *parent = nullptr);
// An http(s) address; empty or another kind of address is refused with a message.
bool openWebAddress(const QString &address, QWidget *parent = nullptr);
// The desktop's calculator, whichever one is installed.
bool startCalculator(QWidget *parent = nullptr);

} // namespace client
