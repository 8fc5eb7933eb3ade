#include "client/core/FunctionTable.h"
#include "client/core/UBaseEditPWD.h"

#include "client/backoffice/UBType.h"
#include "client/backoffice/UBaseVC.h"
#include "client/backoffice/UBaseGoods.h"
#include "client/backoffice/UExcelInOut.h"
#include "client/backoffice/URight.h"
#include "client/backoffice/USysOption.h"
#include "client/backoffice/URepDesign.h"
#include "client/backoffice/URep.h"
#include "client/counter/UBasePosBC.h"
#include "client/counter/UBaseSale.h"
#include "client/member/MemberUi.h"
#include "client/member/UBaseVIP.h"
#include "client/member/UBaseVIPAlter.h"
#include "client/member/UBaseVIPCalc.h"
#include "client/member/UBaseVIPDHRecord.h"
#include "client/member/UBaseVIPMoney.h"
#include "client/member/UBaseVIPMoneyPL.h"
#include "client/member/UBaseVIPUpgrade.h"
#include "client/member/UBaseVIPRecord.h"

// The windows of the function codes, one line each. A code without a line opens the placeholder.
// Member-bound windows (3003, 3004, 3005) register with provideForMember, the member search with
// table.memberSearch, the report window and designer with table.reportWindow and
// table.reportDesigner. The main window gives every window its code as Tag (client::setTag); a
// settlement window (2007) run on leaving the program also carries the dynamic property "AutoRun".

namespace client {

FunctionTable FunctionTable::standard()
{
    FunctionTable table = codes();
    table.provide(1002, [](QWidget *parent) -> QWidget * { return new TFrmBaseEditPWD(parent); });
    table.provide(1004, [](QWidget *parent) -> QWidget * { return new TFrmRight(parent); });
    table.provide(2001, [](QWidget *parent) -> QWidget * { return new TFrmBType(parent); });
    table.provide(2003, [](QWidget *parent) -> QWidget * { return new TFrmBaseVC(parent); });
    table.provide(2004, [](QWidget *parent) -> QWidget * { return new TFrmBaseEmp(parent); });
    table.provide(2002, [](QWidget *parent) -> QWidget * { return new TFrmBaseGoods(parent); });
    table.provide(2005, [](QWidget *parent) -> QWidget * { return new TFrmBaseVIP(parent); });
    table.provide(3002, [](QWidget *parent) -> QWidget * { return new TFrmBaseSale(parent); });
    table.provide(2006, [](QWidget *parent) -> QWidget * { return new TFrmBaseVIPUpgrade(parent); });
    table.provide(2007, [](QWidget *parent) -> QWidget * { return new TFrmBaseVIPCalc(parent); });
    table.provide(3006, [](QWidget *parent) -> QWidget * { return new TFrmBaseVIPAlter(parent); });
    table.provide(3007, [](QWidget *parent) -> QWidget * { return new TFrmBaseVIPMoneyPL(parent); });
    table.provide(3008, [](QWidget *parent) -> QWidget * { return new TFrmBasePosBC(parent); });
    table.provide(1003, [](QWidget *parent) -> QWidget * { return new TFrmSysOption(parent); });
    // The spreadsheet window behind every list window's export button and the other grids'.
    TFrmBaseList::Spreadsheet = [](QWidget *parent, DataGrid *grid, const QString &table, const QString &extra) {
        return TFrmExcelInOut::Open(parent, grid, table, extra, true);
    };
    TFrmBaseList::SpreadsheetOut = [](QWidget *parent, DataGrid *grid, const QString &table, const QString &extra) {
        return TFrmExcelInOut::Open(parent, grid, table, extra, false);
    };
    table.reportDesigner = [](QWidget *parent) -> QWidget * { return TFrmRepDesign::Open(parent); };
    table.reportWindow = [](QWidget *parent, const ReportRequest &request) -> QWidget * {
        return new TFrmRep(request, parent);
    };
    table.memberSearch = [](QWidget *parent, int, qint64 *key) { return (*key = member::searchMember(parent)) >= 0; };
    table.provideForMember(3005, [](QWidget *parent, qint64 key) -> QWidget * {
        auto *w = new TFrmBaseVIPMoney(parent);
        w->MemberKey = key;
        return w;
    });
    table.provideForMember(3003, [](QWidget *parent, qint64 key) -> QWidget * {
        auto *w = new TFrmBaseVIPDHRecord(parent);
        w->MemberKey = key;
        return w;
    });
    table.provideForMember(3004, [](QWidget *parent, qint64 key) -> QWidget * {
        auto *w = new TFrmBaseVIPRecord(parent);
        w->MemberKey = key;
        return w;
    });
    return table;
}

} // namespace client
