/*
 * Supplies rules and query texts for the bill workbench without running a query or opening a
 * window. The refusal checks return 0 when nothing stands in the way and otherwise the code of the
 * first rule broken. Each SQL text goes with parameters whose number and order must match its
 * placeholders. Filters and colours are decided from a line's state in IOType, with isPay added in
 * one filter.
 */
#include "WorkbenchRules.h"

#include "BillLineStates.h"

#include "client/core/ClientValues.h"
#include "client/core/ConditionBuilder.h"
#include "client/member/MemberValues.h"

namespace counter {

namespace {

// A column that was not found has a negative index and reads as an empty value, so the filters
// need no test of their own.
QVariant read(const ClientDataSet &set, int row, int col)
{
    return col < 0 ? QVariant() : set.sourceValue(row, col);
}

} // namespace

// The order decides which code is given. With a member shown, a shift operator of -1 gives 2060,
// operator 7 with user 9 gives 2061, and operator 7 with user 7 gives 0.
int newBillRefusal(bool memberShown, qint64 shiftOperator, qint64 user)
{
    if (!memberShown)
        return 2033;
    if (shiftOperator < 0)
        return 2060;
    return shiftOperator == user ? 0 : 2061;
}

// Copies the current row, so the caller makes sure there is one. A further column the editor
// should show has to be added to this list.
QVariantMap lineForEditor(const ClientDataSet &lines)
{
    QVariantMap out;
    for (const char *column : {"G_ID", "DisCount", "YPrice", "Amount", "Total", "CH", "VIPImage", "MarkName", "PArea",
                               "Contraint", "CColor", "Remark"}) {
        const QString name = QLatin1String(column);
        out.insert(name, lines.value(name));
    }
    return out;
}

QString memberLookupSql(MemberLookup how)
{
    switch (how) {
    case MemberLookup::ByKey:
        return QStringLiteral("select * from P_VIP where Aut_ID = ?");
    case MemberLookup::ByCardCode:
        return QStringLiteral("select * from P_VIP where P_Code = ?");
    case MemberLookup::ByNumberOrMobile:
        break;
    }
    // This text has two placeholders, so the caller passes the typed value twice; the other two
    // take one value.
    return QStringLiteral("select * from P_VIP where P_VIP = ? or VIPMobile = ?");
}

CardCheck CardCheck::of(const ClientDataSet &member)
{
    CardCheck c;
    c.status = client::asText(member.value(QStringLiteral("VIPStatus")));
    c.times = client::asMoney(member.value(QStringLiteral("VIPTimes")));
    c.usesTaken = client::asMoney(member.value(QStringLiteral("VIPUseTimes")));
    c.validityLimited = client::asBool(member.value(QStringLiteral("isXQ")));
    c.endDate = member.value(QStringLiteral("EndDate")).toDate();
    return c;
}

int cardRefusal(const CardCheck &card, const QDate &today)
{
    if (card.status != QStringLiteral("正常使用"))
        return 2051;
    // The settlement stops such a card by the same rule.
    if (member::usesUsedUp(card.times, card.usesTaken))
        return 2063;
    // The end date itself still counts: a card ending on 31 May passes that day and gives 2064 on
    // 1 June. A limited card without a valid end date is not refused here.
    if (card.validityLimited && card.endDate.isValid() && today > card.endDate)
        return 2064;
    return 0;
}

QString recentBillsSql(bool branchFiltered)
{
    // The newest bills by their date, not by the text of their numbers: numbers of several
    // operators and series do not sort by time.
    QString sql = QStringLiteral(
        "select * from D_YW where YID in (select top 8 YID from D_YW where VIPAut_ID = ? group by YID "
        "order by max(YDate) desc, max(Aut_ID) desc)");
    // The condition sits outside the inner select, so it narrows the lines of the eight newest
    // bills and does not bring in older ones.
    if (branchFiltered)
        sql += QStringLiteral(" and EFD = ?");
    return sql + QStringLiteral(" order by YDate desc, YID desc, Aut_ID");
}

// The member's key fills the inner placeholder, which comes first in the text. The branch is added
// only when not empty, so recentBillsSql must be asked for the branch condition in exactly that
// case.
QVariantList recentBillsParams(qint64 memberKey, const QString &branchFilter)
{
    QVariantList params{memberKey};
    if (!branchFilter.isEmpty())
        params << branchFilter;
    return params;
}

QString billLinesSql()
{
    return QStringLiteral("select * from D_YW where YID = ? order by Aut_ID");
}

QString billNumbersLikeSql()
{
    // The pattern escapes with ConditionBuilder::LikeEscape.
    return QStringLiteral("select distinct YID from D_YW where YID like ? escape '\\' order by YID");
}

QVariantList billNumbersLikeParams(const QString &typed)
{
    return {ConditionBuilder::containsPattern(typed)};
}

// The returned functions hold their own copy of the column lookup, as they outlive this call, and
// look the index up for each row. An unknown tag gives an empty function, which must be tested
// before it is called.
std::function<bool(const ClientDataSet &, int)> lineFilter(int tag)
{
    auto column = [](const ClientDataSet &set, const char *name) { return set.fieldIndex(QLatin1String(name)); };
    switch (tag) {
    case 1:
        return [column](const ClientDataSet &set, int row) {
            return client::wholeNumber(read(set, row, column(set, "IOType"))) == LineReady;
        };
    case 2:
        return [column](const ClientDataSet &set, int row) {
            return client::asBool(read(set, row, column(set, "isPay")))
                && client::wholeNumber(read(set, row, column(set, "IOType"))) != LinePickedUp;
        };
    case 3:
        return [column](const ClientDataSet &set, int row) {
            return client::wholeNumber(read(set, row, column(set, "IOType"))) == LineReceived;
        };
    default:
        return {};
    }
}

QColor lineColour(const QVariant &ioType)
{
    switch (client::wholeNumber(ioType)) {
    case LineReceived:
        return Qt::blue;
    case LineReady:
        return Qt::red;
    default:
        return Qt::black;
    }
}

} // namespace counter
