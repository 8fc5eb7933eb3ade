#pragma once

#include "LinkTestView.h"
#include "PgCluster.h"

#include "server/hqlink/HeadquartersLink.h"
#include "server/hqlink/LinkHost.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class PgConnection;

// One branch of a chain: a program folder with its registry stand-in, and its own main account
// set (in a cluster of its own: an account-set server has one main set).
struct LinkBranch
{
    QString number;
    QString name;
    QString password;
    QTemporaryDir folder;
    PgCluster *cluster = nullptr;
    QString database;                   // its account set
    std::unique_ptr<PgConnection> db;   // the test's own connection to it

    QString registry() const;
    QString home() const { return folder.path(); }
    // One statement on its account set (QVERIFY-friendly).
    bool exec(const QString &sql, const QVariantList &params = {}) const;
    QVariant scalar(const QString &sql, const QVariantList &params = {}) const;
};

// A chain for the link's tests: a private PostgreSQL cluster with the stand-in headquarters'
// database (and the first branch's account set), the stand-in program on loopback with its
// address service, and branches made on demand. Shared by a whole test program.
class HqChain
{
public:
    static QString company() { return QStringLiteral("连锁总部"); }
    static QString account() { return QStringLiteral("hq-account"); }
    static QString accountPassword() { return QStringLiteral("Hq-Pass-1"); }
    static QString database() { return QStringLiteral("HQStandIn"); }

    HqChain();
    ~HqChain();

    bool start(QString *error);
    void stop();
    PgCluster &cluster() { return m_cluster; }
    quint16 port() const { return m_port; }
    QString addressUrl() const { return m_addressUrl; }
    // The test's own connection to the headquarters database.
    PgConnection &hq() { return *m_hq; }
    bool hqExec(const QString &sql, const QVariantList &params = {});
    // Restarts the chain's PostgreSQL (every session ends) and opens the test's own connection again.
    bool restartCluster(QString *error);
    QVariant hqScalar(const QString &sql, const QVariantList &params = {});
    QProcess &standIn() { return m_standIn; }
    // The stand-in serves TLS only, with this certificate (made at its start).
    QString certificateFile() const;

    // A branch headquarters knows (number, name, password), with its folder, registry and account
    // set in `cluster` (the chain's own when null). Not enrolled yet.
    std::unique_ptr<LinkBranch> addBranch(const QString &number, const QString &name, const QString &password,
                                          PgCluster *cluster, QString *error);
    // Enrols the branch in this process, as the enrolment window would.
    bool enrol(LinkBranch &branch, QString *error);
    // How a transfer test starts: the chain, and branch 001 (东门店) added and enrolled.
    std::unique_ptr<LinkBranch> startWithBranch(QString *error);
    // Both sides put back before a test: a script at headquarters, one on the branch's account
    // set, and the branch's stamps (its sysinit.db) gone.
    bool resetSides(const LinkBranch &branch, const QString &hqScript, const QString &branchScript, QString *error);
    // One transfer in this process over a fresh link: true when it reached its end and left Busy off.
    static bool runHere(const LinkBranch &branch, const QString &transfer, QStringList *log = nullptr);

    struct RunResult
    {
        int exitCode = -1;
        int steps = 0;
        QStringList log;
        QString output;
    };
    // Runs transfers of the branch in the link runner (a process of its own), killed at step
    // `killAt` when above 0, or at the account-set action's step named `killAtStep`.
    RunResult run(const LinkBranch &branch, const QStringList &transfers, int killAt = 0, const QString &killAtStep = {}) const;
    QProcessEnvironment environment(const LinkBranch &branch) const;

    // The rows of a statement, each as its values' text joined by '|' (null as "∅"), sorted: a
    // picture of tables to compare before and after.
    static QStringList rows(PgConnection &db, const QString &sql);
    // Every step of the transfers: a clean run gives the number of steps; then, for each step,
    // `reset` puts both sides back, a run is killed there and run again, and `check` must hold.
    // Returns false (with the reason) at the first step where it does not.
    bool killAtEveryStep(const LinkBranch &branch, const QStringList &transfers, const std::function<bool(QString *)> &reset,
                         const std::function<QStringList()> &state, QString *error) const;

private:
    PgCluster m_cluster;
    QTemporaryDir m_keyDir;
    QProcess m_standIn;
    quint16 m_port = 0;
    QString m_addressUrl;
    std::unique_ptr<PgConnection> m_hq;
};

// The link of a branch in the test's own process, with a view that keeps what it showed.
struct BranchLink
{
    explicit BranchLink(const LinkBranch &branch);
    RegistryLinkHost host;
    LinkTestView view;
    HeadquartersLink link;
};
