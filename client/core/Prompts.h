#pragma once

#include <QString>

class QDialog;
class QWidget;

// Every modal question and every modal dialog of the counter goes through here, so that a test
// can answer them and whole flows run without anyone at the screen.
class Prompts
{
public:
    enum class Kind { Information, Question };

    virtual ~Prompts() = default;

    // An information box (OK; returns false) or a question box (Yes/No; true for Yes).
    virtual bool message(Kind kind, const QString &title, const QString &text, QWidget *parent) = 0;
    // Runs a modal dialog and returns its QDialog::DialogCode.
    virtual int exec(QDialog *dialog) = 0;

    // The one in use; the widget implementation unless a test set another.
    static Prompts *instance();
    // Does not take ownership; nullptr restores the widget implementation.
    static void setInstance(Prompts *prompts);

    // Each gives the keys back to the window that had them once the box or dialog is gone, also
    // when it closed itself: without that a desktop without a window manager leaves no window
    // active, and the next keys go nowhere.
    static bool information(const QString &text, QWidget *parent = nullptr, const QString &title = {});
    static bool question(const QString &text, QWidget *parent = nullptr, const QString &title = {});
    static int run(QDialog *dialog);
};

// Message boxes and QDialog::exec().
class WidgetPrompts : public Prompts
{
public:
    bool message(Kind kind, const QString &title, const QString &text, QWidget *parent) override;
    int exec(QDialog *dialog) override;
};
