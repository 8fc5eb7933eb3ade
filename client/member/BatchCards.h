#pragma once

#include "client/core/SavePlan.h"

#include "common/Currency.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace member {

// What the operator enters for a batch of new cards.
struct BatchCardEntries
{
    QString cardType;
    QString level;
    Currency discount = Currency::fromInt(1);
    Currency balance;            // only a stored-value card starts with one
    Currency uses;
    bool validityLimited = false;
    QDate endDate;               // null: none
    QString prefix;
    QString start;               // digits; its length is the least width of the numeric part
    int count = 10;
    bool skip = false;
    QString skip1 = QStringLiteral("4");
    QString skip2 = QStringLiteral("7");
};

// Batch creation of cards with consecutive numbers.
class BatchCardRules
{
public:
    // The checks before generating, in order: start number (2037), card type (2038), level (2039),
    // count (2040). 0 when they pass.
    static int check(const BatchCardEntries &entries);

    // The prefix followed by n, zero padded to `width` digits.
    static QString candidate(const QString &prefix, qint64 n, int width);

    enum class Outcome {
        Done,            // count numbers found
        BadStart,        // the start number is no whole number
        NoCandidate,     // no further number can be formed (a skip text in the prefix, too long)
        LookupFailed,    // *error says why
    };
    // Whether a card holds the number; false with *error when the lookup failed.
    using ExistsFn = std::function<bool(const QString &number, bool *exists, QString *error)>;
    // The numbers of a batch: consecutive from the start number, leaving out those with a skip
    // text (when asked) and those a card holds. `between` runs between candidates.
    static Outcome numbers(const BatchCardEntries &entries, const ExistsFn &exists, QStringList *out,
                           QString *error = nullptr, const std::function<void()> &between = {});

    // The P_VIP values of a generated card.
    static QVariantMap cardValues(const BatchCardEntries &entries, const QString &number, const QString &branch);

    // The writes of a batch, one step per card, then the initial movements of the cards with a
    // balance (movement numbers from `movementNo`), all in one batch. The movements are booked to
    // `shift`, behind the guard that it is still open. False with *error when a row does not fit or
    // a number cannot be drawn.
    struct Movement
    {
        QList<FieldDef> fields;   // of "select * from P_VIPMoney where 1<>1"
        QDateTime date;
        QString operatorName;
        qint64 shift = -1;        // BCAut_ID: this station's open shift
        std::function<bool(QString *number, QString *error)> movementNo;
    };
    static bool plan(const QList<FieldDef> &cardFields, const QList<QVariantMap> &cards, const Movement &movement,
                     client::SavePlan *plan, QString *error);
};

} // namespace member
