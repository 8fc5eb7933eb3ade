#include "client/core/CounterApplication.h"
#include "client/core/ProgramFolder.h"
#include "client/core/UDM.h"
#include "UMain.h"
#include "client/core/UVodAdoPublic.h"
#include "common/LocalTime.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char *argv[])
{
    // Every date the counter reads is a local time; the zone is read once, as the server does.
    localzone::pinZone();
    CounterApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QMFront"));
    // Qt's own dialogs (files, printing, edit menus) in the counter's language.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    TVodAdoPublic pub(client::programFolder(QApplication::arguments()));
    TDM dm(&pub);
    TFrmMain frmMain(&dm, &pub);
    QObject::connect(&dm, &TDM::terminateRequested, &app, [] { QCoreApplication::exit(0); });

    frmMain.showMaximized();
    if (!frmMain.RunStartup() || dm.Terminated())
        return 1;
    frmMain.ShowBackground();
    return app.exec();
}
