/*
 * Turns named values into an insert step and picks the message for a failed step. insertStep
 * writes *step only after every value has found its field and been converted.
 */
#include "SavePlan.h"

namespace member {

int SavePlan::failureMessage(int failedStep) const
{
    // An index outside the steps, or a step whose message is 0, falls back to 1030.
    if (failedStep >= 0 && failedStep < steps.size() && steps[failedStep].failureMessage != 0)
        return steps[failedStep].failureMessage;
    return 1030;
}

bool insertStep(const QString &provider, const QString &sql, const QList<FieldDef> &fields,
                const QVariantMap &values, SaveStep *step, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    SaveStep result;
    result.provider = provider;
    result.sql = sql;
    result.fields = fields;
    for (FieldDef &f : result.fields) {
        f.where = false;
        // An auto-increment column is left out of the insert, as the database assigns its value.
        f.update = f.type != FieldType::AutoInc;
    }
    Row row(fields.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        int index = -1;
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(it.key(), Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        // An unknown name fails the step instead of being dropped; the match above ignores case.
        if (index < 0)
            return fail(QStringLiteral("No field %1 in %2").arg(it.key(), sql));
        bool ok = false;
        row[index] = coerceValue(it.value(), fields[index].type, &ok);
        if (!ok)
            return fail(QStringLiteral("The value of %1 does not fit its field").arg(it.key()));
    }
    Change change;
    change.kind = ChangeKind::Insert;
    change.newRow = row;
    result.delta = {change};
    *step = result;
    return true;
}

} // namespace member
