#include "MemberUi.h"

#include "UBaseVIPSearch.h"

#include "client/core/ClientValues.h"
#include "client/core/Prompts.h"
#include "client/core/RecordRoutines.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"

namespace member {

namespace {
QString codeText(int code)
{
    return QStringLiteral("%1").arg(code, 4, 10, QLatin1Char('0'));
}
}

void showMessage(int code)
{
    if (golPub)
        golPub->ShowMsg(codeText(code), false);
}

bool askMessage(int code)
{
    return golPub && golPub->ShowMsg(codeText(code), true);
}

QueryFn dataModuleQuery(const QString &provider)
{
    return [provider](const QString &sql, const QVariantList &params, DataPacket *result, QString *error) {
        if (!DM) {
            if (error)
                *error = QStringLiteral("no data module");
            return false;
        }
        return DM->Query(sql, params, result, error, provider);
    };
}

CardHolders dataModuleHolders()
{
    return cardHoldersOver(dataModuleQuery());
}

bool hasFunctionRight(int code)
{
    if (!golPub)
        return false;
    DataPacket rows;
    QString error;
    if (!dataModuleQuery()(QStringLiteral("select isUse from B_UserRight where UserAut_ID=? and MTag=?"),
                           {qint64(golPub->UserAut_ID), QString::number(code)}, &rows, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    if (rows.rows.isEmpty())
        return true;
    return client::asBool(rows.rows.first().value(0));
}

qint64 searchMember(QWidget *parent)
{
    TFrmBaseVIPSearch search(parent);
    Prompts::run(&search);
    return search.Accepted ? search.MemberKey : -1;
}

bool newBillNo(const QString &series, const QString &table, const QString &field, QString *number, QString *error)
{
    if (!DM || !golPub) {
        if (error)
            *error = QStringLiteral("no session");
        return false;
    }
    RecordRoutines routines(&DM->DBDitCon, dataModuleQuery());
    routines.operatorId = [] { return golPub ? golPub->U_ID : QString(); };
    routines.showMessage = [](const QString &code) {
        if (golPub)
            golPub->ShowMsg(code, false);
    };
    return routines.NewBillNo(series, table, field, number, error);
}

MemberWindowOpener &memberWindowOpener()
{
    static MemberWindowOpener opener = [](const QString &caption, int, qint64, QWidget *parent) {
        Prompts::information(QStringLiteral("“%1”窗口尚未提供。").arg(caption), parent);
    };
    return opener;
}

} // namespace member
