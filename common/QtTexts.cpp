/*
 * Loads Qt's own Chinese catalogue and installs it for the whole application; once that has
 * succeeded, later calls return at once.
 */
#include "QtTexts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtChineseTexts(QCoreApplication &app)
{
    // One for the program's life, shared by every caller.
    static QTranslator *texts = nullptr;
    if (texts)
        return true;
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qWarning().noquote() << "Qt's Chinese texts (qtbase_zh_CN) are not installed in"
                             << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // Remembered only after a successful load, so a call that failed can be repeated.
    texts = translator;
    return true;
}
