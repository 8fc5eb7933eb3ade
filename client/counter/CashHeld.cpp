/*
 * Takes payment around a save that can be refused, and offers checks for what another station has
 * changed. payAndStore sets the order: the pad collects what the held cash lacks, the store hook
 * runs, and its result decides whether the cash is settled, kept or given back. The amount lives
 * in the CashHeld passed in, so it carries over to the next try. The three checks only read, and
 * payAndStore does not run them itself.
 */
#include "CashHeld.h"

#include "BillLineStates.h"

#include "client/core/ClientValues.h"
#include "client/core/SavePlan.h"

#include "common/ClientDataSet.h"
#include "common/ServerConnection.h"

#include <QHash>
#include <QStringList>

namespace counter {

Currency CashHeld::toCollect(Currency due) const
{
    return due > m_amount ? due - m_amount : Currency();
}

Currency CashHeld::settle(Currency due)
{
    const Currency change = m_amount > due ? m_amount - due : Currency();
    m_amount = Currency();
    return change;
}

int payAndStore(CashHeld &held, Currency due, bool padAsked, const PaidSaveHooks &hooks)
{
    // A save that takes no cash now (paid at pick-up after all) owes none of what is held.
    if (!padAsked)
        due = Currency();
    Currency taken;
    // Cash kept from a refused try that covers this one: the pad is not shown again.
    if (padAsked && (held.isEmpty() || !held.toCollect(due).isZero())) {
        // With 60 held and 100 due the pad asks for 40. An empty CashHeld reaches the pad even
        // when the due is zero, and closing the pad leaves earlier cash held.
        const Currency ask = held.toCollect(due);
        if (!hooks.askPayment || !hooks.askPayment(ask))
            return 0;
        taken = ask;
    }
    // Added before the save so that settle() sees old and new cash as one sum, and a refusal
    // offers all of it to keepCash.
    held.keep(taken);
    const int result = hooks.store ? hooks.store() : client::SaveFailedMessage;
    if (result == client::SaveStoredMessage) {
        // Read first, because settle() empties the held cash. 150 held against 100 due gives 50
        // change; with nothing due, all 150 goes back.
        const Currency cash = held.amount();
        const Currency change = held.settle(due);
        if (!change.isZero() && hooks.giveChange)
            hooks.giveChange(cash, due, change);
        return result;
    }
    // Sent and unanswered: the save may be stored with this cash, and is not sent again from here.
    if (result == client::SaveOutcomeUnknown) {
        held.giveBack();
        return result;
    }
    if (!held.isEmpty() && !(hooks.keepCash && hooks.keepCash(held.amount())))
        held.giveBack();
    return result;
}

namespace {

bool read(ServerConnection &connection, const QString &sql, const QVariantList &params, DataPacket *rows,
          QString *error)
{
    return connection.open(QStringLiteral("DPSQL"), sql, params, rows, error);
}

} // namespace

int shiftStillOpenNow(ServerConnection &connection, qint64 shift, QString *error)
{
    DataPacket rows;
    if (!read(connection, QStringLiteral("select count(*) from D_PosBC where Aut_ID = ? and isJB = 0"), {shift}, &rows,
              error))
        return -1;
    return !rows.rows.isEmpty() && rows.rows.first().value(0).toLongLong() == 1 ? 0 : 2060;
}

int cardUnchangedNow(ServerConnection &connection, const ClientDataSet &member, QString *error)
{
    // The figures a bill's card step finds the card by (memberChangeStep), in the order read.
    static const QStringList figures = {QStringLiteral("VIPMoney"), QStringLiteral("VIPTotal"), QStringLiteral("VIPRecord"),
                                        QStringLiteral("VIPNoRecord"), QStringLiteral("VIPUseTimes")};
    DataPacket rows;
    if (!read(connection,
              QStringLiteral("select VIPMoney, VIPTotal, VIPRecord, VIPNoRecord, VIPUseTimes from P_VIP where Aut_ID = ?"),
              {member.value(QStringLiteral("Aut_ID"))}, &rows, error))
        return -1;
    if (rows.rows.isEmpty())
        return 2084;
    const Row &now = rows.rows.first();
    // The select lists its columns in the order of figures, so index i means the same figure on
    // both sides.
    for (int i = 0; i < figures.size(); ++i) {
        const QVariant asRead = member.value(figures[i]);
        // Null is compared apart from the amount, so a null that became 0 counts as a change.
        if (asRead.isNull() != now.value(i).isNull() || client::asMoney(asRead) != client::asMoney(now.value(i)))
            return 2084;
    }
    return 0;
}

int pickUpUnchangedNow(ServerConnection &connection, const PickUpRequest &request, QString *error)
{
    // An empty list would give "in ()", which is not valid standard SQL.
    if (request.lines.isEmpty())
        return 0;
    QStringList marks;
    QVariantList keys;
    for (const PickUpLine &line : request.lines) {
        marks << QStringLiteral("?");
        keys << line.key;
    }
    DataPacket rows;
    if (!read(connection,
              QStringLiteral("select Aut_ID, IOType, DitAut_ID from D_YW where Aut_ID in (%1)").arg(marks.join(u',')), keys,
              &rows, error))
        return -1;
    QHash<qint64, Row> now;
    // Keyed by Aut_ID because the rows may come back in any order; a line without a row fails the
    // lookup below.
    for (const Row &row : std::as_const(rows.rows))
        now.insert(row.value(0).toLongLong(), row);
    // As the pick-up's guards find each line (planPickUp).
    for (const PickUpLine &line : request.lines) {
        const auto found = now.constFind(line.key);
        if (found == now.constEnd() || found->value(1).toInt() == LinePickedUp
            || (line.charged() && !found->value(2).isNull()))
            return LineTakenElsewhere;
    }
    return 0;
}

} // namespace counter
