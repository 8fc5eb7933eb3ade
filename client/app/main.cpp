#include "client/core/CounterApplication.h"
#include "client/core/ProgramFolder.h"
#include "client/core/UDM.h"
#include "UMain.h"
#include "client/core/UVodAdoPublic.h"
#include "common/LocalTime.h"
#include "common/QtTexts.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Every date the counter reads is a local time; the zone is read once, as the server does.
    localzone::pinZone();
    CounterApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QMFront"));
    installQtChineseTexts(app);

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
