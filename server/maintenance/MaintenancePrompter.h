#pragma once

#include <QString>

class QWidget;

// The questions and messages of the maintenance actions, so that tests answer them.
class MaintenancePrompter
{
public:
    virtual ~MaintenancePrompter() = default;

    virtual void inform(const QString &text) = 0;
    virtual void warn(const QString &text) = 0;
    // Yes/No; true for Yes.
    virtual bool confirm(const QString &text) = 0;
    // Empty when cancelled. `filter` in Qt's form, "Name (*.x)".
    virtual QString saveFileName(const QString &title, const QString &filter) = 0;
    virtual QString openFileName(const QString &title, const QString &filter) = 0;
};

// Message boxes and file dialogs over `parent`.
class DialogPrompter : public MaintenancePrompter
{
public:
    explicit DialogPrompter(QWidget *parent = nullptr) : m_parent(parent) {}

    void inform(const QString &text) override;
    void warn(const QString &text) override;
    bool confirm(const QString &text) override;
    QString saveFileName(const QString &title, const QString &filter) override;
    QString openFileName(const QString &title, const QString &filter) override;

private:
    QWidget *m_parent;
};
