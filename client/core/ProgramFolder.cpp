#include "ProgramFolder.h"

#include "common/ShippedFiles.h"

#include <QCoreApplication>
#include <QDir>

namespace client {

QString appTitle()
{
    return QStringLiteral("前台客户端");
}

QString programFolder(const QStringList &arguments)
{
    QString home;
    const int at = arguments.indexOf(QStringLiteral("--home"));
    if (at >= 0 && at + 1 < arguments.size())
        home = arguments.at(at + 1);
    if (home.isEmpty())
        home = qEnvironmentVariable("QM_HOME");
    if (home.isEmpty())
        home = QCoreApplication::applicationDirPath();
    QString path = QDir(home).absolutePath();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString pathIn(const QString &folder, const QString &relative)
{
    return shipped::pathIn(folder, relative);
}

} // namespace client
