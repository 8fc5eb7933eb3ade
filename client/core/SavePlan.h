#pragma once

#include "common/DataPacket.h"
#include "common/ServerConnection.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace client {

// The coded messages of a save that is stored whole or not at all.
constexpr int SaveStoredMessage = 1029;
constexpr int SaveFailedMessage = 1030;
// Not a code of language.ini: the save was sent and the connection went before its answer came,
// so it may be stored or not. The operator checks before entering it again (SaveOutcomeUnknownText).
constexpr int SaveOutcomeUnknown = -2;
QString saveOutcomeUnknownText();

// One step of a save. An apply: the provider, the statement that names the table, the field
// descriptions with their where and update marks, and the changes. An exec: a statement with its
// bound values; with `expectRows` set, the whole save fails unless it affects exactly that many
// rows (a condition held elsewhere, checked as the save is stored).
struct SaveStep
{
    QString provider;
    QString sql;
    QList<FieldDef> fields;
    QList<Change> delta;
    int failureMessage = 0;   // the coded message when this step is the one that failed

    bool isExec = false;
    QVariantList params;
    qint64 expectRows = -1;   // < 0: any count

    static SaveStep exec(const QString &provider, const QString &sql, const QVariantList &params = {});
    static SaveStep guard(const QString &provider, const QString &sql, const QVariantList &params, qint64 rows,
                          int failureMessage = 0);
};

// The guard of every save that books money to a shift: shift `shiftId` is still open (not handed
// over meanwhile at another station or after a reload). Fails with 2060 ("no shift open").
SaveStep shiftStillOpen(qint64 shiftId);

// The writes of one save, sent as one batch: stored whole or not at all.
struct SavePlan
{
    QList<SaveStep> steps;

    bool isEmpty() const { return steps.isEmpty(); }
    // The message for a failed batch whose results list ends at the failing step.
    int failureMessage(int failedStep) const;

    ServerConnection::Batch toBatch() const;
    // Sends the plan as one batch: 1029 when stored, otherwise the failing step's message with the
    // reason in *error; SaveOutcomeUnknown when it was sent and no answer came. Never sent twice.
    // An empty plan sends nothing: 0. *failedStep gets the failing step's index (-1: none known).
    // *rowsAffected, when given: the rows the exec steps of a stored plan changed, all together;
    // *stepRows: those of each step, in order (0 for an apply).
    int send(ServerConnection &connection, QString *error = nullptr, int *failedStep = nullptr,
             qint64 *rowsAffected = nullptr, QList<qint64> *stepRows = nullptr) const;
};

// A new row for `fields` (the field descriptions of a "where 1<>1" read), values by field name.
// Every field not named stays null. Marks are set for an insert: every field is written but the
// auto number, no field is a where field. False when a name is not among the fields or a value
// does not fit its field.
bool insertStep(const QString &provider, const QString &sql, const QList<FieldDef> &fields,
                const QVariantMap &values, SaveStep *step, QString *error);

// A change of one stored row (`row` as read with `fields`): found by the values as read of the
// fields named in `where` (its key among them), writing the new values by field name. Only the
// fields named in either take part. False when a name is not among the fields or a value does not
// fit its field.
bool modifyStep(const QString &provider, const QString &sql, const QList<FieldDef> &fields, const Row &row,
                const QStringList &where, const QVariantMap &values, SaveStep *step, QString *error);

} // namespace client
