#pragma once

#include "MemberTopUp.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

namespace member {

// The same amount put on many stored-value cards in one save.
class BatchTopUp
{
public:
    // The most cards one save takes. Every card adds a movement, a points movement and its update
    // to the one batch; this many stay well inside a request frame and the server's statement time
    // (a whole level of a large shop is topped up by number ranges).
    static constexpr int MaxCards = 5000;

    // The list's reads; every one gives the same columns.
    static const QString EmptyListSql;      // no row: the list's fields
    static const QString OneCardSql;        // a card by its key, only a stored-value card
    static const QString CardsAgainSql;     // cards by their keys: %1 is the marks, "?, ?, ..."

    // The checks of a selection: no range and no level (2053), one end of the range only (2052).
    static int checkSelection(const QString &from, const QString &to, const QString &level);
    // The stored-value cards of the level (when given) with numbers from `from` to `to` (both
    // included, compared as text, when given), in number order; at most MaxCards + 1 rows, so
    // that a selection too large shows as such.
    static QString selectionSql(const QString &from, const QString &to, const QString &level, QVariantList *params);

    // The checks of a save before anything is written, in order: the list is empty (2054), it
    // holds more than MaxCards (2161), the amount is 0 (2055), no shift of this operator (2060, 2061).
    static int checkSave(int cards, Currency amount, qint64 shiftOperator, qint64 userAutId);

    struct Request
    {
        QList<FieldDef> listFields;    // the fields of the list (Columns)
        QList<Row> cards;
        QList<FieldDef> movementFields;
        QList<FieldDef> pointsFields;
        QDateTime date;
        Currency amount;               // P_Money of every movement
        Currency credited;             // SJMoney
        QString remark;
        QString branch;
        QString memo;
        QString pointsBranch;
        QString operatorName;
        qint64 shift = -1;
        int chRecordType = 0;
        int recordMoney = 0;
        // The next movement number of a series ("Stock" or "Record").
        std::function<bool(const QString &series, QString *number, QString *error)> nextNumber;
    };
    struct Plan
    {
        client::SavePlan plan;
        QList<int> cardOfStep;         // the list row each step belongs to, -1 for the shift guard
    };
    // One guard that the shift is still open, then for every card what its single top-up writes
    // (planTopUp): the movement, the points movement when top-ups earn points, and the member row
    // found by the balance and points as listed. A card changed meanwhile fails the whole save, and
    // the same plan sent twice cannot credit twice. *failedCard: the row that could not be planned.
    static bool plan(const Request &request, Plan *out, QString *error, int *failedCard = nullptr);
};

} // namespace member
