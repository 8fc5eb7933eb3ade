// qmlinkrun: runs a branch's headquarters transfers as its console would, without the window,
// for the link's tests.
//
//   qmlinkrun --home DIR [--kill-at N] TRANSFER...
//
// The registry stand-in is QM_REGISTRY's file. Each transfer runs after ConnectHeadquarters; the
// name "connect" only connects. With --kill-at N the process ends itself (exit code 86, no
// clean-up of any kind) at the N-th step point of the link (server/hqlink/LinkStep.h), as a kill
// would. Prints the log lines, then "steps N" with the number of step points passed.
// Exit codes: 0 every transfer ran to its end, 1 the connect was refused, 2 a transfer failed,
// 3 unknown transfer, 86 killed.
#include "support/LinkTestView.h"

#include "common/Registry.h"
#include "server/hqlink/HeadquartersLink.h"
#include "server/hqlink/LinkStep.h"
#include "server/hqlink/LinkTransfers.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString home;
    int killAt = 0;
    QStringList transfers;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--home") && i + 1 < arguments.size())
            home = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--kill-at") && i + 1 < arguments.size())
            killAt = arguments.at(++i).toInt();
        else
            transfers << arguments.at(i);
    }
    int steps = 0;
    hqlink::setStepHook([&steps, killAt](const char *name) {
        ++steps;
        if (killAt > 0 && steps == killAt) {
            std::printf("killed at %d %s\n", steps, name);
            std::fflush(stdout);
            ::_exit(86);
        }
    });

    RegistryLinkHost host(home, Registry::defaultPath());
    LinkTestView view;
    view.echo = true;
    HeadquartersLink link(host, view);
    link.loadStoredAccount();
    link.setHQPort(link.portText.toInt());
    LinkTransfers runner(link);
    int code = 0;
    for (const QString &name : std::as_const(transfers)) {
        if (name != QLatin1String("connect") && !LinkTransfers::names().contains(name)) {
            std::fprintf(stderr, "unknown transfer %s\n", qPrintable(name));
            return 3;
        }
        if (!link.ConnectHeadquarters()) {
            code = 1;
            break;
        }
        if (name != QLatin1String("connect") && !runner.run(name))
            code = 2;
    }
    for (const QString &error : std::as_const(host.errors))
        std::printf("error: %s\n", error.toUtf8().constData());
    std::printf("steps %d\n", steps);
    return code;
}
