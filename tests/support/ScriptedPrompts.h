#pragma once

#include "client/core/Prompts.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Answers the counter's modal questions and dialogs in a test, and keeps what was shown.
// Installs itself for its lifetime.
class ScriptedPrompts : public Prompts
{
public:
    struct Message
    {
        Kind kind;
        QString title;
        QString text;
    };
    // Gets the shown dialog (fields filled by its show event); returns its QDialog::DialogCode.
    using Handler = std::function<int(QDialog *)>;

    ScriptedPrompts();
    ~ScriptedPrompts() override;

    // Answers to the next questions, in order; a question beyond them is answered No.
    void answer(bool yes) { m_answers.append(yes); }
    // The next dialog with this object name is handled so; one without a handler is closed
    // (rejected) at once.
    void onDialog(const QString &objectName, Handler handler);

    QList<Message> messages;
    QStringList dialogs;               // object names of the dialogs run, in order

    QStringList texts() const;         // the messages' texts, in order
    int count(const QString &text) const { return int(texts().count(text)); }
    void clear() { messages.clear(); dialogs.clear(); }

    bool message(Kind kind, const QString &title, const QString &text, QWidget *parent) override;
    int exec(QDialog *dialog) override;

private:
    Prompts *m_previous = nullptr;
    QList<bool> m_answers;
    QHash<QString, QList<Handler>> m_handlers;
};
