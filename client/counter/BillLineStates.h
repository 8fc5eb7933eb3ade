#pragma once

#include "client/core/SavePlan.h"

#include "common/ClientDataSet.h"

#include "common/Currency.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

// The life of a bill line (D_YW.IOType) as the workbench and the pick-up drive it: received, ready
// for pick-up, picked up. Every change is one guarded statement, so a line another station
// changed meanwhile is never written over.
namespace counter {

enum LineState : int {
    LineReceived = 0,   // in process; a new line and a re-washed one
    LineReady = 1,      // ready for pick-up
    LinePickedUp = 2,
};

// The states as the counter names them, for grids that show a line's state.
const QMap<int, QString> &lineStateTexts();

enum class LineAction {
    MarkReady,   // the workbench's "可取"
    Rewash,      // "返回重洗"
    PickUp,      // the pick-up window
    Delete,      // the bill list's delete
};

// Coded messages of the line actions.
enum LineMessage : int {
    LineNotReceived = 2079,     // mark ready: the line is not in process
    LineAlreadyPickedUp = 2080,
    LineNoneTicked = 2081,
    LineNoShift = 2060,
    LineTakenElsewhere = 2091,  // the pick-up was stored by another station first: nothing stored
    LineDeleteFailed = 1031,
    LineShiftHandedOver = 2180,   // delete: the line's shift is handed over, its figures stay
    LinePaidAtPickup = 2181,      // delete: money was taken for it at pick-up
    LinePointsSpent = 2185,       // delete: the points it earned are no longer on the card
    LineCashElsewhere = 2191,     // delete: its cash is in another station's drawer
    LineReadyNotDeleted = 2203,   // delete: the line is ready for pick-up
    LinePickedUpNotDeleted = 2204,   // delete: the line is picked up
};

// Whether an action may start from a line's state: 0 when it may, otherwise the message to show,
// or LineNothing when it is refused without one.
constexpr int LineNothing = -1;
int lineActionRefusal(LineAction action, int ioType);

// The state a line is left in by an action (the deleted line has none: -1).
int lineStateAfter(LineAction action);

// Mark ready: IOType 1 and the tag number, only while the line is still in process.
client::SaveStep markReadyStep(qint64 lineKey, const QString &tagNumber);
// Re-wash from any state: IOType 0, the tag number and the garment's own remark (Remark; the
// bill's remark MRemark stays the bill's). What the line was paid at pick-up stays with it
// (DitAut_ID), so handing it over again takes no second payment.
client::SaveStep rewashStep(qint64 lineKey, const QString &tagNumber, const QString &remark);

// A line of the pick-up window as it was read.
struct PickUpLine
{
    qint64 key = 0;             // Aut_ID
    bool payAtPickup = false;   // isPay
    bool paid = false;          // DitAut_ID holds the shift that took its money already
    Currency total;             // Total

    bool charged() const { return payAtPickup && !paid; }
};

struct PickUpRequest
{
    QList<PickUpLine> lines;    // the ticked lines
    QDateTime when;             // EndDate
    QString operatorName;       // EDep
    qint64 shift = -1;          // the station's open shift; -1 when none
};

struct PickUpPlan
{
    int refusal = 0;            // 2081 nothing ticked, 2060 money to take without an open shift
    Currency due;               // what the customer pays now: the ticked lines not paid yet
    bool takesMoney = false;
    client::SavePlan plan;      // every ticked line in one batch
};

// The whole pick-up as one batch: each ticked line goes to state 2 only if no station took it
// meanwhile; the lines that are paid now credit the open shift, which must still be open.
PickUpPlan planPickUp(const PickUpRequest &request);

// A line of a stored bill deleted from the bill list, as it was read.
struct DeletedLine
{
    qint64 key = 0;             // Aut_ID
    bool payAtPickup = false;   // isPay
    Currency total;             // Total
    Currency points;            // JRecord
    Currency amount;            // Amount
    QString cardType;           // VIPType: the card's type when the line was stored
    qint64 shift = -1;          // BCAut_ID
    bool paidAtPickup = false;  // DitAut_ID is set: a shift took its money at pick-up

    // The line of a dataset opened on D_YW, at its current row.
    static DeletedLine of(const ClientDataSet &lines);
};

// Why a line may not be deleted, before anything is sent: its money was taken at pick-up (2181);
// it was paid in cash at the counter in a shift other than this station's open one `stationShift`
// (2191: the refund would come out of this drawer and be counted against the other); 0 when it
// may.
int lineDeleteRefusal(const DeletedLine &line, qint64 stationShift);
// With the card as it is now (`member`: its P_VIP row, empty when the card is gone): taking back
// the points the line earned would leave the card's points earned or available below 0 (2185, as
// a points subtraction), because they were spent meanwhile; 0 when it may.
int lineDeleteCardRefusal(const DeletedLine &line, const ClientDataSet &member);
// What the deletion gives back, as the confirmation tells it before anything is sent: the cash
// from the drawer, the stored value to the card, the uses; empty when nothing was paid yet.
QString lineRefundText(const DeletedLine &line);

// Deleting a line still in process, in one batch with the card (`member`: its P_VIP row, or an
// empty dataset when the card is gone) getting back the line's share: spending, points, uses, and
// what a stored-value card paid. What is given back follows the type the card had when the line
// was stored (the line's VIPType), not the card's type now. The line goes only while its shift is
// open (else 2180), it is in process and no money was taken for it at pick-up, and the card only
// while it holds what was read (so the refusals above, made on what was read, still hold when it
// is stored); otherwise nothing is stored (1031).
bool planLineDelete(const DeletedLine &line, const ClientDataSet &member, client::SavePlan *plan, QString *error);

} // namespace counter
