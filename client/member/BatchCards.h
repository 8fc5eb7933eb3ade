#pragma once

#include "client/core/SavePlan.h"

#include "common/Currency.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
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
    // The most cards one batch makes, and the most numbers it looks at for them beyond the count:
    // entries whose numbers are nearly all held or skipped end with a message, not a long wait.
    static constexpr int MaxCount = 10000;
    static constexpr qint64 MaxPassedOver = 100000;

    // The checks before generating, in order: start number (2037), card type (2038; 2190 for one
    // the system does not know), level (2039),
    // count (2040 for none, 2130 for more than MaxCount). 0 when they pass.
    static int check(const BatchCardEntries &entries);

    // The prefix followed by n, zero padded to `width` digits.
    static QString candidate(const QString &prefix, qint64 n, int width);

    enum class Outcome {
        Done,            // count numbers found
        BadStart,        // the start number is no whole number
        NoCandidate,     // no further number can be formed (a skip text in the prefix, too long,
                         // or MaxPassedOver numbers left out)
        LookupFailed,    // *error says why
        Stopped,         // the progress report asked to stop
    };
    // Which of the numbers cards hold (compared without case, as the column does); false with
    // *error when the lookup failed.
    using HeldFn = std::function<bool(const QStringList &numbers, QStringList *held, QString *error)>;
    // Told how many numbers were found and how many looked at; false stops the search.
    using ProgressFn = std::function<bool(int found, qint64 examined)>;
    // Numbers asked of the server in one read.
    static constexpr int LookupChunk = 500;
    // The numbers of a batch: consecutive from the start number, leaving out those with a skip
    // text (when asked) and those a card holds. What was found stays in *out whatever the outcome.
    static Outcome numbers(const BatchCardEntries &entries, const HeldFn &held, QStringList *out,
                           QString *error = nullptr, const ProgressFn &progress = {});
    // HeldFn over a server read: "select P_VIP from P_VIP where P_VIP in (?, ...)".
    static HeldFn heldOver(const std::function<bool(const QString &sql, const QVariantList &params,
                                                    DataPacket *result, QString *error)> &query);

    // The P_VIP values of a generated card.
    static QVariantMap cardValues(const BatchCardEntries &entries, const QString &number, const QString &branch);

    // The writes of a batch: the cards, then the initial movements of the cards with a balance
    // (movement numbers from `movementNos`) guarded by their shift being still open, all in one
    // batch. False with *error when a row does not fit or a number cannot be drawn.
    struct Movement
    {
        QList<FieldDef> fields;   // of "select * from P_VIPMoney where 1<>1"
        QDateTime date;
        QString operatorName;
        qint64 shift = -1;        // the open shift the initial amounts are taken in; guarded as stored
        // `count` movement numbers, drawn together.
        std::function<bool(int count, QStringList *numbers, QString *error)> movementNos;
    };
    static bool plan(const QList<FieldDef> &cardFields, const QList<QVariantMap> &cards, const Movement &movement,
                     client::SavePlan *plan, QString *error);
};

} // namespace member
