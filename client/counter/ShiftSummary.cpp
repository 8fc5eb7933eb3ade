#include "ShiftSummary.h"

#include "common/Books.h"

#include <stdexcept>

namespace counter {

namespace {

// One statement, so that every figure comes from the same state of the database: a bill saved
// meanwhile cannot enter one line and miss another. A bill is its lines under one number: "单数"
// counts numbers, not lines.
const QString FiguresSql = QStringLiteral(
    "select"
    " (select count(distinct YID) from D_YW where BCAut_ID=?) as Bills,"
    " (select count(*) from P_VIPMoney where BCAut_ID=?) as TopUps,"
    // Every line paid in cash at the counter, as the server checks a handover (books::ShiftTakingsSql).
    " (select sum(Total) from D_YW where BCAut_ID=? and isPay=false and (VIPType is null or VIPType not in (?, ?, ?))) as CashSales,"
    " (select sum(Total) from D_YW where BCAut_ID=? and isPay=false and VIPType=?) as StoredValueSales,"
    " (select sum(Total) from D_YW where BCAut_ID=? and isPay=true) as PayAtPickUp,"
    " (select sum(P_Money) from P_VIPMoney where BCAut_ID=?) as TopUpMoney,"
    // A line without a shift of its own is another shift's too: its money was taken here.
    " (select count(distinct YID) from D_YW where DitAut_ID=? and (BCAut_ID is null or BCAut_ID<>?)) as OtherPickUps,"
    " (select sum(Total) from D_YW where DitAut_ID=? and (BCAut_ID is null or BCAut_ID<>?)) as OtherPickUpMoney,"
    " (select count(distinct YID) from D_YW where DitAut_ID=? and BCAut_ID=?) as OwnPickUps,"
    " (select sum(Total) from D_YW where DitAut_ID=? and BCAut_ID=?) as OwnPickUpMoney");

const QString ByTypeSql = QStringLiteral(
    "select VIPType, count(distinct YID) as Bills from D_YW where BCAut_ID=? group by VIPType order by VIPType");

QVariant cell(const DataPacket &packet, int row, const QString &field)
{
    const int col = packet.indexOf(field);
    if (col < 0 || row < 0 || row >= packet.rows.size())
        return {};
    return packet.rows.at(row).value(col);
}

qint64 count(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? value.toLongLong() : 0;
}

QString line(const QString &caption, const QString &value)
{
    return caption + QStringLiteral(":  ") + value;
}

} // namespace

const QString ShiftSummary::Separator = QString(39, QLatin1Char('-'));

std::optional<Currency> ShiftSummary::money(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    try {
        if (value.userType() == qMetaTypeId<Currency>())
            return value.value<Currency>();
        switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return Currency::fromDouble(value.toDouble());
        case QMetaType::QString:
            return Currency::parse(value.toString());
        default: {
            bool ok = false;
            const qlonglong whole = value.toLongLong(&ok);
            if (ok)
                return Currency::fromInt(whole);
        }
        }
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

QString ShiftSummary::moneyText(const std::optional<Currency> &amount)
{
    // A sum over no rows is no money taken: the summary is read and printed as 0.00, not a gap.
    return amount.value_or(Currency()).toString(2);
}

bool ShiftSummary::readFigures(const ServerQuery &query, qint64 shift, ShiftFigures *figures, QString *error)
{
    *figures = {};
    DataPacket totals;
    const QVariantList params = {shift, shift, shift, StoredValueCard, books::CountCard, books::AnnualCard, shift, StoredValueCard, shift,
                                 shift, shift, shift, shift, shift, shift, shift, shift, shift};
    if (!query(FiguresSql, params, &totals, error))
        return false;
    if (totals.rows.size() != 1) {
        if (error)
            *error = QStringLiteral("the shift's figures came back in %1 rows").arg(totals.rows.size());
        return false;
    }
    figures->bills = count(cell(totals, 0, QStringLiteral("Bills")));
    figures->topUps = count(cell(totals, 0, QStringLiteral("TopUps")));
    figures->cashSales = money(cell(totals, 0, QStringLiteral("CashSales")));
    figures->storedValueSales = money(cell(totals, 0, QStringLiteral("StoredValueSales")));
    figures->payAtPickUp = money(cell(totals, 0, QStringLiteral("PayAtPickUp")));
    figures->topUpMoney = money(cell(totals, 0, QStringLiteral("TopUpMoney")));
    figures->otherShiftPickUps = count(cell(totals, 0, QStringLiteral("OtherPickUps")));
    figures->otherShiftPickUpMoney = money(cell(totals, 0, QStringLiteral("OtherPickUpMoney")));
    figures->ownPickUps = count(cell(totals, 0, QStringLiteral("OwnPickUps")));
    figures->ownPickUpMoney = money(cell(totals, 0, QStringLiteral("OwnPickUpMoney")));

    DataPacket types;
    if (!query(ByTypeSql, {shift}, &types, error))
        return false;
    for (int row = 0; row < types.rows.size(); ++row) {
        const QVariant type = cell(types, row, QStringLiteral("VIPType"));
        figures->billsByCardType.append({type.isNull() ? QString() : type.toString(),
                                         count(cell(types, row, QStringLiteral("Bills")))});
    }
    return true;
}

HandoverSummary ShiftSummary::build(const ShiftHeading &heading, const QDateTime &handoverTime,
                                    const ShiftFigures &figures)
{
    HandoverSummary summary;
    QStringList &out = summary.lines;
    out << Separator;
    out << line(heading.numberCaption, QString::number(heading.number));
    out << line(heading.nameCaption, heading.name);
    out << line(heading.openingCashCaption, moneyText(heading.openingCash));
    out << line(heading.beginCaption,
                heading.begin.isValid() ? heading.begin.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString());
    out << line(heading.operatorCaption, heading.operatorName);
    out << Separator;
    out << line(QStringLiteral("交班时间"), handoverTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    out << Separator;
    out << line(QStringLiteral("消费单数"), QString::number(figures.bills));
    out << line(QStringLiteral("充值单数"), QString::number(figures.topUps));
    out << Separator;
    for (const auto &[type, bills] : figures.billsByCardType)
        out << line(type + QStringLiteral("消费单数"), QString::number(bills));
    out << Separator;
    out << line(QStringLiteral("现金消费收款"), moneyText(figures.cashSales));
    out << line(QStringLiteral("储值消费收款"), moneyText(figures.storedValueSales));
    out << line(QStringLiteral("取衣时收款(未收)"), moneyText(figures.payAtPickUp));
    out << line(QStringLiteral("储值充值收款"), moneyText(figures.topUpMoney));
    out << Separator;
    out << line(QStringLiteral("非本班次单取衣收款单数"), QString::number(figures.otherShiftPickUps));
    out << line(QStringLiteral("非本班次单取衣收款金额"), moneyText(figures.otherShiftPickUpMoney));
    // Lines of this shift's own bills whose money was taken at their pick-up within it: counted
    // above among those to be paid at pick-up, and in the drawer all the same.
    out << line(QStringLiteral("本班次单取衣收款单数"), QString::number(figures.ownPickUps));
    out << line(QStringLiteral("本班次单取衣收款金额"), moneyText(figures.ownPickUpMoney));
    out << Separator;
    // Every payment taken in the shift, by the rule the server checks a handover with; lines to be
    // paid at pick-up and not yet picked up are not.
    summary.expectedCash = books::expectedCash({heading.openingCash.value_or(Currency()), figures.cashSales.value_or(Currency()),
                                                figures.topUpMoney.value_or(Currency()),
                                                figures.otherShiftPickUpMoney.value_or(Currency())
                                                    + figures.ownPickUpMoney.value_or(Currency())});
    out << line(QStringLiteral("实际现金计算"),
                QStringLiteral("%1 + 现金消费收款 + 储值充值收款 + 非本班次单取衣收款金额 + 本班次单取衣收款金额")
                    .arg(heading.openingCashCaption.isEmpty() ? QStringLiteral("开班金额") : heading.openingCashCaption));
    out << line(QStringLiteral("实际现金"), summary.expectedCash.toString(2));
    return summary;
}

} // namespace counter
