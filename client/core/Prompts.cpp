#include "Prompts.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace {
Prompts *g_prompts = nullptr;

QString defaultTitle(Prompts::Kind kind)
{
    return kind == Prompts::Kind::Question ? QStringLiteral("确认") : QStringLiteral("提示");
}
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

bool Prompts::information(const QString &text, QWidget *parent, const QString &title)
{
    return instance()->message(Kind::Information, title.isEmpty() ? defaultTitle(Kind::Information) : title,
                               text, parent);
}

bool Prompts::question(const QString &text, QWidget *parent, const QString &title)
{
    return instance()->message(Kind::Question, title.isEmpty() ? defaultTitle(Kind::Question) : title, text,
                               parent);
}

bool WidgetPrompts::message(Kind kind, const QString &title, const QString &text, QWidget *parent)
{
    if (!parent)
        parent = QApplication::activeWindow();
    if (kind == Kind::Question)
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes;
    QMessageBox::information(parent, title, text);
    return false;
}

int WidgetPrompts::exec(QDialog *dialog)
{
    return dialog->exec();
}
