#pragma once

class QCoreApplication;

// Qt's own texts (buttons of message boxes, file and print dialogs, edit menus) in Chinese, as
// every other text of the programs. False when Qt's translation is not installed.
bool installQtChineseTexts(QCoreApplication &app);
