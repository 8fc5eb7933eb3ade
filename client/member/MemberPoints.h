#pragma once

#include "MemberMovement.h"

#include "client/core/SavePlan.h"

#include "common/Currency.h"
#include "common/DataPacket.h"

#include <QDateTime>
#include <QString>

namespace member {

// The kind of redemption that gives an article; any other kind grants stored value.
inline const QString GiftRedemption = QStringLiteral("积分换赠品");

// The most points a redemption may take: the points available, none when there are none (or
// fewer than none).
Currency redemptionLimit(Currency available);

// The checks of a points adjustment before anything is written: MsgPointsZero or MsgNone.
int checkPointsAdjustment(Currency change);
// With the card's points as read: a subtraction that would take the points earned or available
// below 0 is MsgPointsBelowZero (adding to points already below 0 is not refused).
int checkPointsAdjustment(Currency change, Currency earned, Currency available);

// The checks of a redemption before anything is written, in order: points 0 (2043), more points
// than available (MsgRedeemTooMany), a gift without an article (2044) or quantity (2045), stored
// value of 0 (2046) or for a card that holds none (2077).
struct RedemptionEntry
{
    Currency points;        // P_Record
    Currency available;     // VIPNoRecord as read
    QString kind;           // PRemark
    bool articleChosen = false;
    Currency quantity;      // Amount
    Currency storedValue;   // SJMoney
    QString cardType;
};
int checkRedemption(const RedemptionEntry &entry);

// A points adjustment: the movement (TotalRecord = points before + change) and the member's
// points earned and available, both moved by the change. The member row is found by the points it
// was read with, so a change stored meanwhile elsewhere fails this save instead of being lost.
struct PointsAdjustment
{
    client::SavePlan plan;
    Currency newPointsEarned;
    Currency newPointsAvailable;
    Currency totalRecord;
};
bool planPointsAdjustment(const MemberMovement &movement, Currency change, PointsAdjustment *out, QString *error);

// A redemption: the movement, then the member's points used, points available and balance, the
// member found by the values as read and by its type and status, as a top-up finds it. Stored
// value is granted only to a stored-value card.
struct Article
{
    qint64 autId = -1;      // AG_ID
    QString type;           // GType
    QString id;             // G_ID
    QString name;           // G_Name
    QString unit;           // G_Unit
};
struct Redemption
{
    client::SavePlan plan;
    Currency newPointsUsed;
    Currency newPointsAvailable;
    Currency newBalance;
};
// For a gift the stored value is ignored; otherwise the article and quantity are.
bool planRedemption(const MemberMovement &movement, Currency points, const Article &article, Currency quantity,
                    Currency storedValue, Redemption *out, QString *error);

// The update of one member row by its Aut_ID and the values `newValues` replaces, each found as
// it was read: a where mark on the key and on every column written, and on the columns `foundBy`
// (never written).
bool memberUpdateStep(const QList<FieldDef> &memberFields, const Row &memberRow, const QVariantMap &newValues,
                      client::SaveStep *step, QString *error, const QStringList &foundBy = {});

// The card's type and status as read: a save that credits or debits the card holds only while
// they are unchanged (a card made another type or stopped meanwhile is not touched).
const QStringList &cardStateColumns();

} // namespace member
