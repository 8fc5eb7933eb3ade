/*
 * Connects the member windows to the session golPub and the data module DM: messages, rights,
 * queries, grid layouts, bill numbers and opening further windows. Either pointer can be null, so
 * the helpers test it when they are called and fall back to a denial, an error text or doing
 * nothing. Reads and numbering share dataModuleQuery, and the layout functions share withLayouts.
 */
#include "MemberUi.h"

#include "UBaseVIPDHRecord.h"
#include "UBaseVIPHistory.h"
#include "UBaseVIPRecord.h"
#include "UBaseVIPSearch.h"

#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutStore.h"
#include "client/core/Prompts.h"
#include "client/core/RecordRoutines.h"
#include "client/core/SavePlan.h"
#include "client/core/Rights.h"
#include "client/core/UBaseGridCol.h"
#include "client/core/UPlaceholder.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"

#include <QDebug>
#include <QDialog>
#include <QTimer>

#include <optional>

namespace member {

namespace {
QString codeText(int code)
{
    // Pads to four digits, so 11 becomes 0011 and 1029 stays as it is.
    return QStringLiteral("%1").arg(code, 4, 10, QLatin1Char('0'));
}
}

void showMessage(int code)
{
    // Handled before golPub is looked at, so this text appears even without a session.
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
    // Captures the provider by copy and looks up DM at each call, so a kept function reports an
    // error once DM is null.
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

namespace {

// `use` with the station's store of grid layouts; true without a data module, where none is kept.
bool withLayouts(const std::function<bool(GridLayoutStore &)> &use)
{
    if (!DM)
        return true;
    // Lives only for this call, so `use` must not keep a reference to it.
    GridLayoutStore store(&DM->DBDitCon);
    return use(store);
}

} // namespace

void loadGridLayout(DataGrid *grid, const QString &name)
{
    QString error;
    if (!withLayouts([&](GridLayoutStore &store) { return grid->loadLayout(store, name, &error); }))
        client::ShowUnhandledError(error);
}

void saveGridLayout(DataGrid *grid, const QString &name)
{
    QString error;
    if (!withLayouts([&](GridLayoutStore &store) { return grid->saveLayout(store, name, &error); }))
        qWarning().noquote() << "the grid layout of" << name << "was not kept:" << error;
}

void editGridColumns(DataGrid *grid, const QString &name, QWidget *parent)
{
    // The editor runs inside the callback because it is given a pointer to the store, which ends
    // with withLayouts.
    withLayouts([&](GridLayoutStore &store) {
        TFrmBaseGridCol editor(&store, name, parent);
        Prompts::run(&editor);
        if (editor.Saved())
            loadGridLayout(grid, name);
        return true;
    });
}

bool windowHasRight(QDialog *window, int code)
{
    if (hasFunctionRight(code))
        return true;
    // The zero timer fires once control is back in the event loop; with window as its context, it
    // is dropped if the window is destroyed first.
    QTimer::singleShot(0, window, [window] {
        showMessage(11);
        window->reject();
    });
    return false;
}

qint64 searchMember(QWidget *parent)
{
    TFrmBaseVIPSearch search(parent);
    Prompts::run(&search);
    return search.Accepted ? search.MemberKey : -1;
}

namespace {

std::optional<RecordRoutines> sessionRoutines(QString *error)
{
    if (!DM || !golPub) {
        if (error)
            *error = QStringLiteral("no session");
        return std::nullopt;
    }
    RecordRoutines routines(&DM->DBDitCon, dataModuleQuery());
    // Looks up the session at each use and gives an empty id when there is none.
    routines.operatorId = [] { return golPub ? golPub->U_ID : QString(); };
    routines.showMessage = [](const QString &code) {
        if (golPub)
            golPub->ShowMsg(code, false);
    };
    return routines;
}

} // namespace

bool newBillNo(const QString &series, const QString &table, const QString &field, QString *number, QString *error)
{
    std::optional<RecordRoutines> routines = sessionRoutines(error);
    // Without a session the short circuit returns false with the reason sessionRoutines has
    // already set.
    return routines && routines->NewBillNo(series, table, field, number, error);
}

bool newBillNos(const QString &series, const QString &table, const QString &field, int count, QStringList *numbers,
                QString *error)
{
    std::optional<RecordRoutines> routines = sessionRoutines(error);
    return routines && routines->NewBillNos(series, table, field, count, numbers, error);
}

MemberWindowOpener &memberWindowOpener()
{
    // One shared instance returned by reference: assigning to it replaces the opener for later
    // callers across the program.
    static MemberWindowOpener opener = [](const QString &windowName, int tag, qint64 key, QWidget *parent) {
        // Generic because the three window classes are different types. Key and tag go in before
        // the run, and the window is deleted as soon as Prompts::run returns.
        auto runFor = [&](auto *window) {
            window->MemberKey = key;
            window->setTag(tag);
            Prompts::run(window);
            delete window;
        };
        if (windowName == QLatin1String("FrmBaseVIPRecord"))
            return runFor(new TFrmBaseVIPRecord(parent));
        if (windowName == QLatin1String("FrmBaseVIPDHRecord"))
            return runFor(new TFrmBaseVIPDHRecord(parent));
        if (windowName == QLatin1String("FrmBaseVIPHistory"))
            return runFor(new TFrmBaseVIPHistory(parent));
        // Other names end here; the placeholder gets the tag and name but not the member key.
        TFrmPlaceholder placeholder(tag, windowName, parent);
        Prompts::run(&placeholder);
    };
    return opener;
}

} // namespace member
