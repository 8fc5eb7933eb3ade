/*
 * Sets up and drives a headquarters-and-branches chain for the link's tests. start() brings up the
 * PostgreSQL cluster, the headquarters database and the qmheadquarters process, and reads the port
 * and address URL that addBranch() later writes into a branch's registry, so it has to run first.
 * A branch then goes through addBranch() and enrol(), after which transfers run in this process
 * with runHere() or in a process of their own with run(). killAtEveryStep() builds on run() to
 * compare the data after an interrupted and repeated run with that of an undisturbed one.
 */
#include "HqChain.h"

#include "HqStandIn.h"
#include "LinkTestView.h"

#include "common/Currency.h"
#include "common/Registry.h"
#include "common/Secrets.h"
#include "server/hqlink/HeadquartersLink.h"
#include "server/hqlink/LinkTransfers.h"
#include "server/hqlink/NetSettings.h"
#include "server/hqlink/PgPacket.h"
#include "server/hqlink/SysInit.h"
#include "server/maintenance/AccountServer.h"
#include "server/maintenance/AccountSetActions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace {

QString programPath(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

} // namespace

QString LinkBranch::registry() const
{
    return QDir(folder.path()).filePath(QStringLiteral("registry.ini"));
}

// Turns a failed statement into false plus a warning with the first 200 characters of the SQL, so
// a test can check the bare result and still find the reason in its output.
bool LinkBranch::exec(const QString &sql, const QVariantList &params) const
{
    QString why;
    if (db->exec(sql, params, &why))
        return true;
    qWarning("%s: %s", qPrintable(sql.left(200)), qPrintable(why));
    return false;
}

// A failure shows only as a warning here; the caller gets whatever value the connection returned.
QVariant LinkBranch::scalar(const QString &sql, const QVariantList &params) const
{
    QString why;
    const QVariant value = db->scalar(sql, params, &why);
    if (!why.isEmpty())
        qWarning("%s: %s", qPrintable(sql.left(200)), qPrintable(why));
    return value;
}

// link is constructed from host and view, so both must stay declared before it in the struct:
// members are built in the order of declaration, not of this list.
BranchLink::BranchLink(const LinkBranch &branch)
    : host(branch.home(), branch.registry())
    , link(host, view)
{
    link.loadStoredAccount();
    link.setHQPort(link.portText.toInt());
}

HqChain::HqChain() = default;

HqChain::~HqChain()
{
    stop();
}

bool HqChain::start(QString *error)
{
    // One key for every branch folder of this test program, and for the runners it starts.
    const QString key = QDir(m_keyDir.path()).filePath(QStringLiteral("secret.key"));
    // Set before any child process is started: the environments built below and in environment()
    // are copies of this process's own, and carry the key path along.
    qputenv("QM_SECRET_KEY", key.toLocal8Bit());
    secrets::setKeyFilePath(key);
    if (!m_cluster.start(error) || !HqStandIn::createDatabase(m_cluster.settings(), database(), error))
        return false;
    AccountServer server(m_cluster.settings());
    m_hq = server.connect(database(), error);
    if (!m_hq)
        return false;

    // The two passwords travel in the environment, the other settings as arguments.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_HQ_PGPASSWORD"), m_cluster.settings().password);
    environment.insert(QStringLiteral("QM_HQ_ADDRESS_PASSWORD"), accountPassword());
    m_standIn.setProcessEnvironment(environment);
    // Standard output is parsed for the port and address below, so error text must not mix into
    // it; it is read separately for the failure message.
    m_standIn.setProcessChannelMode(QProcess::SeparateChannels);
    const AccountServerSettings pg = m_cluster.settings();
    m_standIn.start(programPath(QStringLiteral("qmheadquarters")),
                    {QStringLiteral("--pg-host"), pg.host, QStringLiteral("--pg-port"), QString::number(pg.port), QStringLiteral("--pg-user"),
                     pg.user, QStringLiteral("--database"), database(), QStringLiteral("--address"), company(), account(),
                     QStringLiteral("--tls"), certificateFile(), QDir(m_keyDir.path()).filePath(QStringLiteral("hq.key"))});
    // The child has 30 seconds to report both values. The wait is cut into slices of a second, so
    // that a child that has died ends the loop early.
    QDeadlineTimer deadline(30000);
    QByteArray out;
    while (!deadline.hasExpired() && (m_port == 0 || m_addressUrl.isEmpty())) {
        if (!m_standIn.waitForReadyRead(1000) && m_standIn.state() != QProcess::Running)
            break;
        // Output is collected and split afresh on each pass, so a line that came in pieces is read
        // again when more of it arrives. "listening 50123" gives port 50123; text that is no
        // number gives 0, which counts as not yet reported.
        out += m_standIn.readAllStandardOutput();
        for (const QByteArray &line : out.split('\n')) {
            if (line.startsWith("listening "))
                m_port = quint16(line.mid(10).trimmed().toUInt());
            else if (line.startsWith("address "))
                m_addressUrl = QString::fromUtf8(line.mid(8).trimmed());
        }
    }
    if (m_port == 0 || m_addressUrl.isEmpty()) {
        *error = QStringLiteral("The stand-in headquarters did not start: %1").arg(QString::fromLocal8Bit(m_standIn.readAllStandardError()));
        return false;
    }
    return true;
}

QString HqChain::certificateFile() const
{
    return QDir(m_keyDir.path()).filePath(QStringLiteral("hq.crt"));
}

void HqChain::stop()
{
    if (m_standIn.state() != QProcess::NotRunning) {
        m_standIn.kill();
        m_standIn.waitForFinished(5000);
    }
    m_hq.reset();
    m_cluster.stop();
}

bool HqChain::restartCluster(QString *error)
{
    if (!m_cluster.restart(error))
        return false;
    // Only the headquarters connection is opened again. The db of a LinkBranch in this cluster is
    // not touched here.
    m_hq = AccountServer(m_cluster.settings()).connect(database(), error);
    return bool(m_hq);
}

bool HqChain::hqExec(const QString &sql, const QVariantList &params)
{
    QString why;
    if (m_hq->exec(sql, params, &why))
        return true;
    qWarning("%s: %s", qPrintable(sql.left(200)), qPrintable(why));
    return false;
}

QVariant HqChain::hqScalar(const QString &sql, const QVariantList &params)
{
    QString why;
    const QVariant value = m_hq->scalar(sql, params, &why);
    if (!why.isEmpty())
        qWarning("%s: %s", qPrintable(sql.left(200)), qPrintable(why));
    return value;
}

// Registers the branch at headquarters first, then builds its account set and registry. It needs
// the open m_hq, the port and the address URL from start(). On failure it returns null, and what
// was already made in the databases stays.
std::unique_ptr<LinkBranch> HqChain::addBranch(const QString &number, const QString &name, const QString &password,
                                               PgCluster *cluster, QString *error)
{
    auto branch = std::make_unique<LinkBranch>();
    branch->number = number;
    branch->name = name;
    branch->password = password;
    branch->cluster = cluster ? cluster : &m_cluster;
    if (!HqStandIn::addBranch(*m_hq, number, name, password, error))
        return nullptr;

    // Its account set, the main one of its cluster.
    AccountServer server(branch->cluster->settings());
    // Number 001 gives the set name "branch001", by which the new set is found again in the
    // listing below.
    const QString setName = QStringLiteral("branch") + number;
    if (!server.ensureCatalogue(error) || !server.ensureTemplate(error)
        || !accountsets::create(server, {setName, name, QStringLiteral("店长"), QStringLiteral("Set-Pass-1"), QStringLiteral("Set-Pass-1")}, error))
        return nullptr;
    QList<AccountSet> sets;
    if (!server.listAccountSets(&sets, error))
        return nullptr;
    // The listing is what supplies the database name and the id of the new set; both are needed
    // before it can be made the main one and connected to.
    for (const AccountSet &set : std::as_const(sets)) {
        if (set.name == setName) {
            branch->database = set.dbName;
            if (!accountsets::setMain(server, set.id, error))
                return nullptr;
        }
    }
    branch->db = server.connect(branch->database, error);
    if (!branch->db)
        return nullptr;
    // The branch's own row in its branch list, as headquarters names it.
    if (!branch->db->exec(QStringLiteral("insert into L_FD (L_ID, L_Name, TType) values (?, ?, '直营店')"), {number, name}, error))
        return nullptr;

    // The connection settings and the link values go into the same registry file, the settings
    // first.
    const QString registry = branch->registry();
    if (!branch->cluster->settings().write(registry, error))
        return nullptr;
    const QList<std::pair<QString, QString>> values = {
        {QString::fromLatin1(netsettings::LinkOnValue), QStringLiteral("1")},
        {QStringLiteral("AddressServiceUrl"), m_addressUrl},
        {QStringLiteral("LSCompany"), company()},
        {QStringLiteral("LSServer"), account()},
        {QStringLiteral("LSPWD"), accountPassword()},
        {QStringLiteral("LSPort"), QString::number(m_port)},
    };
    for (const auto &[valueName, value] : values)
        if (!netsettings::write(registry, valueName, value, error))
            return nullptr;
    return branch;
}

// The view is given the number and password beforehand, as nobody is there to type them. On
// failure the error gathers all that the view was shown, each group joined by '|'.
bool HqChain::enrol(LinkBranch &branch, QString *error)
{
    BranchLink branchLink(branch);
    branchLink.view.enrolNumber = branch.number;
    branchLink.view.enrolPassword = branch.password;
    if (branchLink.link.ConnectHeadquarters())
        return true;
    const LinkTestView &view = branchLink.view;
    *error = QStringLiteral("Enrolment failed: %1 %2 %3").arg(view.lines.join(u'|'), view.messages.join(u'|'), view.enrolMessages.join(u'|'));
    return false;
}

// Starts from the current environment, so the key path set by start() reaches the runner as well.
QProcessEnvironment HqChain::environment(const LinkBranch &branch) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_REGISTRY"), branch.registry());
    environment.insert(QStringLiteral("QM_HOME"), branch.home());
    return environment;
}

// Without killAt and killAtStep the runner goes through undisturbed. The result keeps exit code -1
// when the runner does not finish, which no caller here takes for success or for a kill that
// happened.
HqChain::RunResult HqChain::run(const LinkBranch &branch, const QStringList &transfers, int killAt, const QString &killAtStep) const
{
    QProcess process;
    process.setProcessEnvironment(environment(branch));
    QStringList arguments{QStringLiteral("--home"), branch.home()};
    if (killAt > 0)
        arguments << QStringLiteral("--kill-at") << QString::number(killAt);
    if (!killAtStep.isEmpty())
        arguments << QStringLiteral("--kill-at-step") << killAtStep;
    process.start(programPath(QStringLiteral("qmlinkrun")), arguments + transfers);
    RunResult result;
    // Two minutes for the whole list of transfers, then the runner is killed and waited for, so
    // that no process outlives the call.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("runner did not finish");
        return result;
    }
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError());
    // "log: " lines are gathered without their prefix, and "steps 14" sets steps to 14. With no
    // such line steps stays 0.
    for (const QString &line : result.output.split(u'\n')) {
        if (line.startsWith(QLatin1String("log: ")))
            result.log << line.mid(5);
        else if (line.startsWith(QLatin1String("steps ")))
            result.steps = line.mid(6).toInt();
    }
    return result;
}

QStringList HqChain::rows(PgConnection &db, const QString &sql)
{
    DataPacket packet;
    QString why;
    // A failed query yields one line beginning with "error: ", so it cannot pass for an empty
    // table.
    if (!pgpacket::query(db, sql, {}, &packet, &why))
        return {QStringLiteral("error: ") + why};
    QStringList lines;
    for (const Row &row : std::as_const(packet.rows)) {
        QStringList texts;
        for (int i = 0; i < row.size(); ++i) {
            const QVariant &value = row.at(i);
            // Nulls are told apart first, so a null and an empty text give different pictures.
            if (value.isNull() || !value.isValid())
                texts << QStringLiteral("∅");
            else if (packet.fields.at(i).type == FieldType::Currency)
                texts << value.value<Currency>().toString(4);
            else if (packet.fields.at(i).type == FieldType::DateTime)
                texts << value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            else
                texts << value.toString();
        }
        lines << texts.join(u'|');
    }
    // Sorted as text, so the order in which the database returned the rows does not count in a
    // comparison.
    lines.sort();
    return lines;
}

bool HqChain::killAtEveryStep(const LinkBranch &branch, const QStringList &transfers, const std::function<bool(QString *)> &reset,
                              const std::function<QStringList()> &state, QString *error) const
{
    // The clean run starts from the same reset state as the later ones, otherwise its picture
    // could not serve as the measure.
    if (!reset(error))
        return false;
    const RunResult clean = run(branch, transfers);
    if (clean.exitCode != 0) {
        *error = QStringLiteral("clean run: ") + clean.output;
        return false;
    }
    const QStringList expected = state();
    // At least one step per transfer is expected. Without this check a runner that reported 0
    // steps would skip the loop and the test would pass without a single kill.
    if (clean.steps < transfers.size()) {
        *error = QStringLiteral("only %1 steps").arg(clean.steps);
        return false;
    }
    for (int kill = 1; kill <= clean.steps; ++kill) {
        if (!reset(error))
            return false;
        const RunResult killed = run(branch, transfers, kill);
        // Exit code 86 is the sign that the runner ended at the asked step; any other code, 0
        // included, means that the kill did not take place.
        if (killed.exitCode != 86) {
            *error = QStringLiteral("kill at %1 did not happen: %2").arg(kill).arg(killed.output);
            return false;
        }
        // No reset in between: this run has to carry on from what the killed one left behind.
        const RunResult again = run(branch, transfers);
        if (again.exitCode != 0) {
            *error = QStringLiteral("run after the kill at %1: %2").arg(kill).arg(again.output);
            return false;
        }
        const QStringList now = state();
        if (now != expected) {
            QStringList missing, extra;
            for (const QString &line : expected)
                if (!now.contains(line))
                    missing << line;
            for (const QString &line : now)
                if (!expected.contains(line))
                    extra << line;
            *error = QStringLiteral("after the kill at %1 (%2):\nmissing %3\nextra %4")
                         .arg(kill)
                         .arg(killed.output.section(u'\n', -3))
                         .arg(missing.join(u'\n'), extra.join(u'\n'));
            return false;
        }
    }
    return true;
}

std::unique_ptr<LinkBranch> HqChain::startWithBranch(QString *error)
{
    if (!start(error))
        return nullptr;
    std::unique_ptr<LinkBranch> branch = addBranch(QStringLiteral("001"), QStringLiteral("东门店"), QStringLiteral("Branch-Pw-1"), nullptr, error);
    if (!branch || !enrol(*branch, error))
        return nullptr;
    return branch;
}

// Stops at the first script that fails, leaving the stamps file in place. The result of the
// removal is not looked at, because a branch that has not run yet may have no such file.
bool HqChain::resetSides(const LinkBranch &branch, const QString &hqScript, const QString &branchScript, QString *error)
{
    if (!m_hq->exec(hqScript, {}, error) || !branch.db->exec(branchScript, {}, error))
        return false;
    QFile::remove(QDir(branch.home()).filePath(QString::fromLatin1(SysInit::FileName)));
    return true;
}

// Connects afresh for the one transfer. log is filled only once the connection stands; after a
// failed connection it is left as it was.
bool HqChain::runHere(const LinkBranch &branch, const QString &transfer, QStringList *log)
{
    BranchLink here(branch);
    if (!here.link.ConnectHeadquarters())
        return false;
    LinkTransfers transfers(here.link);
    const bool done = transfers.run(transfer);
    if (log)
        *log = here.view.lines;
    if (here.host.busy())
        qWarning("Busy stayed set after %s", qPrintable(transfer));
    return done && !here.host.busy();
}
