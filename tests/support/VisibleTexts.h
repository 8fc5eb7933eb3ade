#pragma once

#include <QSize>
#include <QStringList>

class QWidget;

// What an operator reads on a shown window: its title, the texts of its visible labels, buttons,
// group boxes, tabs, menus, placeholders and list column titles.
struct VisibleText
{
    QString where;   // object name (or class) of the widget that shows it
    QString text;
};
QList<VisibleText> visibleTexts(QWidget *window);

// The texts of `window` that are not Chinese: one that is the object name of some widget in it,
// or one with an ASCII word of two letters or more that `allowed` does not hold (numbers, keys such
// as "F2" and web addresses pass). As "where: text", for a failure message.
QStringList foreignTexts(QWidget *window, const QStringList &allowed);

// Whether `text` holds an ASCII word of two letters or more that `allowed` does not hold (an
// allowed entry of several words passes as a whole).
bool hasForeignWord(const QString &text, const QStringList &allowed);

// Entries the caption pass wrote into the shop's copy of "language.cs" (`shopFile`) because the
// shipped one (`shippedFile`) lacks them: a key that reads as its own name, which the operator then
// sees as an object name. As "[section] key", for a failure message.
QStringList writtenBackNames(const QString &shopFile, const QString &shippedFile);

// The laptop screen every counter window has to fit.
inline constexpr QSize SmallScreen{1366, 768};
