#pragma once

#include "common/Currency.h"

#include <functional>

class ClientDataSet;
class ServerConnection;

namespace counter {
struct PickUpRequest;
}

// Cash the tender pad took for a save that the server then refused: recorded nowhere, it lies in
// the drawer beside the shift's counted cash. The operator gives it back at once, or keeps it for
// the retry, which then asks the pad only for what it does not cover; never is it taken twice.
namespace counter {

class CashHeld
{
public:
    Currency amount() const { return m_amount; }
    bool isEmpty() const { return m_amount.isZero(); }

    // What the pad asks for a save of `due`: the due less the cash held, nothing when it covers it.
    Currency toCollect(Currency due) const;
    void keep(Currency cash) { m_amount += cash; }
    void giveBack() { m_amount = Currency(); }
    // The save of `due` was stored with the cash held: what is held beyond it is given back to
    // the customer (returned), and nothing is held any more.
    Currency settle(Currency due);

private:
    Currency m_amount;
};

// The order of a save paid through the tender pad, with what it asks and shows handed in.
struct PaidSaveHooks
{
    std::function<bool(Currency amount)> askPayment;   // the pad; false when it was closed unpaid
    std::function<int()> store;                        // the save: 1029 when stored, else its message
    // After a refused save: whether the operator keeps `cash` for the retry (else it is given back).
    std::function<bool(Currency cash)> keepCash;
    // After a stored save paid by more cash than was due: the cash held, the due and the change.
    std::function<void(Currency cash, Currency due, Currency change)> giveChange;
};

// Takes the payment of `due` through the pad when `padAsked` (only what `held` does not cover;
// the pad is not shown when it covers all of it), then stores. Stored: the cash held is settled
// against `due`, or given back whole when no cash was due now.
// Refused: the cash taken is not recorded, and the operator keeps it in `held` for the retry or
// gives it back. A save whose answer was lost (it may be stored) holds nothing more. Returns the
// save's result, or 0 when the pad was closed unpaid (nothing stored).
int payAndStore(CashHeld &held, Currency due, bool padAsked, const PaidSaveHooks &hooks);

// The checks a save makes with its where marks and guards that can be made before the pad takes
// money: each 0 when it holds, its message when another station changed it since it was read, -1
// with *error when the read failed.
// The shift a payment is booked to is still open: 2060.
int shiftStillOpenNow(ServerConnection &connection, qint64 shift, QString *error);
// The card (`member`: its P_VIP row as read) still holds the figures a bill computes from: 2084.
int cardUnchangedNow(ServerConnection &connection, const ClientDataSet &member, QString *error);
// Every line of a pick-up is still there and not picked up, and none that is paid now was paid
// meanwhile: 2091.
int pickUpUnchangedNow(ServerConnection &connection, const PickUpRequest &request, QString *error);

} // namespace counter
