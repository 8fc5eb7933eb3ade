/*
 * Stores a settlement in two stages: the card steps go out as one plan, then the referral credits
 * follow in parts. The run works on the GUI thread and lets events through between steps, so
 * m_running keeps a second run out and the close button idle meanwhile. m_summary grows with what
 * the server has accepted, which lets fail() report how far the run came. A run starts from the
 * button or, with AutoRun, from a timer after the first show, and both ways close the window
 * afterwards whatever the result.
 */
#include "UBaseVIPCalc.h"

#include "MemberSettlement.h"
#include "MemberUi.h"
#include "MemberValues.h"

#include "client/core/Prompts.h"
#include "client/core/TypeTree.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

using namespace member;

TFrmBaseVIPCalc::TFrmBaseVIPCalc(QWidget *parent)
    : TFrmBase(parent)
    , m_step(new QLabel(QStringLiteral("会员结算：停用过期卡和用完次数的计次卡，按升级规则升级会员，结算介绍会员积分。"), this))
    , m_detail(new QLabel(this))
    , m_done(new QLabel(this))
    , m_gauge(new QProgressBar(this))
    , m_ok(new QPushButton(QStringLiteral("开始结算"), this))
{
    setObjectName(QStringLiteral("FrmBaseVIPCalc"));
    setWindowTitle(QStringLiteral("会员结算"));
    m_step->setObjectName(QStringLiteral("lblStep"));
    m_step->setWordWrap(true);
    m_detail->setObjectName(QStringLiteral("lblDetail"));
    m_done->setObjectName(QStringLiteral("lblDone"));
    // Set as the run goes, not captions.
    m_detail->setProperty("noCaption", true);
    m_done->setProperty("noCaption", true);
    m_done->setWordWrap(true);
    m_gauge->setObjectName(QStringLiteral("Gauge"));
    m_gauge->setRange(0, 1);
    m_gauge->setValue(0);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_ok->setAutoDefault(false);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setAutoDefault(false);
    // The return value is not used: a failure has already been shown by fail(), and the window
    // closes either way.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        RunSettlement();
        accept();
    });
    // The run's processEvents calls can deliver this click in the middle of a settlement, so it is
    // ignored until m_running is cleared.
    connect(close, &QPushButton::clicked, this, [this] {
        if (!m_running)
            reject();
    });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_step);
    layout->addWidget(m_detail);
    layout->addWidget(m_gauge);
    layout->addWidget(m_done);
    layout->addStretch();
    layout->addLayout(buttons);
    resize(520, 220);
}

TFrmBaseVIPCalc::~TFrmBaseVIPCalc() = default;

void TFrmBaseVIPCalc::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window; neither they nor a second show may start another run.
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    if (property("AutoRun").toBool())
        AutoRun = true;
    // The run waits for the event loop, so this handler returns first and the window can be
    // painted before the blocking work begins.
    if (AutoRun)
        QTimer::singleShot(10, this, [this] {
            RunSettlement();
            accept();
        });
}

void TFrmBaseVIPCalc::stepShown(const QString &text, int maximum)
{
    m_detail->setText(text);
    // A QProgressBar with the range 0 to 0 turns into a busy indicator, so a step with nothing to
    // do, maximum 0, gets the range 0 to 1.
    m_gauge->setRange(0, qMax(1, maximum));
    m_gauge->setValue(0);
    QApplication::processEvents();
}

// Common way out once the wait cursor is set: override cursors stack, so this takes off the one
// RunSettlement put on. It returns false so that callers can return its result directly.
bool TFrmBaseVIPCalc::fail(const QString &error)
{
    m_running = false;
    QApplication::restoreOverrideCursor();
    qWarning().noquote() << "member settlement stopped:" << error;
    m_done->setText(m_summary + QStringLiteral(" 结算中断，后面的步骤没有执行。"));
    client::ShowUnhandledError(error);
    return false;
}

bool TFrmBaseVIPCalc::RunSettlement()
{
    if (m_running || !DM)
        return false;
    m_running = true;
    m_ok->setEnabled(false);
    m_summary.clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;

    // The upgrade rules in the order the table gives them.
    DataPacket ruleRows;
    if (!dataModuleQuery()(QStringLiteral("select RecordTotal, VIPType, VIPClass, Discount from P_VIPUpgrade"), {}, &ruleRows,
                           &error))
        return fail(error);
    QList<UpgradeRule> rules;
    // Columns are taken by position, so their order in the select above must match the members of
    // UpgradeRule.
    for (const Row &row : std::as_const(ruleRows.rows))
        rules << UpgradeRule{ruleFigure(row.value(0)), row.value(1).toString(), row.value(2).toString(),
                             ruleFigure(row.value(3))};

    // Steps that set fixed values over the whole table: stored together.
    stepShown(QStringLiteral("正在停用过期卡、升级会员……"), 1);
    const QString defaultMode = defaultUpgradeMode(client::valueListEntries(DM, QStringLiteral("VIPUpgrade")));
    const client::SavePlan cards = Settlement::cardSteps(today(), rules, defaultMode);
    qint64 changed = 0;
    QList<qint64> stepRows;
    if (cards.send(*DM->SocketCon, &error, nullptr, &changed, &stepRows) != MsgSaved)
        return fail(error.isEmpty() ? QStringLiteral("会员卡结算没有保存。") : error);
    const Settlement::CardChanges cardChanges = Settlement::cardChanges(rules, stepRows);
    m_gauge->setValue(1);
    m_summary = QStringLiteral("会员卡状态和等级已结算。");

    Settlement::ReferralRule rule;
    if (golPub) {
        rule.type = golPub->ResumeVIPType;
        rule.perMember = Currency::fromInt(golPub->ResumeVIPRecord);
        rule.step = Currency::fromInt(golPub->VIPRecord);
        rule.perStep = Currency::fromInt(golPub->VIPAddRecord);
    }
    // A step of 0 or below becomes 1 before it serves as the query parameter and as the rule's
    // step in credits().
    if (rule.step <= Currency())
        rule.step = Currency::fromInt(1);
    DataPacket candidates;
    // Both queries fill the same packet; rule.type, which also goes to credits() and
    // creditSteps(), tells which kind of rows it holds.
    const bool read = rule.type == 0
                          ? dataModuleQuery()(Settlement::joinCandidatesSql(), {ReferralJoin}, &candidates, &error)
                          : dataModuleQuery()(Settlement::pointsCandidatesSql(), {QVariant::fromValue(rule.step)}, &candidates,
                                              &error);
    if (!read)
        return fail(error);
    const QList<Settlement::Credit> due = Settlement::credits(rule, candidates);
    stepShown(QStringLiteral("正在结算介绍会员积分……"), int(due.size()));
    const QDateTime now = QDateTime::currentDateTime();
    DataPacket recordFields;
    if (!due.isEmpty() && !dataModuleQuery()(Settlement::RecordFieldsSql, {}, &recordFields, &error))
        return fail(error);
    int credited = 0;
    // With 1200 credits due and 500 to a part, the parts hold 500, 500 and 200. Each is a plan of
    // its own, so a refusal of the second leaves the first 500 stored.
    for (int from = 0; from < due.size(); from += CreditsPerBatch) {
        const QList<Settlement::Credit> part = due.mid(from, CreditsPerBatch);
        client::SavePlan plan;
        if (!Settlement::creditSteps(rule.type, part, now, recordFields.fields, &plan, &error))
            return fail(error);
        const int result = plan.send(*DM->SocketCon, &error);
        if (result != MsgSaved) {
            // Another station credited these meanwhile, or the server refused: none of this part is stored.
            m_summary += QStringLiteral(" 已结算 %1 位介绍会员。").arg(credited);
            return fail(QStringLiteral("介绍会员积分没有保存（可能另一台电脑正在结算），请稍后再结算一次。\n%1").arg(error));
        }
        // Counted after the server's answer, so the gauge and the message of a later failure cover
        // stored credits alone.
        credited += int(part.size());
        m_gauge->setValue(credited);
        QApplication::processEvents();
    }
    m_summary += QStringLiteral(" 结算了 %1 位介绍会员的积分。").arg(credited);
    m_done->setText(m_summary);
    m_running = false;
    QApplication::restoreOverrideCursor();
    // The operator hears what changed before the window closes, also on leaving the program: a
    // card stopped here is refused at the counter tomorrow. A run that finds nothing says so to
    // the operator who started it; the run on leaving the program stays silent then.
    m_changes = Settlement::describe(cardChanges, credited);
    if (!m_changes.isEmpty())
        Prompts::information(QStringLiteral("会员结算完成：\n") + m_changes.join(QStringLiteral("；\n")) + QStringLiteral("。"),
                             this, windowTitle());
    else if (!AutoRun && changed == 0 && credited == 0 && golPub)
        golPub->ShowMsg(QStringLiteral("2171"), false);
    return true;
}
