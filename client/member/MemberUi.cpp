#include "MemberUi.h"

#include "UBaseVIPSearch.h"

#include "client/core/Prompts.h"
#include "client/core/RecordRoutines.h"
#include "client/core/SavePlan.h"
#include "client/core/Rights.h"
#include "client/core/UPlaceholder.h"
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
    if (code == client::SaveOutcomeUnknown) {
        Prompts::information(client::saveOutcomeUnknownText());
        return;
    }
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
    if (!golPub || !DM)
        return false;
    bool allowed = false;
    QString error;
    if (!client::readRight(*DM, golPub->UserAut_ID, code, client::RightKind::Function, &allowed, &error))
        client::ShowUnhandledError(error);
    return allowed;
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
    static MemberWindowOpener opener = [](const QString &windowName, int tag, qint64, QWidget *parent) {
        TFrmPlaceholder placeholder(tag, windowName, parent);
        Prompts::run(&placeholder);
    };
    return opener;
}

} // namespace member
