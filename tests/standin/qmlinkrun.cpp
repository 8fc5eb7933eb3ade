// qmlinkrun: runs a branch's headquarters transfers as its console would, without the window,
// for the link's tests.
//
//   qmlinkrun --home DIR [--kill-at N | --kill-at-step NAME] TRANSFER...
//
// The registry stand-in is QM_REGISTRY's file. Each transfer runs after ConnectHeadquarters; the
// name "connect" only connects, and "restore=FILE" restores the branch's main account set from
// FILE as the account-set window would (no connection). With --kill-at N the process ends itself
// (exit code 86, no clean-up of any kind) at the N-th step point of the link
// (server/hqlink/LinkStep.h), as a kill would; with --kill-at-step NAME at the step of that name
// of the account-set actions (AccountServer::stopAt, accountsets::stopAt). Prints the log lines,
// then "steps N" with the number of step points passed.
// Exit codes: 0 every transfer ran to its end, 1 the connect was refused, 2 a transfer failed,
// 3 unknown transfer, 86 killed.
#include "support/LinkTestView.h"

#include "common/Registry.h"
#include "server/hqlink/HeadquartersLink.h"
#include "server/hqlink/LinkStep.h"
#include "server/hqlink/LinkTransfers.h"
#include "server/maintenance/AccountServer.h"
#include "server/maintenance/AccountSetActions.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString home;
    int killAt = 0;
    QString killAtStep;
    QStringList transfers;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--home") && i + 1 < arguments.size())
            home = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--kill-at") && i + 1 < arguments.size())
            killAt = arguments.at(++i).toInt();
        else if (arguments.at(i) == QLatin1String("--kill-at-step") && i + 1 < arguments.size())
            killAtStep = arguments.at(++i);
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

    const auto killHere = [&killAtStep](const char *step) {
        if (killAtStep == QLatin1String(step)) {
            std::printf("killed at %s\n", step);
            std::fflush(stdout);
            ::_exit(86);
        }
        return false;
    };
    AccountServer::stopAt = killHere;
    accountsets::stopAt = killHere;

    RegistryLinkHost host(home, Registry::defaultPath());
    LinkTestView view;
    view.echo = true;
    HeadquartersLink link(host, view);
    link.loadStoredAccount();
    link.setHQPort(link.portText.toInt());
    LinkTransfers runner(link);
    int code = 0;
    for (const QString &name : std::as_const(transfers)) {
        if (name.startsWith(QLatin1String("restore="))) {
            QString message;
            AccountServer server(AccountServerSettings::read(Registry::defaultPath(), &message));
            const auto set = server.mainAccountSet(&message);
            if (!set || !accountsets::restore(server, set->dbName, name.mid(8), &message)) {
                std::printf("error: %s\n", message.toUtf8().constData());
                code = 2;
            }
            continue;
        }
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
