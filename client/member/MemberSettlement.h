#pragma once

#include "client/core/SavePlan.h"

#include "common/Books.h"
#include "common/Currency.h"
#include "common/DataPacket.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace member {

// Cards whose upgrade mode says so keep their type, level and discount.
inline const QString NoUpgrade = QStringLiteral("不升级");
inline const QString ReferralJoin = QStringLiteral("介绍");
inline const QString ReferralPoints = QStringLiteral("消费");

// One upgrade rule as the editor holds it; an empty entry is no value.
struct UpgradeRule
{
    std::optional<Currency> recordTotal;
    QString type;
    QString level;
    std::optional<Currency> discount;

    // Threshold, a card type the system knows, level and discount all given: only such a rule is
    // ever applied (one without a type or level would leave cards with none).
    bool complete() const
    {
        return recordTotal && discount && books::isCardType(type) && !level.trimmed().isEmpty();
    }
};

// A figure of a rule as read: none when it is empty or no amount.
std::optional<Currency> ruleFigure(const QVariant &value);

// Every rule is tested, in order: no threshold (2047), no card type (2048) or one the system does
// not know (2190), no level (2049), no discount (2050). MsgNone when all pass; *failedRow is the
// first rule that does not.
int checkUpgradeRules(const QList<UpgradeRule> &rules, int *failedRow = nullptr);

// A member as the upgrade sees it.
struct UpgradeMember
{
    Currency points;      // VIPRecord
    Currency discount;
    QString type;
    QString level;
    QString mode;         // VIPUpgrad; empty: the shop's default
    Currency balance;     // VIPMoney
    Currency usesBought;  // VIPTimes
    Currency usesTaken;   // VIPUseTimes

    // A card whose money or uses are still to be spent keeps its type: under another type they
    // could be spent nowhere.
    bool holdsValue() const;
};
// The complete rules applied in their order: a rule whose threshold the points reach and whose
// discount is strictly below the member's gives its level and discount, and its type unless the
// card holds value; a later rule sees the member as an earlier one left it. A card whose mode (or,
// when it has none, the shop's default mode) is "不升级" is never changed.
UpgradeMember upgraded(UpgradeMember member, const QList<UpgradeRule> &rules, const QString &defaultMode);

// A card's upgrade mode when it has none: the first entry of the value list "VIPUpgrade", as the
// card editor gives a new card; "不升级" when the list is empty.
QString defaultUpgradeMode(const QStringList &upgradeModes);

// The referral credit of the points rule (rule 1) for one referred member.
struct ReferralStep
{
    bool credits = false;
    Currency steps;            // n × step: the points this credit accounts for
    Currency credit;           // n × points per step
    Currency accountedAfter;   // accounted + n × step
};
// earned and accounted are taken as whole points (half to even); a step of 0 counts as 1. A
// credit is due only when earned − accounted is strictly above the step.
ReferralStep referralStep(Currency earned, Currency accounted, Currency step, Currency perStep);

// The writes of a settlement.
class Settlement
{
public:
    // Expiry, used-up count cards, the upgrade rules in their order and the member keys of
    // stored-value movements written before their card had one: statements over the whole table,
    // each setting fixed values, so running them twice or at two stations at once changes nothing
    // more. `today` decides expiry: a card ending today is still in use. A count card is used up
    // as the workbench tells it: uses bought, and all of them taken (0 bought is never used up).
    // The rules follow upgraded(): a card without a mode takes `defaultMode`.
    static client::SavePlan cardSteps(const QDate &today, const QList<UpgradeRule> &rules, const QString &defaultMode);

    // What a stored run of cardSteps changed, from the rows each step affected.
    struct CardChanges
    {
        qint64 expired = 0;                  // stopped at the end of their validity
        qint64 usedUp = 0;                   // count cards stopped with every use taken
        QList<std::pair<UpgradeRule, qint64>> upgrades;   // cards changed by each rule applied
        qint64 movementKeys = 0;             // movements given their card's key
    };
    // `stepRows`: the rows each step of cardSteps(…, rules, …) affected, in order.
    static CardChanges cardChanges(const QList<UpgradeRule> &rules, const QList<qint64> &stepRows);
    // What the operator is told: the cards stopped and upgraded, rule by rule; empty when nothing
    // changed.
    static QStringList describe(const CardChanges &changes, int referralCredits);

    // A referral credit due: the referred member, its referrer's number and what it is owed.
    struct Credit
    {
        qint64 member = -1;        // Aut_ID of the referred member
        QString number;            // its P_VIP
        QString referrer;          // its ResumeVIP
        Currency accounted;        // rule 1: the points accounted before, as read (the claim)
        Currency perRecord;
        Currency credit;
        Currency accountedAfter;   // rule 1 only
        Currency steps;            // rule 1 only
    };
    // Reads of the candidates: rule 0, members with a referrer and no "介绍" row; rule 1, members
    // with a referrer and more points than the step, with the points accounted so far.
    static QString joinCandidatesSql();
    static QString pointsCandidatesSql();

    // The referral rules of the session (P_VIPRule).
    struct ReferralRule
    {
        int type = 0;              // ResumeVIPType: 0 per referred member, otherwise per step of points
        Currency perMember;        // ResumeVIPRecord
        Currency step;             // VIPRecord; 0 counts as 1
        Currency perStep;          // VIPAddRecord
    };
    // The credits due from the rows of the candidates' read (joinCandidatesSql for rule 0, with
    // "介绍" bound; pointsCandidatesSql for the others, with the step bound).
    static QList<Credit> credits(const ReferralRule &rule, const DataPacket &candidates);

    // The plan of the credits: for each, first the claim (an expect on the referred member that
    // holds only while its referral rows are still as read), then its P_VIPResumeVIP row, then the
    // referrer's points raised by the credit. Two stations settling at once cannot both credit: the
    // second finds the claim gone and stores nothing. `calTime` is written as text; `recordFields`
    // are the fields of RecordFieldsSql. False with *error when a value does not fit its field.
    static const QString RecordFieldsSql;
    static bool creditSteps(int rule, const QList<Credit> &credits, const QDateTime &calTime,
                            const QList<FieldDef> &recordFields, client::SavePlan *plan, QString *error);
};

} // namespace member
