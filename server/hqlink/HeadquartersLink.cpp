/*
 * Connects a branch to its headquarters server and runs the data transfers over that connection.
 * ConnectHeadquarters takes the address from the host's lookup, opens the connection, has a
 * certificate met for the first time confirmed, logs in or enrols the branch, then checks its L_FD
 * row and the clocks. A transfer goes through runTransfer, which needs the branch name and open
 * connection that this leaves behind, opens the branch's own account set through local() and holds
 * the shared maintenance lock while the body runs. Failing steps throw LinkError; runTransfer and
 * ConnectHeadquarters catch it, log it and close the connection, so the next attempt has to
 * connect again.
 */
#include "HeadquartersLink.h"

#include "LinkStep.h"

#include "common/TlsIdentity.h"
#include "common/Wire.h"
#include "server/maintenance/AccountServer.h"

#include <QFile>
#include <QUuid>

using namespace hqlink;

namespace {

const QString CannotConnect = QStringLiteral("无法连接总部服务器,请询问总店或稍后再重试！");
const QString Connected = QStringLiteral("连锁账号连接成功！");
const QString NotConnected = QStringLiteral("无法连接连锁账号！");
const QString RegistrationBroken = QStringLiteral("注册信息检查错误，不可以连接服务器，请重新登录注册！");
// Shown both when headquarters refuses the login and when the number has no single L_FD row still
// waiting for registration, so the operator cannot tell the two apart from the text.
const QString WrongBranch = QStringLiteral("分店编号或密码错误，或此店编号已经给注册，请确认！");
const QString CertificateKey = QStringLiteral("FDCert");

QString timeText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

HeadquartersLink::HeadquartersLink(LinkHost &host, LinkView &view)
    : m_host(host)
    , m_view(view)
{
}

// Defined here because the header only declares AccountServer and PgConnection, and a unique_ptr
// needs the whole type to delete what it owns.
HeadquartersLink::~HeadquartersLink()
{
    closeConnection();
    closeLocal();
}

void HeadquartersLink::loadStoredAccount()
{
    company = m_host.readNetSetting(QStringLiteral("LSCompany"));
    account = m_host.readNetSetting(QStringLiteral("LSServer"));
    password = m_host.readNetSetting(QStringLiteral("LSPWD"));
    const QString port = m_host.readNetSetting(QStringLiteral("LSPort"));
    // An empty setting falls back to 211, the same default the member starts with. This text is
    // checked and stored at the login; ConnectHeadquarters connects to m_port, which setHQPort
    // sets.
    portText = port.isEmpty() ? QStringLiteral("211") : port;
}

bool HeadquartersLink::isDottedIPv4(const QString &text)
{
    // split keeps empty parts, so "1..2.3" gives four parts and is refused for the empty one,
    // while "1.2.3" is refused for having three.
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool HeadquartersLink::clocksAgree(const QDateTime &server, const QDateTime &local)
{
    // Positive when the local clock is ahead. Four minutes are 240000 / 86400000 = 0.00278 days
    // and pass; five minutes are 0.00347 and do not.
    const double days = double(server.msecsTo(local)) / 86400000.0;
    return days <= ClockToleranceDays && days >= -ClockToleranceDays;
}

void HeadquartersLink::showMessage(const QString &text)
{
    // The earlier state is put back instead of clearing Busy, so a message shown in the middle of
    // a transfer does not end that transfer's Busy.
    const bool was = m_host.busy();
    m_host.setBusy(true);
    m_view.message(text);
    m_host.setBusy(was);
}

bool HeadquartersLink::HeadquartersLogin()
{
    // The entries refer to the live fields, and their order decides which message appears when
    // several are empty: the loop stops at the first one.
    const struct { const QString &value; const char *refusal; } required[] = {
        {company, "公司不能为空"}, {account, "账号不能为空"}, {password, "密码不能为空"}, {portText, "端口不能为空"}};
    for (const auto &field : required) {
        if (field.value.isEmpty()) {
            showMessage(QString::fromUtf8(field.refusal));
            return false;
        }
    }
    const AddressAccount own = m_host.ownAccount();
    // Refused only when all three values match the branch's own account; sharing just the company,
    // for example, is allowed.
    if (company == own.company && account == own.account && password == own.password) {
        showMessage(QStringLiteral("本地账号和连锁账号不能一样！"));
        return false;
    }
    const QString address = m_host.lookupPartnerAddress(company, account, password);
    // Nothing has been written yet, so a lookup without an answer leaves the previously stored
    // account in place. No message is shown from here.
    if (address.isEmpty())
        return false;
    // The form of the answer picks the status text and nothing else: any answer that is not empty
    // goes on to be stored.
    m_view.setAccountStatus(isDottedIPv4(address) ? Connected : NotConnected);
    m_host.writeNetSetting(QStringLiteral("LSServer"), account);
    m_host.writeNetSetting(QStringLiteral("LSPWD"), password);
    m_host.writeNetSetting(QStringLiteral("LSCompany"), company);
    m_host.writeNetSetting(QStringLiteral("LSPort"), portText);
    return true;
}

void HeadquartersLink::CheckHeadquartersAccount()
{
    if (m_host.linkOff())
        return;
    if (company.isEmpty() || account.isEmpty() || password.isEmpty())
        return;
    // Repeats the login's lookup for the status text alone. It stores nothing and opens no
    // connection to headquarters.
    const QString address = m_host.lookupPartnerAddress(company, account, password);
    m_view.setAccountStatus(isDottedIPv4(address) ? Connected : NotConnected);
}

bool HeadquartersLink::isConnected() const
{
    return m_connection.isConnected();
}

void HeadquartersLink::closeConnection()
{
    m_connection.disconnectFromServer();
}

// Released from the user down to the owner: LocalDb holds a reference to the connection, and the
// connection was made by the AccountServer. A reference obtained from local() is dead after this,
// so ask for it again.
void HeadquartersLink::closeLocal()
{
    m_local.reset();
    m_localConnection.reset();
    m_accounts.reset();
}

LocalDb &HeadquartersLink::local()
{
    // The cached database is reused only while its connection is open; otherwise all three objects
    // are dropped and built again. The reference returned stays valid until closeLocal.
    if (m_local && m_localConnection->isOpen())
        return *m_local;
    closeLocal();
    QString why;
    const AccountServerSettings settings = AccountServerSettings::read(m_host.registryPath(), &why);
    m_accounts = std::make_unique<AccountServer>(settings);
    m_localConnection = m_accounts->connectMainAccountSet(&why);
    if (!m_localConnection) {
        // A restore or rebuild stopped outright in its swap leaves the set's name without its
        // database until it is finished: done here when no maintenance or transfer runs.
        bool busy = false;
        // The repair has a string of its own, so when it cannot run or fails, `why` still holds
        // the reason of the first connect, which is the one reported below.
        QString finished;
        if (auto alone = m_accounts->holdMaintenanceLock(true, &busy, &finished); alone && m_accounts->finishInterruptedWork(&finished))
            m_localConnection = m_accounts->connectMainAccountSet(&why);
    }
    if (!m_localConnection) {
        m_accounts.reset();
        fail(QStringLiteral("本地帐套：%1").arg(why));
    }
    // An account set made before the link's rows were added to the schema gets them now.
    QFile script(QStringLiteral(":/accounts/account-link.sql"));
    // Runs each time a new local connection is made, not once per account set, so the statements
    // in the script must bear being repeated. If it fails, everything opened here is closed before
    // the throw, and the next call starts over.
    if (!script.open(QIODevice::ReadOnly) || !m_localConnection->exec(QString::fromUtf8(script.readAll()), {}, &why)) {
        closeLocal();
        fail(QStringLiteral("本地帐套：%1").arg(why));
    }
    m_local = std::make_unique<LocalDb>(*m_localConnection);
    return *m_local;
}

SysInit &HeadquartersLink::sysinit()
{
    QString why;
    if (!m_sysinit.open(m_host.programFolder(), &why))
        fail(why);
    return m_sysinit;
}

QDateTime HeadquartersLink::serverTime()
{
    const DataPacket rows = m_hq.open(QStringLiteral("DSPQuery"), QStringLiteral("select ServerTime=getDate()"));
    // value(0) on an empty list gives a default value, so an answer without rows becomes an
    // invalid time and ends in the same error as an unreadable one.
    const QDateTime when = rows.rows.value(0).value(0).toDateTime();
    if (!when.isValid())
        fail(QStringLiteral("总部服务器没有给出时间"));
    return when;
}

// Takes the start of the oldest transaction still open in this database, or the present time when
// there is none, rounded down to the second: a start at 10:00:05.7 gives 10:00:05. Rounding up
// could skip a row stamped within that second.
QDateTime HeadquartersLink::settledTime()
{
    // Every open transaction counts, one that has not written yet too: the rows it writes later
    // carry its start time.
    const DataPacket rows = m_hq.open(QStringLiteral("DSPQuery"),
                                      QStringLiteral("select Settled=date_trunc('second', coalesce(min(xact_start), now())::timestamp) "
                                                     "from pg_stat_activity where xact_start is not null and backend_type = 'client backend' "
                                                     "and datname = current_database()"));
    const QDateTime when = rows.rows.value(0).value(0).toDateTime();
    if (!when.isValid())
        fail(QStringLiteral("总部服务器没有给出时间"));
    return when;
}

void HeadquartersLink::updateAccountInf(const QVariantMap &values)
{
    LocalDb &db = local();
    // min() over an empty table still returns one row, holding null, so null means there is no row
    // to update and the values are inserted. Otherwise the row with the lowest Aut_ID is the one
    // kept up to date.
    const QVariant first = db.scalar(QStringLiteral("select min(Aut_ID) from B_AccountInf"));
    if (!first.isValid() || first.isNull()) {
        db.insert(QStringLiteral("B_AccountInf"), values);
        return;
    }
    QStringList sets;
    QVariantList params;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Column names become part of the statement's text and are therefore checked, while values
        // are bound. Both lists grow in the same loop, so the placeholders match; for F_ID and
        // L_ID the text is "F_ID = ?,L_ID = ?", and the row's Aut_ID is added last for the where
        // clause.
        sets << checkedName(it.key()) + QStringLiteral(" = ?");
        params << it.value();
    }
    params << first;
    db.exec(QStringLiteral("update B_AccountInf set %1 where Aut_ID = ?").arg(sets.join(u',')), params);
}

bool HeadquartersLink::ConnectHeadquarters()
{
    if (m_running) {
        // A timer ticking inside a transfer: the connection is that transfer's.
        log(QStringLiteral("上一次的数据传输还没有结束，请稍后！"));
        return false;
    }
    m_view.setGroupCaption(QStringLiteral("日志记录"));
    QString guid = m_host.readNetSetting(QStringLiteral("FDGUID"));
    // Only a connection that went through every check counts: a failed enrolment leaves none.
    if (isConnected() && !guid.isEmpty() && !m_branchName.isEmpty()) {
        m_view.setGroupCaption(QStringLiteral("日志记录--") + m_branchName);
        return true;
    }
    // From here the branch counts as unknown until its row has been read again, so a refusal
    // before that point also makes runTransfer refuse.
    m_branchName.clear();
    const QString address = m_host.lookupPartnerAddress(company, account, password);
    // Timer22 is stopped while connecting. Its earlier state comes back through `refuse`; a
    // connect that succeeds leaves it off.
    const bool timer22 = m_view.timer22On();
    m_view.setTimer22(false);
    closeConnection();
    const auto restore = [&] { m_view.setTimer22(timer22); };
    const auto refuse = [&](bool close) {
        if (close)
            closeConnection();
        restore();
        return false;
    };

    if (!isDottedIPv4(address)) {
        log(CannotConnect);
        // The old connection was already closed above, so there is nothing more to close here.
        return refuse(false);
    }
    QString why;
    // The link crosses the Internet: TLS unless switched off, with headquarters' certificate
    // pinned at the enrolment.
    const QByteArray pinned = tlsidentity::normalized(m_host.readNetSetting(CertificateKey));
    // Only the value "0" turns TLS off; a missing setting leaves it on. An empty `pinned` means no
    // certificate has been recorded yet, which leads to the question further down.
    m_connection.setTls(m_host.readNetSetting(QStringLiteral("HQTls")).trimmed() != QLatin1String("0"), pinned);
    // m_port starts at 0, so setHQPort must have been called before. The cast keeps 16 bits, which
    // limits the usable range to 65535.
    if (!m_connection.connectToServer(address, quint16(m_port), &why)) {
        if (m_connection.certificateChanged()) {
            log(QStringLiteral("总部服务器的证书和注册时记下的不一样，没有连接，也没有发送分店密码！"));
            log(QStringLiteral("记下的指纹：") + tlsidentity::grouped(pinned));
            log(QStringLiteral("现在的指纹：") + tlsidentity::grouped(m_connection.peerFingerprint()));
            m_host.logError(why);
        } else {
            log(CannotConnect);
            log(why);
        }
        log(timeText(QDateTime::currentDateTime()));
        return refuse(true);
    }
    if (m_connection.usesTls() && pinned.isEmpty()) {
        // Met for the first time: the operator checks it against what headquarters says before
        // the branch's password goes over this connection.
        const QString fingerprint = tlsidentity::grouped(m_connection.peerFingerprint());
        log(QStringLiteral("总部服务器证书指纹（SHA-256）：") + fingerprint);
        // A long fingerprint is shown on two lines: the first 47 characters, then those from
        // position 48, the character between them being replaced by the line break. Sixteen
        // two-digit groups with one separator between them take 16 * 3 - 1 = 47 characters.
        const QString question = QStringLiteral("第一次通过加密连接到总部服务器 %1:%2。\n\n"
                                                "总部服务器证书的指纹（SHA-256）：\n%3\n\n"
                                                "请与总部的管理员核对这个指纹，一致才可以信任。"
                                                "信任后本店记下它，以后总部服务器的证书不同就不再连接。\n\n"
                                                "信任这台总部服务器吗？")
                                     .arg(address)
                                     .arg(m_port)
                                     .arg(fingerprint.size() > 48 ? fingerprint.left(47) + u'\n' + fingerprint.mid(48) : fingerprint);
        // Busy while the operator looks: no timer connects again underneath the question.
        const bool wasBusy = m_host.busy();
        m_host.setBusy(true);
        const bool trusted = m_view.trustCertificate(question);
        m_host.setBusy(wasBusy);
        if (!trusted) {
            log(QStringLiteral("总部服务器的证书没有被信任，没有连接，也没有发送分店密码。"));
            return refuse(true);
        }
    }

    // Read again because the question above may have stayed open for long. An empty GUID leads to
    // the enrolment, any other to a login with the stored number and password.
    guid = m_host.readNetSetting(QStringLiteral("FDGUID"));
    if (guid.isEmpty()) {
        // Only a proposal handed to the enrolment window. RegisterBranch stores it once
        // headquarters has accepted the number, which is why the setting is read back after the
        // window closes.
        const QString fresh = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        // Timer11 stays off while the enrolment window is open and is switched on afterwards
        // whatever its state was before, unlike Timer22.
        m_view.setTimer11(false);
        const bool registered = m_view.enrol(*this, fresh);
        m_view.setTimer11(true);
        if (!registered)
            return refuse(true);
        guid = m_host.readNetSetting(QStringLiteral("FDGUID"));
    } else if (!m_connection.login(m_host.readNetSetting(QStringLiteral("FDID")), m_host.readNetSetting(QStringLiteral("FDPWD")), &why)) {
        // Only this reason means that headquarters rejected the number and password. Anything else
        // is treated as a failed connection and keeps the GUID, so the next attempt logs in again
        // without a new enrolment.
        if (why != QLatin1String(wire::LoginRefused)) {
            log(CannotConnect);
            log(why);
            log(timeText(QDateTime::currentDateTime()));
            return refuse(true);
        }
        // Headquarters no longer takes this branch's number and password: enrol again.
        showMessage(RegistrationBroken);
        // With the GUID gone, the next connect takes the enrolment path. The stored number and
        // password stay but are not used until RegisterBranch overwrites them.
        m_host.writeNetSetting(QStringLiteral("FDGUID"), QString());
        return refuse(true);
    }
    if (m_connection.usesTls() && pinned.isEmpty() && !m_connection.peerFingerprint().isEmpty()) {
        // Enrolled before the link used TLS: the certificate met now is kept from here on.
        m_host.writeNetSetting(CertificateKey, QString::fromLatin1(m_connection.peerFingerprint()));
    }

    try {
        const DataPacket rows = m_hq.open(QStringLiteral("DSPQuery"), QStringLiteral("select * from L_FD where GUID = ? and isReg = 1"), {guid});
        // The login proves the number and password; this proves that headquarters holds this very
        // enrolment. No row, or more than one for the GUID, sends the branch back to enrolling.
        if (rows.rows.size() != 1) {
            showMessage(RegistrationBroken);
            m_host.writeNetSetting(QStringLiteral("FDGUID"), QString());
            return refuse(true);
        }
        const RowRef branch(rows, 0);
        m_branchName = branch.text(QStringLiteral("L_Name"));
        m_branchNumber = branch.text(QStringLiteral("L_ID"));
        // The branch's number too: an enrolment whose own local step failed is completed here.
        updateAccountInf({{QStringLiteral("L_Name"), m_branchName}, {QStringLiteral("L_ID"), branch.text(QStringLiteral("L_ID"))},
                          {QStringLiteral("F_ID"), m_host.readNetSetting(QStringLiteral("FDID"))}});

        const QDateTime server = serverTime();
        const QDateTime here = QDateTime::currentDateTime();
        if (!clocksAgree(server, here)) {
            // The branch name is already set at this point, so it is the closed connection that
            // keeps runTransfer from going ahead.
            m_view.clearLog();
            log(QStringLiteral("服务器的时间不符合，不可以传输数据！"));
            log(QStringLiteral("服务器的时间是：") + server.toString(QStringLiteral("yyyy-MM-dd HH:m")));
            log(QStringLiteral("本机器的时间是: ") + here.toString(QStringLiteral("yyyy-MM-dd HH:m")));
            return refuse(true);
        }
    } catch (const LinkError &error) {
        log(error.message);
        m_host.logError(error.message);
        // The name is set before the local update and the time query, either of which can throw,
        // so it has to be taken back here.
        m_branchName.clear();
        return refuse(true);
    }
    // A row with an empty or null L_Name ends here. A non-empty name is what marks a completed
    // connect, both for the early return above and for runTransfer, so such a branch cannot be let
    // through.
    if (m_branchName.isEmpty()) {
        m_view.clearLog();
        log(QStringLiteral("分部没有注册信息，请检查"));
        refuse(true);
        m_host.writeNetSetting(QStringLiteral("FDGUID"), QString());
        return false;
    }
    m_view.setGroupCaption(QStringLiteral("日志记录--") + m_branchName);
    return true;
}

// Called with the connection already open. The login comes first because headquarters serves no
// query before it; then the row must still have isReg = 0, so a number already enrolled is turned
// away. The result is empty on success, otherwise the text to show.
QString HeadquartersLink::RegisterBranch(const QString &number, const QString &branchPassword, const QString &guid)
{
    if (number.isEmpty())
        return QStringLiteral("请输入分店编号！");
    if (branchPassword.isEmpty())
        return QStringLiteral("请输入店注册密码！");
    if (guid.isEmpty())
        return QStringLiteral("没有唯一ID不可以注册，请尝试重新启动软件！");
    const QString failed = QStringLiteral("注册更新出例外！注册不成功！");
    QString why;
    if (!m_connection.login(number, branchPassword, &why))
        return why == QLatin1String(wire::LoginRefused) ? WrongBranch : failed;
    m_branchName.clear();
    try {
        const DataPacket rows = m_hq.open(QStringLiteral("DSPQuery"), QStringLiteral("select * from L_FD where L_ID = ? and isReg = 0"), {number});
        if (rows.rows.size() != 1)
            return WrongBranch;
        // The GUID is kept before headquarters stores it: should anything stop in between, the
        // next connect finds headquarters without it and asks for the enrolment again.
        m_host.writeNetSetting(QStringLiteral("FDID"), number);
        m_host.writeNetSetting(QStringLiteral("FDPWD"), branchPassword);
        m_host.writeNetSetting(QStringLiteral("FDGUID"), guid);
        // The certificate met at the enrolment is the one headquarters must show from now on.
        m_host.writeNetSetting(CertificateKey, QString::fromLatin1(m_connection.usesTls() ? m_connection.peerFingerprint() : QByteArray()));
        step("enrol.kept");
        // Sends the row as it was read together with its changed copy, in which isReg becomes 1
        // and GUID the new value; the other columns stay as read.
        const auto result = m_hq.apply(QStringLiteral("DSPQuery"), QStringLiteral("select * from L_FD"), rows.fields,
                                       {modifyRow(rows, 0, {{QStringLiteral("isReg"), 1}, {QStringLiteral("GUID"), guid}})});
        // A refused change is counted here, not thrown, so the GUID kept a moment ago has to be
        // dropped explicitly.
        if (result.errors > 0) {
            m_host.writeNetSetting(QStringLiteral("FDGUID"), QString());
            return failed;
        }
        step("enrol.stored");
        updateAccountInf({{QStringLiteral("F_ID"), number}});
    } catch (const LinkError &error) {
        m_host.logError(error.message);
        // With the connection still up the GUID stays, because headquarters may already have
        // stored it. The next connect then either finds the row and completes the local part, or
        // finds none and clears the setting.
        if (!isConnected())
            m_host.writeNetSetting(QStringLiteral("FDGUID"), QString());
        return failed;
    }
    return {};
}

bool HeadquartersLink::runTransfer(const QString &name, const std::function<void()> &body)
{
    if (m_running) {
        // Nested in another transfer (its Busy given up after a long run): that one's
        // transaction and switches are under way on this connection.
        log(QStringLiteral("上一次的数据传输还没有结束，请稍后！"));
        m_host.logError(QStringLiteral("%1: another transfer is still running").arg(name));
        return false;
    }
    if (m_branchName.isEmpty()) {
        log(QStringLiteral("分部没有注册信息，请检查"));
        m_host.logError(QStringLiteral("%1: not connected to headquarters").arg(name));
        return false;
    }
    if (!isConnected()) {
        // Closed by a failed transfer before it: the next connect opens it again.
        log(CannotConnect);
        m_host.logError(QStringLiteral("%1: not connected to headquarters").arg(name));
        return false;
    }
    // Clears the flag on every way out, including an exception other than LinkError, which would
    // otherwise block all later transfers. It lives until the function ends, so the flag is still
    // set during the closing steps after a failure.
    struct Running
    {
        bool &flag;
        explicit Running(bool &f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_running);
    try {
        // Shared with every other transfer, held alone by account-set maintenance: a restore or
        // rebuild would drop what a transfer writes meanwhile.
        local();
        // Tells a lock held by maintenance from one that could not be taken for another reason, so
        // that the message fits. local() has to run first, since it creates m_accounts.
        bool maintained = false;
        QString why;
        const std::unique_ptr<PgConnection> shared = m_accounts->holdMaintenanceLock(false, &maintained, &why);
        if (!shared)
            fail(maintained ? QStringLiteral("帐套正在维护，这次不传输数据！") : QStringLiteral("本地帐套：%1").arg(why));
        // The lock lasts until the end of the try block, so the whole body runs under it. On
        // success the connections stay open for the next transfer, and gauge and Busy are left as
        // the body set them.
        body();
        return true;
    } catch (const LinkError &error) {
        log(error.message);
        m_host.logError(QStringLiteral("%1: %2").arg(name, error.message));
    }
    // A failed run holds nothing back: the next button or timer tick may try again, over
    // connections opened afresh (a server restarted meanwhile left the old ones dead).
    closeConnection();
    // The shared lock was released when the exception left the try block, before the AccountServer
    // it came from is destroyed here.
    closeLocal();
    m_view.setGauge(0, 100);
    m_host.setBusy(false);
    return false;
}
