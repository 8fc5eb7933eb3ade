/*
 * Settles which prompter an account-set window asks through.
 */
#include "AccountSetWindow.h"

#include "MaintenancePrompter.h"

AccountSetWindow::AccountSetWindow(AccountServer &server, const QString &database, const QString &programFolder, QWidget *parent)
    : QDialog(parent)
    , m_server(server)
    , m_database(database)
    , m_programFolder(programFolder)
    , m_ownPrompter(std::make_unique<DialogPrompter>(this))
    , m_prompter(m_ownPrompter.get())
{
}

// Defined here because unique_ptr needs the complete prompter type to delete it.
AccountSetWindow::~AccountSetWindow() = default;

void AccountSetWindow::setPrompter(MaintenancePrompter *prompter)
{
    // Null goes back to the window's own prompter; a given one is not owned and must outlive its
    // use.
    m_prompter = prompter ? prompter : m_ownPrompter.get();
}
