#pragma once

#include "LinkData.h"
#include "LinkHost.h"
#include "SysInit.h"

#include "common/ServerConnection.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class AccountServer;
class PgConnection;

// The branch's side of the headquarters link: the headquarters account, the enrolment, the
// connection with its checks, and the two databases every transfer works on (headquarters through
// the protocol, the branch's main account set on PostgreSQL). Runs on the console's thread.
//
// A branch proves who it is with the protocol's login: its number and password (FDID, FDPWD,
// sealed in the registry); headquarters keeps an Argon2id hash and serves nothing before it.
class HeadquartersLink
{
public:
    static constexpr double ClockToleranceDays = 0.003;

    HeadquartersLink(LinkHost &host, LinkView &view);
    ~HeadquartersLink();
    HeadquartersLink(const HeadquartersLink &) = delete;
    HeadquartersLink &operator=(const HeadquartersLink &) = delete;

    LinkHost &host() { return m_host; }
    LinkView &view() { return m_view; }

    // The fields of the page's group "【服务器账号】": 公司, 账号, 密码, 端口.
    QString company;
    QString account;
    QString password;
    QString portText = QStringLiteral("211");
    // Fills the fields from what "登录" stored.
    void loadStoredAccount();

    QString BranchName() const { return m_branchName; }
    // The branch's number at headquarters (L_FD.L_ID), known with its name.
    QString branchNumber() const { return m_branchNumber; }
    int HQPort() const { return m_port; }
    void setHQPort(int port) { m_port = port; }

    // "登录": checks the account, looks its address up and stores it. false when refused.
    bool HeadquartersLogin();
    // The address timers' check of the headquarters account (nothing while LinkOff is set).
    void CheckHeadquartersAccount();
    // True when the branch may transfer now: connected, enrolled, known by name, clocks agreeing.
    bool ConnectHeadquarters();
    // "注册" of the enrolment window: empty when the branch is enrolled, else the message to show.
    QString RegisterBranch(const QString &number, const QString &branchPassword, const QString &guid);

    bool isConnected() const;
    void closeConnection();
    ServerConnection &connection() { return m_connection; }
    hqlink::HqDb &hq() { return m_hq; }
    // The main account set; made ready for the link's rows at the first use. Throws LinkError.
    hqlink::LocalDb &local();
    // The settings database; throws LinkError when it cannot be opened.
    SysInit &sysinit();
    void closeLocal();

    void log(const QString &line) { m_view.log(line); }
    // A message box, with Busy set meanwhile so that no timer starts work under it.
    void showMessage(const QString &text);
    // Headquarters' clock ("select ServerTime=getDate()").
    QDateTime serverTime();
    // The time before which every headquarters transaction that may still write has started:
    // rows stamped by their writer at or after it may be committed yet, so a download by change
    // time that starts from it misses none.
    QDateTime settledTime();

    // Runs a transfer. An error ends it where it stands: the reason goes to the transfer log and the
    // error log, the gauge and Busy are cleared, and false comes back. One transfer at a time runs
    // over the connection, however long it takes (a timer ticking inside it starts nothing), and
    // none while the account sets are being maintained.
    bool runTransfer(const QString &name, const std::function<void()> &body);
    bool transferRunning() const { return m_running; }

    static bool isDottedIPv4(const QString &text);
    // Within 0.003 of a day (4 minutes 19.2 seconds) either way.
    static bool clocksAgree(const QDateTime &server, const QDateTime &local);

private:
    void updateAccountInf(const QVariantMap &values);

    LinkHost &m_host;
    LinkView &m_view;
    ServerConnection m_connection;
    hqlink::HqDb m_hq{m_connection};
    std::unique_ptr<AccountServer> m_accounts;
    std::unique_ptr<PgConnection> m_localConnection;
    std::unique_ptr<hqlink::LocalDb> m_local;
    SysInit m_sysinit;
    QString m_branchName;
    QString m_branchNumber;
    int m_port = 0;
    bool m_running = false;
};
