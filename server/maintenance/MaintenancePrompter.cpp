/*
 * Puts the maintenance questions to the operator through modal Qt message boxes and file dialogs
 * over one parent widget.
 */
#include "MaintenancePrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QString title()
{
    return QApplication::applicationDisplayName();
}

} // namespace

void DialogPrompter::inform(const QString &text)
{
    QMessageBox::information(m_parent, title(), text);
}

void DialogPrompter::warn(const QString &text)
{
    QMessageBox::warning(m_parent, title(), text);
}

bool DialogPrompter::confirm(const QString &text)
{
    // No is the preselected button, so a stray Enter declines, and any result other than Yes
    // counts as a refusal.
    return QMessageBox::question(m_parent, title(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

QString DialogPrompter::saveFileName(const QString &title, const QString &filter)
{
    // The extension rule of the caller decides the name; the dialog must not add its own.
    return QFileDialog::getSaveFileName(m_parent, title, QString(), filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString DialogPrompter::openFileName(const QString &title, const QString &filter)
{
    // Cancelling gives a null string, which passes the callers' isEmpty() test.
    return QFileDialog::getOpenFileName(m_parent, title, QString(), filter);
}
