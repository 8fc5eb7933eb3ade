#pragma once

#include "MemberQuery.h"

#include <QString>

#include <functional>

class DataGrid;
class QDialog;
class QWidget;

// What the member windows share on top of the session and the data module.
namespace member {

// The coded message `code` (four digits) through the session; nothing without one. A save whose
// outcome is unknown (client::SaveOutcomeUnknown) says so.
void showMessage(int code);
// A question by code; true for Yes.
bool askMessage(int code);

// Reads through `provider` of the data module's connection.
QueryFn dataModuleQuery(const QString &provider = QStringLiteral("DPSQL"));
CardHolders dataModuleHolders();

// The operator's right for a function code (client::readRight); a failed read is shown and denies.
bool hasFunctionRight(int code);
// The right of a window as it shows: without it the window says so (0011) and closes, once the
// showing is over; false then.
bool windowHasRight(QDialog *window, int code);

// The grid's columns as last saved under `name`; a failed read is shown. Nothing without a data module.
void loadGridLayout(DataGrid *grid, const QString &name);
// The grid's columns kept under `name` for the next opening; a failure is only logged.
void saveGridLayout(DataGrid *grid, const QString &name);
// The column editor of the layout `name`; after a save there the grid shows the columns saved.
void editGridColumns(DataGrid *grid, const QString &name, QWidget *parent);

// The member search of the counter; the found card's Aut_ID, or -1 when none was accepted.
qint64 searchMember(QWidget *parent);

// The next number of this station's `series` for `field` of `table`; false with the reason.
bool newBillNo(const QString &series, const QString &table, const QString &field, QString *number, QString *error);
// `count` numbers at once (RecordRoutines::NewBillNos).
bool newBillNos(const QString &series, const QString &table, const QString &field, int count, QStringList *numbers,
                QString *error);

// Opens a window of a card that this program does not have yet (points, redemption, history) by
// its window name, with its function code as tag. By default the placeholder that says so.
using MemberWindowOpener = std::function<void(const QString &windowName, int tag, qint64 memberKey, QWidget *parent)>;
MemberWindowOpener &memberWindowOpener();

} // namespace member
