#pragma once

#include "common/Books.h"
#include "common/Currency.h"
#include "common/DataPacket.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>
#include <utility>

namespace counter {

inline const QString &PointsCard = books::PointsCard;
inline const QString &DiscountCard = books::DiscountCard;
inline const QString &StoredValueCard = books::StoredValueCard;

// What the server counted and summed for one shift. A sum over no rows is empty, not 0.
struct ShiftFigures
{
    qint64 bills = 0;                                     // bill lines made in the shift
    qint64 topUps = 0;                                    // stored-value movements of the shift
    QList<std::pair<QString, qint64>> billsByCardType;    // bill lines per card type, by type
    std::optional<Currency> cashSales;                    // every line paid in cash at the counter
    std::optional<Currency> storedValueSales;             // stored-value cards, paid at once
    std::optional<Currency> payAtPickUp;                  // this shift's lines paid at pick-up
    std::optional<Currency> topUpMoney;                   // amounts paid for top-ups
    qint64 otherShiftPickUps = 0;                         // other shifts' bills with lines paid in this one
    std::optional<Currency> otherShiftPickUpMoney;
    qint64 ownPickUps = 0;                                // this shift's bills with lines paid at pick-up in it
    std::optional<Currency> ownPickUpMoney;
};

// The shift row as the summary heads it: each value beside the caption of its label.
struct ShiftHeading
{
    QString numberCaption, nameCaption, openingCashCaption, beginCaption, operatorCaption;
    qint64 number = 0;
    QString name;
    std::optional<Currency> openingCash;
    QDateTime begin;
    QString operatorName;
};

struct HandoverSummary
{
    QStringList lines;
    // opening cash + cash sales + top-ups + every pick-up paid in the shift (other shifts' lines
    // and its own)
    Currency expectedCash;
};

class ShiftSummary
{
public:
    // A read on the server: rows of `sql` with `params` bound to its ?.
    using ServerQuery = std::function<bool(const QString &sql, const QVariantList &params, DataPacket *result,
                                           QString *error)>;

    static const QString Separator;

    // The shift's counts and sums, each counted by the server.
    static bool readFigures(const ServerQuery &query, qint64 shift, ShiftFigures *figures, QString *error = nullptr);

    static HandoverSummary build(const ShiftHeading &heading, const QDateTime &handoverTime,
                                 const ShiftFigures &figures);

    // Money as the summary writes it: two places; 0.00 for no value.
    static QString moneyText(const std::optional<Currency> &amount);
    // A sum or amount as a column gives it: null, a whole number, a float or a currency.
    static std::optional<Currency> money(const QVariant &value);
};

} // namespace counter
