// qmheadquarters: the stand-in headquarters for the link's tests and demo.
//
//   qmheadquarters --pg-host H --pg-port P --pg-user U --database NAME [--port N]
//                  [--branch NUMBER NAME]... [--address COMPANY ACCOUNT]
//                  [--address-port N] [--tls CERT KEY]
//
// With --tls it serves TLS only, with that certificate and key (PEM), made when neither exists.
//
// Passwords never stand on the command line, where any user of the machine reads them: they come
// from the environment: QM_HQ_PGPASSWORD for PostgreSQL, QM_HQ_BRANCH_PASSWORD_<NUMBER> for each
// --branch, QM_HQ_ADDRESS_PASSWORD for the --address account. The database is made
// with the headquarters tables when missing. --address also serves the address service on
// loopback, where the headquarters account gives 127.0.0.1. Prints "listening <port>" and, with
// --address, "address <url>" once it serves.
#include "support/FakeAddressService.h"
#include "support/HqStandIn.h"

#include "common/TlsIdentity.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

QStringList after(const QStringList &arguments, const QString &option, int count)
{
    const int at = arguments.indexOf(option);
    if (at < 0 || at + count >= arguments.size())
        return {};
    return arguments.mid(at + 1, count);
}

void say(const QString &text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    AccountServerSettings pg;
    pg.host = after(arguments, QStringLiteral("--pg-host"), 1).value(0, pg.host);
    pg.port = after(arguments, QStringLiteral("--pg-port"), 1).value(0, QString::number(pg.port)).toInt();
    pg.user = after(arguments, QStringLiteral("--pg-user"), 1).value(0, pg.user);
    pg.password = qEnvironmentVariable("QM_HQ_PGPASSWORD");
    const QString database = after(arguments, QStringLiteral("--database"), 1).value(0, QStringLiteral("HQStandIn"));
    const quint16 port = quint16(after(arguments, QStringLiteral("--port"), 1).value(0, QStringLiteral("0")).toUInt());

    QString error;
    if (!HqStandIn::createDatabase(pg, database, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    {
        AccountServer server(pg);
        auto db = server.connect(database, &error);
        if (!db) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        for (int i = 0; i < arguments.size(); ++i) {
            if (arguments.at(i) != QLatin1String("--branch") || i + 2 >= arguments.size())
                continue;
            const QString password = qEnvironmentVariable(qPrintable(QStringLiteral("QM_HQ_BRANCH_PASSWORD_") + arguments.at(i + 1)));
            if (password.isEmpty()) {
                std::fprintf(stderr, "No password for the branch %s (QM_HQ_BRANCH_PASSWORD_%s)\n", qPrintable(arguments.at(i + 1)),
                             qPrintable(arguments.at(i + 1)));
                return 1;
            }
            if (!HqStandIn::addBranch(*db, arguments.at(i + 1), arguments.at(i + 2), password, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
        }
    }

    HqStandIn standIn(pg, database);
    const QStringList tls = after(arguments, QStringLiteral("--tls"), 2);
    // A certificate of its own the first time, as a real headquarters server makes one.
    if (tls.size() == 2 && !QFile::exists(tls.at(0)) && !QFile::exists(tls.at(1))
        && !tlsidentity::makeSelfSigned(tls.at(0), tls.at(1), QStringLiteral("HQStandIn"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (tls.size() == 2 && !standIn.setTls(tls.at(0), tls.at(1), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!standIn.listen(port, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    FakeAddressService addresses;
    const QStringList account = after(arguments, QStringLiteral("--address"), 2);
    if (account.size() == 2) {
        const QString password = qEnvironmentVariable("QM_HQ_ADDRESS_PASSWORD");
        if (password.isEmpty()) {
            std::fprintf(stderr, "No password for the address account (QM_HQ_ADDRESS_PASSWORD)\n");
            return 1;
        }
        addresses.addAccount(account.at(0), account.at(1), password, QStringLiteral("127.0.0.1"));
        const quint16 addressPort = quint16(after(arguments, QStringLiteral("--address-port"), 1).value(0, QStringLiteral("0")).toUInt());
        if (!addresses.listen(false, addressPort)) {
            std::fprintf(stderr, "The address service cannot listen\n");
            return 1;
        }
    }
    say(QStringLiteral("listening %1").arg(standIn.port()));
    if (account.size() == 2)
        say(QStringLiteral("address %1").arg(addresses.url().toString()));
    return app.exec();
}
