#pragma once

#include <QString>

#include <functional>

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

// Help is the main window's navigation page ("操作流程"). The main window says how it shows it.
void setHelpPage(QWidget *mainWindow, std::function<void()> show);
// F1: from the main window or a window inside it, the navigation page comes up; a window of its
// own (a dialog) says where help is, since the page waits behind it.
void showHelp(QWidget *from);

} // namespace client
