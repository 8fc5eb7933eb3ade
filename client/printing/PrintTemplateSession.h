#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

class QDialog;
class QWidget;

// Company data as the session holds it, for the template variables.
struct PrintCompany
{
    QString name, addr, tel, fax;        // kept on the server
    QString name1, addr1, tel1, fax1;    // the workstation's own
};

// The variables every template can name: the company data under their fixed names (those that
// nothing fills stay empty) and the welcome line.
QList<std::pair<QString, QVariant>> printCompanyVariables(const PrintCompany &company);

// What the print windows need from the rest of the client, kept to a few hooks so that the
// session and the base form plug in from outside (and tests answer every modal step).
// The windows keep a reference: the session outlives them.
struct PrintTemplateSession
{
    QString programFolder;
    // Company variables and whatever the caller set for this print ("POSBC" of the shift window).
    QList<std::pair<QString, QVariant>> variables;
    // The base form's caption pass over a window about to be shown.
    std::function<void(QWidget *window)> applyCaptions;
    // A coded message (1069: a name is needed).
    std::function<void(int code)> showMessage;
    // The print engine's own messages: bad template, printer failure. A message box by default.
    std::function<void(QWidget *parent, const QString &text)> showError;
    // Runs a modal dialog (the print window itself, the new-template dialog, the designer, the
    // print dialog, the designer's save question) and returns its result; QDialog::exec by default.
    std::function<int(QDialog *dialog)> exec;

    void captions(QWidget *window) const;
    void message(int code) const;
    void error(QWidget *parent, const QString &text) const;
    int run(QDialog *dialog) const;
};
