/*
 * Opens program files, web addresses, a calculator and the help page for the counter's windows.
 * The open and start functions return false after telling the operator why, so callers need no
 * message of their own. Help depends on setHelpPage having been called first.
 */
#include "ShellOpen.h"

#include "Prompts.h"
#include "UVodAdoPublic.h"
#include "common/ShippedFiles.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace client {

namespace {

void tell(const char *code, const QString &detail, QWidget *parent)
{
    // Without golPub the bare code is shown. The detail is filled in only where the text has a
    // place for it.
    QString text = golPub ? golPub->ReadLanguageText(QStringLiteral("china"), QLatin1String(code)) : QLatin1String(code);
    if (text.contains(QLatin1String("%1")))
        text = text.arg(detail);
    Prompts::information(text, parent);
}

// A QPointer turns null when the window is destroyed, so showHelp then falls back to the message
// instead of calling the stored function.
QPointer<QWidget> g_helpWindow;
std::function<void()> g_showHelp;

} // namespace

bool openProgramFile(const QString &relative, QWidget *parent)
{
    const QString path = golPub ? golPub->filePath(relative) : relative;
    if (!QFileInfo(path).isFile()) {
        qWarning().noquote() << "missing file:" << path;
        tell("2134", relative, parent);
        return false;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        tell("2137", QDir::toNativeSeparators(path), parent);
        return false;
    }
    return true;
}

bool openWebAddress(const QString &address, QWidget *parent)
{
    // fromUserInput completes "example.com" to an http address, but it also turns a local path
    // into a file URL, which the scheme test then refuses.
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    const QString scheme = url.scheme().toLower();
    if (address.trimmed().isEmpty() || !url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning().noquote() << "not an http(s) address:" << address;
        tell("2136", address, parent);
        return false;
    }
    if (!QDesktopServices::openUrl(url)) {
        tell("2137", url.toString(), parent);
        return false;
    }
    return true;
}

bool startCalculator(QWidget *parent)
{
    // Tried in order; a program that is found but does not start leads on to the next name.
    for (const char *name : {"gnome-calculator", "kcalc", "galculator", "qalculate-gtk", "mate-calc", "xcalc"}) {
        const QString program = QStandardPaths::findExecutable(QLatin1String(name));
        if (!program.isEmpty() && QProcess::startDetached(program, {}))
            return true;
    }
    tell("2135", {}, parent);
    return false;
}

void setHelpPage(QWidget *mainWindow, std::function<void()> show)
{
    g_helpWindow = mainWindow;
    g_showHelp = std::move(show);
}

void showHelp(QWidget *from)
{
    // A null `from` counts as the main window. Widgets in other windows get the message instead of
    // the page.
    if (g_helpWindow && g_showHelp && (!from || from->window() == g_helpWindow)) {
        g_showHelp();
        return;
    }
    tell("2201", {}, from);
}

} // namespace client
