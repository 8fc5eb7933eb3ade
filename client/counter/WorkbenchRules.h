#pragma once

#include "common/ClientDataSet.h"
#include "common/Currency.h"

#include <QColor>
#include <QDate>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// What the consumption workbench decides without its window: which member a lookup finds and
// whether that card may be served, which lines it shows, and how.
namespace counter {

// How the workbench finds a member.
enum class MemberLookup {
    ByKey,              // the card's Aut_ID
    ByCardCode,         // a swiped card: P_Code
    ByNumberOrMobile,   // typed: the member number or the mobile number
};
QString memberLookupSql(MemberLookup how);

// A card as the workbench checks it before serving it.
struct CardCheck
{
    QString status;           // VIPStatus
    Currency times;           // VIPTimes: uses bought, count cards
    Currency usesTaken;       // VIPUseTimes
    bool validityLimited = false;   // isXQ
    QDate endDate;            // EndDate: the last valid day

    static CardCheck of(const ClientDataSet &member);
};
// The first check the card fails, in order: 2051 not in normal use, 2063 count card used up, 2064
// expired (the day after its last day); 0 when it may be served.
int cardRefusal(const CardCheck &card, const QDate &today);

// A new bill from the workbench: 2033 without a member, 2060 without an open shift on this
// station (its operator -1), 2061 when the open shift is another operator's; 0 when it may open.
int newBillRefusal(bool memberShown, qint64 shiftOperator, qint64 user);

// What the line editor shows of the current line of a dataset on D_YW, by column: the item, its
// price, amount, discount and total, tag number, photo, brand, defects, accessories, colour, remark.
QVariantMap lineForEditor(const ClientDataSet &lines);

// The lines of the member's eight most recent bills, newest first (by bill date, then by the
// order they were stored), the member given by its Aut_ID. With a branch filter the bills of other
// branches among the eight are dropped, not replaced.
QString recentBillsSql(bool branchFiltered);
QVariantList recentBillsParams(qint64 memberKey, const QString &branchFilter);

// Every line of one bill.
QString billLinesSql();
// The bill numbers holding the typed text anywhere.
QString billNumbersLikeSql();
QVariantList billNumbersLikeParams(const QString &typed);

// The line filter of the workbench's state buttons: 0 every line, 1 ready, 2 to be paid at pick-up
// and not yet picked up, 3 in process.
std::function<bool(const ClientDataSet &, int)> lineFilter(int tag);

// The font colour of a line: in process blue, ready red, any other state black.
QColor lineColour(const QVariant &ioType);

} // namespace counter
