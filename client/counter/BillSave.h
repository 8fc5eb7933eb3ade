#pragma once

#include "BillLine.h"

#include "client/core/SavePlan.h"

#include "common/ClientDataSet.h"
#include "common/Currency.h"
#include "common/DataPacket.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class ServerConnection;

namespace counter {
class CashHeld;
}

// A consumption bill: its lines (D_YW rows with one YID) and what saving it does to the member's
// card (P_VIP). The bill editor holds the lines in a ClientDataSet opened on D_YW and the member in
// one opened on P_VIP by Aut_ID; these rules work on those datasets and need no window, so the
// workbench and the pick-up reuse them.
namespace counter {

// Coded messages of a bill.
enum BillMessage : int {
    BillNothing = 0,
    BillSaved = 1029,
    BillSaveFailed = 1030,
    BillNoMember = 2033,
    BillPasswordCancelled = 2034,
    BillPasswordWrong = 2035,
    BillBalanceShort = 2036,
    BillNoShift = 2060,
    BillAmountZero = 2078,
    BillNegativeTotal = 2082,
    BillTextTooLong = 2083,          // "%1" the column's title, "%2" its length
    BillMemberChanged = 2084,
    BillNumberTaken = 2085,
    BillUsesBelowOne = 2182,         // a count or annual card's line with an amount below 1
    BillUnknownCardType = 2190,      // the card's type is none of the five the system knows
};

// The member's columns every line keeps a copy of, as (line column, P_VIP column). The password
// column is left out: a line never carries the member's password.
const QList<std::pair<QString, QString>> &memberLineColumns();

// The member's card as a bill reads and changes it.
struct MemberAccount
{
    qint64 key = -1;              // Aut_ID
    QString number;               // P_VIP
    QString cardType;             // VIPType
    QString mobile;               // VIPMobile
    Currency discount;            // Discount
    Currency balance;             // VIPMoney
    Currency total;               // VIPTotal
    Currency points;              // VIPRecord
    Currency available;           // VIPNoRecord
    Currency usesTaken;           // VIPUseTimes
    bool passwordRead = false;    // VIPPWD came with the row (a server that hides it sends null)

    // The current row of a dataset opened on P_VIP; nullopt on an empty one.
    static std::optional<MemberAccount> of(const ClientDataSet &member);
};

// What the bill does to the card: the balance falls by ΣTotal for a stored-value card paid now;
// uses taken rise by ΣAmount for a count or annual card; total spending and points always grow.
struct MemberChange
{
    Currency balance;
    Currency total;
    Currency points;
    Currency available;
    Currency usesTaken;
    bool debitsBalance = false;
};
MemberChange memberChange(const MemberAccount &account, const BillTotals &totals, bool payAtPickup);

// The card's row getting the change's figures (balance, total spending, points, uses), found by its
// key and by every one of them as read at the current row of `member`, so a change stored meanwhile
// by another station fails the batch with `failureMessage` instead of being lost.
bool memberChangeStep(const ClientDataSet &member, const MemberChange &change, int failureMessage,
                      client::SaveStep *step, QString *error);

// The bill's own values, copied into every line when it is saved.
struct BillHeader
{
    QString billNo;               // YID
    QDateTime billDate;           // YDate
    QDateTime pickupDate;         // EndDate
    QString branch;               // EFD
    bool payAtPickup = false;     // isPay
    QString remark;               // MRemark
    QString phone;                // DEFD
    QString staffId;              // EID, empty when no staff member is chosen
    QString staffName;            // EName
    qint64 shift = -1;            // BCAut_ID: this station's open shift
};

// A new line: the item, what the line editor gave, the member and the bill so far.
struct NewLine
{
    QList<FieldDef> goodsFields;  // a B_Goods row
    Row goodsRow;
    QVariantMap entered;          // line columns from the line editor: MarkName, PArea, Contraint,
                                  // CColor, CH, Amount, YPrice, DisCount, Total, VIPImage
    qint64 kid = 0;               // KID
    QString operatorName;         // Operator
};

// Appends and posts a line: the item's columns, the editor's, the member's copy, the header's and
// the line key. False with the reason.
bool appendLine(ClientDataSet &lines, const NewLine &line, const ClientDataSet &member, const BillHeader &header,
                QString *error);

// Copies the member's columns into every line again (after a top-up read the card anew).
bool refreshLineMember(ClientDataSet &lines, const ClientDataSet &member, QString *error);

// Sets the header's columns and each line's points on every line; the bill's sums.
bool stampLines(ClientDataSet &lines, const BillHeader &header, const PointsRule &rule, const QString &cardType,
                BillTotals *totals, QString *error);
BillTotals sumLines(const ClientDataSet &lines);

// The card's balance just after a stored bill: its lines keep the balance read before it was
// saved, less what the bill took from the card. Nothing when the bill has no lines.
std::optional<Currency> balanceAfterBill(const ClientDataSet &lines);

// The first text of the lines longer than its column allows: the column and its length.
struct TooLong
{
    QString field;
    int size = 0;
};
std::optional<TooLong> firstTooLong(const ClientDataSet &lines);

// What one save stores, as one batch: the shift is still open, the bill number was never used
// (no lines hold it and D_YWNo, which keeps it from now on, does not either), the new lines, and the member row found by its key and by every value the save computes from
// (balance, total spending, points, uses), so a debit stored meanwhile by another station makes
// this one fail whole instead of overdrawing the card or losing a debit.
struct BillPlan
{
    client::SavePlan plan;
    BillTotals totals;
    MemberChange change;
};
bool planBill(const ClientDataSet &lines, const ClientDataSet &member, const BillHeader &header, BillPlan *plan,
              QString *error);

// The order of a save, with what it asks and shows handed in, so that it runs the same with
// windows or with a test's answers.
struct BillSaveHooks
{
    std::function<void(int code)> message;
    std::function<void(const TooLong &tooLong)> tooLong;
    // Whether the card has a password (false when that could not be told), and the check of a
    // typed one by the server.
    std::function<bool(const MemberAccount &, bool *set, QString *error)> hasPassword;
    std::function<std::optional<QString>()> askPassword;                   // nullopt: cancelled
    std::function<bool(qint64 memberKey, const QString &typed, bool *valid, QString *error)> checkPassword;
    // After 2036: the top-up, then the member row read again and copied into the lines.
    std::function<void(qint64 memberKey)> topUp;
    std::function<bool(Currency amount)> askPayment;                       // the tender pad
    // After a save refused with the pad's cash taken: whether the operator keeps it for the retry.
    std::function<bool(Currency cash)> keepCash;
    // After a save stored with more cash held than was due: the cash, the due and the change.
    std::function<void(Currency cash, Currency due, Currency change)> giveChange;
    std::function<bool(QString *number, QString *error)> newBillNo;
    // After a failed save whose member row changed meanwhile: read it again.
    std::function<void()> reloadMember;
    std::function<void(const QString &error)> unexpected;                  // a read or plan that failed
};

struct BillSaveInput
{
    ClientDataSet *lines = nullptr;
    ClientDataSet *member = nullptr;
    BillHeader header;
    PointsRule rule;
    bool tenderPad = false;       // the counter option bGathReturn
    // The pad's cash kept from a refused try of this bill, the window's for its life (null: none
    // is kept beyond one save).
    CashHeld *cashHeld = nullptr;
};

// The first line whose amount is below 1 on a card whose uses the amount moves (a count or
// annual card): such a line would give uses back instead of taking them. -1 when none.
int firstLineBelowOneUse(const ClientDataSet &lines, const QString &cardType);

// Saves a new bill, in this order: a card of a type the system does not know is refused; the lines get the header and their points; a text too long
// for its column, a negative total, a line below one use, no open shift refuse it; the member password; the stored-value
// balance (2036, then the top-up); before the tender pad, the open shift (2060) and the card
// unchanged since it was read (2084, then the card is read again); the tender pad (payAndStore:
// only for what cash kept from a refused try does not cover, and cash taken for a refused save is
// kept or given back); then the one batch. A bill number taken
// meanwhile by another station is replaced by a new one and the save sent again. Returns the
// message it ended with (shown through the hooks), BillNothing when there was nothing to save.
// On 1029 the lines' change log is merged and the member row holds the stored values. On
// client::SaveOutcomeUnknown the batch was sent and no answer came: it may be stored, so the caller
// does not send these lines again.
int saveBill(const BillSaveInput &input, const BillSaveHooks &hooks, ServerConnection &connection);

// The card types the bill's rules know by name.
bool isCountCard(const QString &cardType);

} // namespace counter
