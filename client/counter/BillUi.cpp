/*
 * Puts the bill rules' messages, password steps and payment prompts on screen. Message texts come
 * from the session's language table by code and have their places filled before display, while
 * password questions go to the server through the shared data module. The functions keep no bill
 * state, so what they need arrives as arguments or through the two globals, which are tested
 * before use.
 */
#include "BillUi.h"

#include "UGathReturn.h"

#include "client/core/Prompts.h"
#include "client/core/SavePlan.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/member/UBaseVIPPWD.h"

#include <QHash>

namespace counter {

void showBillMessage(int code)
{
    // This outcome has its own text, so it is handled before the coded lookup and is shown even
    // without a session.
    if (code == client::SaveOutcomeUnknown) {
        Prompts::information(client::saveOutcomeUnknownText());
        return;
    }
    // BillNothing is 0 and stays silent. Other codes are padded to four digits, so 57 would become
    // "0057".
    if (golPub && code > 0)
        golPub->ShowMsg(QStringLiteral("%1").arg(code, 4, 10, QLatin1Char('0')), false);
}

void showTooLong(const TooLong &tooLong)
{
    if (!golPub)
        return;
    // A text without %1 is shown unfilled. Otherwise the title goes in first and the length
    // second, since each arg call fills the lowest place left.
    QString text = golPub->ReadLanguageText(QStringLiteral("china"), QString::number(BillTextTooLong));
    if (text.contains(QLatin1String("%1")))
        text = text.arg(lineColumnTitle(tooLong.field)).arg(tooLong.size);
    Prompts::information(text);
}

QString lineColumnTitle(const QString &field)
{
    // Built once, on the first call; the lookup is case-sensitive.
    static const QHash<QString, QString> titles = {
        {QStringLiteral("MRemark"), QStringLiteral("备注")},   {QStringLiteral("DEFD"), QStringLiteral("电话")},
        {QStringLiteral("CH"), QStringLiteral("牌号")},        {QStringLiteral("CColor"), QStringLiteral("颜色")},
        {QStringLiteral("MarkName"), QStringLiteral("品牌")},  {QStringLiteral("PArea"), QStringLiteral("瑕疵")},
        {QStringLiteral("Contraint"), QStringLiteral("附件")}, {QStringLiteral("EFD"), QStringLiteral("分店")},
        {QStringLiteral("EName"), QStringLiteral("员工")},     {QStringLiteral("EID"), QStringLiteral("员工编号")},
        {QStringLiteral("VIPImage"), QStringLiteral("照片")},  {QStringLiteral("Operator"), QStringLiteral("操作员")},
        {QStringLiteral("G_Name"), QStringLiteral("项目名称")}, {QStringLiteral("YID"), QStringLiteral("单号")},
    };
    return titles.value(field, field);
}

std::optional<QString> askMemberPassword(QWidget *parent)
{
    TFrmBaseVIPPWD prompt(parent);
    Prompts::run(&prompt);
    if (!prompt.Accepted)
        return std::nullopt;
    // An accepted empty password is still a value, distinct from the nullopt of a cancelled
    // prompt.
    return prompt.Password;
}

// Without a connection *valid is left untouched, so read it only after a true return.
bool checkMemberPassword(qint64 memberKey, const QString &typed, bool *valid, QString *error)
{
    if (!DM || !DM->SocketCon) {
        if (error)
            *error = QStringLiteral("没有连接到服务器");
        return false;
    }
    return DM->SocketCon->checkMemberPassword(memberKey, typed, valid, error);
}

bool memberHasPassword(const MemberAccount &account, bool *set, QString *error)
{
    if (!DM || !DM->SocketCon) {
        if (error)
            *error = QStringLiteral("没有连接到服务器");
        return false;
    }
    return DM->SocketCon->memberPasswordSet(account.key, set, error);
}

bool askPayment(QWidget *parent, const Currency &amount)
{
    return AskPayment(parent, amount);
}

namespace {

// A coded text with its amounts in place of %1, %2, ...
QString codedText(int code, const QList<Currency> &amounts)
{
    // Without a session the bare code number stands in for the text.
    QString text = golPub ? golPub->ReadLanguageText(QStringLiteral("china"), QString::number(code)) : QString::number(code);
    // A text without its places (an older language.ini) is shown as it is.
    for (const Currency &a : amounts)
        if (text.contains(QLatin1Char('%')))
            text = text.arg(a.toString(2));
    return text;
}

} // namespace

bool askKeepCash(QWidget *parent, const Currency &cash)
{
    return Prompts::question(codedText(2192, {cash}), parent);
}

void tellChange(QWidget *parent, const Currency &cash, const Currency &due, const Currency &change)
{
    // The order of the list decides the places: cash fills %1, due %2 and change %3.
    Prompts::information(codedText(2193, {cash, due, change}), parent);
}

void tellCashToGiveBack(QWidget *parent, const Currency &cash)
{
    Prompts::information(codedText(2194, {cash}), parent);
}

QString moneyText(Currency amount)
{
    // Starting from four decimals, "12.5000" is cut to "12.50", where the point is third from the
    // end and the loop stops; "12.3450" stops at "12.345".
    QString text = amount.toString(4);
    // Trailing zeros beyond the cents are not shown; every other digit is.
    while (text.endsWith(QLatin1Char('0')) && text.indexOf(QLatin1Char('.')) < text.size() - 3)
        text.chop(1);
    return text;
}

} // namespace counter
