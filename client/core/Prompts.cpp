#include "Prompts.h"

#include "OperatorText.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace {
Prompts *g_prompts = nullptr;

QString defaultTitle(Prompts::Kind kind)
{
    return kind == Prompts::Kind::Question ? QStringLiteral("确认") : QStringLiteral("提示");
}

// The window active before a modal box or dialog is made active again when it is gone; when none
// was (the first login, before the main window ever had the keys), the window it belongs to.
class KeysBack
{
public:
    explicit KeysBack(QWidget *owner)
        : m_window(QApplication::activeWindow() ? QApplication::activeWindow() : owner ? owner->window() : nullptr)
    {
    }
    ~KeysBack()
    {
        // Asked even when the window still counts as active: the desktop may not yet have told the
        // program that the dialog took the keys, and would leave them with nobody afterwards.
        if (m_window && m_window->isVisible())
            m_window->activateWindow();
    }
    KeysBack(const KeysBack &) = delete;
    KeysBack &operator=(const KeysBack &) = delete;

private:
    QPointer<QWidget> m_window;
};
}

Prompts *Prompts::instance()
{
    static WidgetPrompts widgets;
    return g_prompts ? g_prompts : &widgets;
}

void Prompts::setInstance(Prompts *prompts)
{
    g_prompts = prompts;
}

int Prompts::run(QDialog *dialog)
{
    const KeysBack back(dialog ? dialog->parentWidget() : nullptr);
    return instance()->exec(dialog);
}

bool Prompts::information(const QString &text, QWidget *parent, const QString &title)
{
    const KeysBack back(parent);
    // A reason passed on from the server or the database is said in Chinese here, whichever window
    // shows it.
    return instance()->message(Kind::Information, title.isEmpty() ? defaultTitle(Kind::Information) : title,
                               client::operatorText(text), parent);
}

bool Prompts::question(const QString &text, QWidget *parent, const QString &title)
{
    const KeysBack back(parent);
    return instance()->message(Kind::Question, title.isEmpty() ? defaultTitle(Kind::Question) : title, text,
                               parent);
}

bool WidgetPrompts::message(Kind kind, const QString &title, const QString &text, QWidget *parent)
{
    if (!parent)
        parent = QApplication::activeWindow();
    // The counter speaks Chinese whatever the system's language: the buttons are named here.
    QMessageBox box(kind == Kind::Question ? QMessageBox::Question : QMessageBox::Information, title, text,
                    QMessageBox::NoButton, parent);
    // A short message makes a narrow box whose title the window frame cuts to "…": the box is
    // kept wide enough for its title and the frame's buttons.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        const int wide = std::max(280, box.fontMetrics().horizontalAdvance(title) * 2 + 160);
        grid->addItem(new QSpacerItem(wide, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    if (kind == Kind::Question) {
        QPushButton *yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
        box.setDefaultButton(no);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes;
    }
    QPushButton *ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return false;
}

int WidgetPrompts::exec(QDialog *dialog)
{
    return dialog->exec();
}
