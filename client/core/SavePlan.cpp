/*
 * Builds the steps of a save and sends them as one batch, then turns the server's answer into a
 * message code. insertStep and modifyStep make apply steps from field descriptions and named
 * values, while exec and guard make statement steps. The position of a step in the plan is the
 * link throughout: results, row counts and the failing step's message are all found by it, so
 * steps must keep their order between building and sending.
 */
#include "SavePlan.h"

namespace client {

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

QString saveOutcomeUnknownText()
{
    return QStringLiteral("与服务器的连接在提交时中断，无法确认这次操作是否已经写入服务器。"
                          "请重新打开或刷新，核对之后再决定是否重新录入，以免重复。");
}

// An index of -1 or past the end, or a step without a message of its own, gives the general
// SaveFailedMessage.
int SavePlan::failureMessage(int failedStep) const
{
    if (failedStep >= 0 && failedStep < steps.size() && steps[failedStep].failureMessage != 0)
        return steps[failedStep].failureMessage;
    return SaveFailedMessage;
}

SaveStep SaveStep::exec(const QString &provider, const QString &sql, const QVariantList &params)
{
    SaveStep step;
    step.isExec = true;
    step.provider = provider;
    step.sql = sql;
    step.params = params;
    return step;
}

// An exec step with an exact row count. 0 is a real expectation here, meaning that no row may
// match, since toBatch treats only negative counts as open.
SaveStep SaveStep::guard(const QString &provider, const QString &sql, const QVariantList &params, qint64 rows,
                         int failureMessage)
{
    SaveStep step = exec(provider, sql, params);
    step.expectRows = rows;
    step.failureMessage = failureMessage;
    return step;
}

// A shift no longer open matches 0 rows instead of 1, and that mismatch fails the batch. The
// statement therefore has to keep isJB = 0 in its condition.
SaveStep shiftStillOpen(qint64 shiftId)
{
    // Writes nothing: it only counts the open shift's row under the save's own transaction.
    return SaveStep::guard(QStringLiteral("DPSQL"),
                           QStringLiteral("update D_PosBC set isJB = isJB where Aut_ID = ? and isJB = 0"),
                           {shiftId}, 1, 2060);
}

// Adds exactly one batch entry for each step, in plan order. send relies on this when it uses a
// result's index as a step index.
ServerConnection::Batch SavePlan::toBatch() const
{
    ServerConnection::Batch batch;
    for (const SaveStep &step : steps) {
        if (!step.isExec)
            batch.apply(step.provider, step.sql, step.fields, step.delta);
        else if (step.expectRows >= 0)
            batch.expect(step.provider, step.sql, step.params, step.expectRows);
        else
            batch.exec(step.provider, step.sql, step.params);
    }
    return batch;
}

// The optional outputs are reset before anything else, so they hold defined values on each return,
// also for an empty plan.
int SavePlan::send(ServerConnection &connection, QString *error, int *failedStep, qint64 *rowsAffected,
                   QList<qint64> *stepRows) const
{
    if (failedStep)
        *failedStep = -1;
    if (rowsAffected)
        *rowsAffected = 0;
    if (stepRows)
        stepRows->clear();
    if (steps.isEmpty())
        return 0;
    QList<QCborMap> results;
    if (connection.batch(toBatch(), &results, error)) {
        // Exec results of 1 and 3 rows with an apply between them give a total of 4 and stepRows
        // 1, 0, 3. A missing result counts as 0.
        for (int i = 0; i < steps.size(); ++i) {
            const qint64 rows = steps[i].isExec && i < results.size()
                                    ? results[i].value(QStringLiteral("rowsAffected")).toInteger()
                                    : 0;
            if (rowsAffected)
                *rowsAffected += rows;
            if (stepRows)
                stepRows->append(rows);
        }
        return SaveStoredMessage;
    }
    // Tested before the failing step is worked out: with the answer lost, the results cannot tell
    // whether the save was stored, and a plain failure message would invite a second entry.
    if (connection.answerLost())
        return SaveOutcomeUnknown;
    // The server answers up to the failing step; nothing at all when the request itself failed.
    const int failed = results.isEmpty() ? -1 : int(results.size()) - 1;
    // Three results mean that step 2 failed. With none, the index is -1 and the general message is
    // used.
    if (failedStep)
        *failedStep = failed;
    return failureMessage(failed);
}

// Builds the step in a local copy and hands it over at the end, so *step is unchanged when a name
// or value is refused.
bool insertStep(const QString &provider, const QString &sql, const QList<FieldDef> &fields,
                const QVariantMap &values, SaveStep *step, QString *error)
{
    SaveStep result;
    result.provider = provider;
    result.sql = sql;
    result.fields = fields;
    // The marks of the given descriptions are replaced on the copy. A value named for an auto
    // number lands in the row but is not marked for writing.
    for (FieldDef &f : result.fields) {
        f.where = false;
        f.update = f.type != FieldType::AutoInc;
    }
    Row row(fields.size());
    // Names match without regard to case. An unknown name fails the step instead of being dropped,
    // so a misspelt field cannot be stored as null unnoticed.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        int index = -1;
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(it.key(), Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        if (index < 0)
            return fail(error, QStringLiteral("No field %1 in %2").arg(it.key(), sql));
        bool ok = false;
        row[index] = coerceValue(it.value(), fields[index].type, &ok);
        if (!ok)
            return fail(error, QStringLiteral("The value of %1 does not fit its field").arg(it.key()));
    }
    Change change;
    change.kind = ChangeKind::Insert;
    change.newRow = row;
    result.delta = {change};
    *step = result;
    return true;
}

// Builds parallel lists: entry i of the fields, the old row and the new row belong to the same
// column, so the three are appended together. *step is written only on success.
bool modifyStep(const QString &provider, const QString &sql, const QList<FieldDef> &fields, const Row &row,
                const QStringList &where, const QVariantMap &values, SaveStep *step, QString *error)
{
    SaveStep result;
    result.provider = provider;
    result.sql = sql;
    Change change;
    change.kind = ChangeKind::Modify;
    // Bounded by the row as well as the fields, so a row shorter than its descriptions gives a
    // missing field and not a read past its end.
    auto take = [&](const QString &name) -> int {
        for (int i = 0; i < fields.size() && i < row.size(); ++i)
            if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    // Where fields come first, then the written fields not already among them. With where Aut_ID
    // and isJB and a new isJB of 1, isJB appears once and carries both marks: its old value finds
    // the row, its new value is written.
    QStringList names = where;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!names.contains(it.key(), Qt::CaseInsensitive))
            names << it.key();
    for (const QString &name : std::as_const(names)) {
        const int at = take(name);
        if (at < 0)
            return fail(error, QStringLiteral("No field %1 in %2").arg(name, sql));
        FieldDef f = fields[at];
        f.where = where.contains(f.name, Qt::CaseInsensitive);
        f.readOnly = false;
        f.update = false;
        // A field that only helps to find the row keeps its old value as the new one and stays
        // without the update mark.
        QVariant now = row[at];
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (it.key().compare(f.name, Qt::CaseInsensitive) == 0) {
                bool ok = false;
                now = coerceValue(it.value(), f.type, &ok);
                if (!ok)
                    return fail(error, QStringLiteral("The value of %1 does not fit its field").arg(f.name));
                f.update = true;
            }
        result.fields << f;
        change.oldRow << row[at];
        change.newRow << now;
    }
    result.delta = {change};
    *step = result;
    return true;
}

} // namespace client
