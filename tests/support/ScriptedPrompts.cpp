/*
 * Puts itself in place as the Prompts instance and plays the operator: questions take the next
 * queued answer, dialogs the next handler queued under their object name.
 */
#include "ScriptedPrompts.h"

#include <QDialog>

ScriptedPrompts::ScriptedPrompts()
{
    Prompts::setInstance(this);
}

ScriptedPrompts::~ScriptedPrompts()
{
    Prompts::setInstance(nullptr);
}

void ScriptedPrompts::onDialog(const QString &objectName, Handler handler)
{
    m_handlers[objectName].append(std::move(handler));
}

QStringList ScriptedPrompts::texts() const
{
    QStringList out;
    for (const Message &m : messages)
        out.append(m.text);
    return out;
}

bool ScriptedPrompts::message(Kind kind, const QString &title, const QString &text, QWidget *)
{
    messages.append({kind, title, text});
    // Messages that are not questions leave the queued answers untouched.
    if (kind != Kind::Question)
        return false;
    return m_answers.isEmpty() ? false : m_answers.takeFirst();
}

int ScriptedPrompts::exec(QDialog *dialog)
{
    dialogs.append(dialog->objectName());
    dialog->show();
    QList<Handler> &queue = m_handlers[dialog->objectName()];
    int result = QDialog::Rejected;
    if (!queue.isEmpty()) {
        // The handler leaves the queue before it runs, so a dialog of the same name opened inside
        // it gets the next one.
        const Handler handler = queue.takeFirst();
        result = handler(dialog);
    } else {
        dialog->reject();
    }
    if (dialog->isVisible()) {
        // The handler left it open: the operator walks away from it.
        dialog->reject();
        result = QDialog::Rejected;
    }
    return result;
}
