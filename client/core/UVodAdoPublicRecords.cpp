// The session's grid-layout and record routines: thin bindings of the shared classes to this
// session's data module, operator and coded messages.
#include "UVodAdoPublic.h"

#include "UBaseGridCol.h"
#include "UDM.h"
#include "UnhandledError.h"

#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutStore.h"

namespace {

// Shows a failure once and passes the result through. The error is taken by reference because
// callers fill it in the same call expression: the text is read only in here, after the routine
// has run, whatever order the arguments are evaluated in.
bool reported(bool ok, const QString &error)
{
    if (!ok)
        client::ShowUnhandledError(error);
    return ok;
}

} // namespace

bool TVodAdoPublic::LoadGridColumns(DataGrid *grid, const QString &layoutName) const
{
    TDM *dm = dataModule();
    // A missing grid or data module gives a quiet false, without the handler; only errors from the
    // store itself are reported.
    if (!grid || !dm)
        return false;
    GridLayoutStore store(&dm->DBDitCon);
    QString error;
    return reported(grid->loadLayout(store, layoutName, &error), error);
}

bool TVodAdoPublic::SaveGridColumns(const DataGrid *grid, const QString &layoutName) const
{
    TDM *dm = dataModule();
    if (!grid || !dm)
        return false;
    GridLayoutStore store(&dm->DBDitCon);
    QString error;
    return reported(grid->saveLayout(store, layoutName, &error), error);
}

bool TVodAdoPublic::EditGridColumns(const QString &layoutName, QWidget *parent) const
{
    TDM *dm = dataModule();
    // Refuses an empty layout name, which the load and save routines pass on.
    if (!dm || layoutName.isEmpty())
        return false;
    GridLayoutStore store(&dm->DBDitCon);
    // The store lives on this stack frame; that holds because the editor is modal and has ended
    // before the return.
    return TFrmBaseGridCol::EditGridColumns(&store, layoutName, parent);
}

RecordRoutines TVodAdoPublic::Records() const
{
    // The module is fixed when the object is built. The wrappers below build a new one for each
    // call, so they follow a later setDataModule, while a kept object does not.
    TDM *dm = dataModule();
    // Local reads use the station's database directly and server reads go through Query. Without a
    // module the local pointer is null, and a server read fails with a reason instead of following
    // a null pointer.
    RecordRoutines records(dm ? &dm->DBDitCon : nullptr,
                           [dm](const QString &sql, const QVariantList &params, DataPacket *result, QString *error) {
                               if (!dm) {
                                   if (error)
                                       *error = QStringLiteral("no data module");
                                   return false;
                               }
                               return dm->Query(sql, params, result, error);
                           });
    // Both callbacks hold the session's pointer, so the returned object must not outlive it. U_ID
    // is read at each call, so an operator change after building still counts.
    records.operatorId = [this] { return U_ID; };
    records.showMessage = [this](const QString &code) { ShowMsg(code, false); };
    return records;
}

bool TVodAdoPublic::NewBillNo(const QString &series, const QString &table, const QString &field, QString *number) const
{
    QString error;
    return reported(Records().NewBillNo(series, table, field, number, &error), error);
}

bool TVodAdoPublic::ValueExists(const RecordRoutines::ValueCheck &check, bool *exists) const
{
    QString error;
    return reported(Records().ValueExists(check, exists, &error), error);
}

bool TVodAdoPublic::NextFreeCode(const QString &code, const QString &table, const QString &field, QString *next) const
{
    QString error;
    return reported(Records().NextFreeCode(code, table, field, next, &error), error);
}

bool TVodAdoPublic::MaxKid(qint64 *maxKid) const
{
    QString error;
    return reported(Records().MaxKid(maxKid, &error), error);
}

bool TVodAdoPublic::IsNumeric(const QString &text)
{
    return RecordRoutines::IsNumeric(text);
}

bool TVodAdoPublic::CanOpenForWrite(const QString &path) const
{
    // This routine hands back no error text, so its result is returned directly instead of going
    // through reported.
    return Records().CanOpenForWrite(path);
}
